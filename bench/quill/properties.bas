' A loop of property reads on a module object.
Sub Main()
    Dim c As New Counter, i As Long, s As Long
    c.Value = 12345
    s = 0
    For i = 1 To 5000000
        s = (s + c.Value) Mod 1000003
    Next i
    Print "checksum " & CStr(s)
End Sub
