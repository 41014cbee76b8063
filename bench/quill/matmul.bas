' A matrix multiply over 2-D Double arrays.
Sub Main()
    Const n As Long = 120
    Dim a(1 To n, 1 To n) As Double, b(1 To n, 1 To n) As Double, c(1 To n, 1 To n) As Double
    Dim i As Long, j As Long, k As Long, s As Double
    For i = 1 To n
        For j = 1 To n
            a(i, j) = (i - j) / n
            b(i, j) = (i + j) / n
        Next j
    Next i
    For i = 1 To n
        For j = 1 To n
            s = 0
            For k = 1 To n
                s = s + a(i, k) * b(k, j)
            Next k
            c(i, j) = s
        Next j
    Next i
    Dim total As Double
    For i = 1 To n
        For j = 1 To n
            total = total + c(i, j) * ((i + j) Mod 7)
        Next j
    Next i
    Print "checksum " & CStr(Int(total * 1000))
End Sub
