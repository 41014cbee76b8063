' The spectral norm of an infinite matrix: its entries from Long arithmetic divided into a Double.
Function A(ByVal i As Long, ByVal j As Long) As Double
    A = 1 / ((i + j) * (i + j + 1) \ 2 + i + 1)
End Function

Sub TimesA(v() As Double, av() As Double, ByVal n As Long)
    Dim i As Long, j As Long, s As Double
    For i = 0 To n - 1
        s = 0
        For j = 0 To n - 1
            s = s + A(i, j) * v(j)
        Next j
        av(i) = s
    Next i
End Sub

Sub TimesAt(v() As Double, atv() As Double, ByVal n As Long)
    Dim i As Long, j As Long, s As Double
    For i = 0 To n - 1
        s = 0
        For j = 0 To n - 1
            s = s + A(j, i) * v(j)
        Next j
        atv(i) = s
    Next i
End Sub

Sub Main()
    Const n As Long = 400
    Dim u(n - 1) As Double, v(n - 1) As Double, t(n - 1) As Double
    Dim i As Long, k As Long
    For i = 0 To n - 1
        u(i) = 1
    Next i
    For k = 1 To 10
        TimesA u, t, n
        TimesAt t, v, n
        TimesA v, t, n
        TimesAt t, u, n
    Next k
    Dim vBv As Double, vv As Double
    For i = 0 To n - 1
        vBv = vBv + u(i) * v(i)
        vv = vv + v(i) * v(i)
    Next i
    Print "checksum " & CStr(Int(Sqr(vBv / vv) * 1000000000#))
End Sub
