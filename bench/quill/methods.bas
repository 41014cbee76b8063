' A loop of method calls on a module class.
Sub Main()
    Dim c As New Counter, i As Long
    For i = 1 To 5000000
        c.Add i Mod 7
    Next i
    Print "checksum " & CStr(c.Value)
End Sub
