' String scanning with ordering comparisons: classify each character of a text by ranges.
Sub Main()
    Dim text As String, i As Long, round As Long, c As String
    Dim lower As Long, upper As Long, digits As Long, other As Long, runs As Long, prev As String
    For i = 1 To 2000
        text = text & Chr$(32 + (i * 7919) Mod 95)
    Next i
    For round = 1 To 150
        prev = ""
        For i = 1 To Len(text)
            c = Mid$(text, i, 1)
            If c >= "a" And c <= "z" Then
                lower = lower + 1
            ElseIf c >= "A" And c <= "Z" Then
                upper = upper + 1
            ElseIf c >= "0" And c <= "9" Then
                digits = digits + 1
            Else
                other = other + 1
            End If
            If c > prev Then runs = runs + 1
            prev = c
        Next i
    Next round
    Print "checksum " & CStr(lower) & " " & CStr(upper) & " " & CStr(digits) & " " & CStr(other) & " " & CStr(runs)
End Sub
