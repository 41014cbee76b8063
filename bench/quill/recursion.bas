' Deep recursion: a chain of calls a few thousand deep, many times over, and the Ackermann function.
Function Depth(ByVal n As Long) As Long
    If n = 0 Then
        Depth = 0
    Else
        Depth = Depth(n - 1) + 1
    End If
End Function

Function Ack(ByVal m As Long, ByVal n As Long) As Long
    If m = 0 Then
        Ack = n + 1
    ElseIf n = 0 Then
        Ack = Ack(m - 1, 1)
    Else
        Ack = Ack(m - 1, Ack(m, n - 1))
    End If
End Function

Sub Main()
    Dim i As Long, total As Long
    For i = 1 To 600
        total = total + Depth(2000 + i)
    Next i
    Print "checksum " & CStr(total) & " " & CStr(Ack(2, 200)) & " " & CStr(Ack(3, 5))
End Sub
