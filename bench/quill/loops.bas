' Nested numeric loops over typed Long and Double variables.
Sub Main()
    Dim i As Long, j As Long, s As Long, x As Double
    s = 0
    x = 0
    For i = 1 To 3000
        For j = 1 To 3000
            s = (s + i * j) Mod 1000003
            x = x + 0.5
        Next j
    Next i
    Print "checksum " & CStr(s) & " " & CStr(CLng(x))
End Sub
