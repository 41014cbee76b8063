' String building one piece at a time: a text shifted letter by letter (one-character Mid$ and Chr$),
' reversed, and a line of numbered words joined with separators.
Sub Main()
    Dim src As String, out As String, rev As String, line As String, c As String
    Dim i As Long, pass As Long, code As Long, sum As Long, words As Long
    src = "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly. "
    For pass = 1 To 6000
        out = ""
        For i = 1 To Len(src)
            c = Mid$(src, i, 1)
            code = Asc(c)
            If code >= 97 And code <= 122 Then
                out = out & Chr$(97 + (code - 97 + pass) Mod 26)
            Else
                out = out & c
            End If
        Next i
        rev = ""
        For i = Len(out) To 1 Step -1
            rev = rev & Mid$(out, i, 1)
        Next i
        sum = (sum + Asc(Mid$(rev, 1 + pass Mod Len(rev), 1)) * pass) Mod 1000003
    Next pass
    For pass = 1 To 60
        line = ""
        For words = 1 To 2000
            line = line & "w" & CStr(words * pass) & ","
        Next words
        sum = (sum + Len(line)) Mod 1000003
    Next pass
    Print "checksum " & CStr(sum) & " " & CStr(Len(line))
End Sub
