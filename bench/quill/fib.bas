' Recursive calls: the naive fibonacci.
Function Fib(ByVal n As Long) As Long
    If n < 2 Then
        Fib = n
    Else
        Fib = Fib(n - 1) + Fib(n - 2)
    End If
End Function

Sub Main()
    Print "checksum " & CStr(Fib(32))
End Sub
