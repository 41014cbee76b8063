' String building by concatenation, then repeated scanning with InStr and Mid$.
Sub Main()
    Dim s As String, i As Long, p As Long, hits As Long, sum As Long, c As String, pass As Long
    s = ""
    For i = 1 To 20000
        s = s & "w" & CStr(i Mod 1000) & " "
    Next i
    hits = 0
    sum = 0
    For pass = 1 To 10
        p = InStr(1, s, "w77 ")
        Do While p > 0
            hits = hits + 1
            p = InStr(p + 1, s, "w77 ")
        Loop
        For i = 1 To Len(s)
            c = Mid$(s, i, 1)
            If c <> " " Then sum = (sum + Asc(c)) Mod 1000003
        Next i
    Next pass
    Print "checksum " & CStr(Len(s)) & " " & CStr(hits) & " " & CStr(sum)
End Sub
