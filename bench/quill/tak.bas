' Calls: the Takeuchi function (three value arguments, deep and wide), and a small helper of four
' arguments called in a loop.
Function Tak(ByVal x As Long, ByVal y As Long, ByVal z As Long) As Long
    If y < x Then
        Tak = Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y))
    Else
        Tak = z
    End If
End Function

Function Clamp(ByVal v As Long, ByVal lo As Long, ByVal hi As Long, ByVal stepBy As Long) As Long
    If v < lo Then
        Clamp = lo + stepBy
    ElseIf v > hi Then
        Clamp = hi - stepBy
    Else
        Clamp = v
    End If
End Function

Sub Main()
    Dim i As Long, total As Long, s As Long
    For i = 1 To 3
        total = total + Tak(24, 16, 7 + i)
    Next i
    For i = 1 To 3000000
        s = (s + Clamp(i Mod 1000, 100, 900, i Mod 7)) Mod 1000003
    Next i
    Print "checksum " & CStr(total) & " " & CStr(s)
End Sub
