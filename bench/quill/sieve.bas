' The sieve of Eratosthenes over a Boolean array, repeated.
Sub Main()
    Const N As Long = 1000000
    Dim flags(0 To N) As Boolean
    Dim rep As Long, i As Long, k As Long, count As Long
    For rep = 1 To 2
        For i = 2 To N
            flags(i) = True
        Next i
        count = 0
        For i = 2 To N
            If flags(i) Then
                count = count + 1
                For k = i + i To N Step i
                    flags(k) = False
                Next k
            End If
        Next i
    Next rep
    Print "checksum " & CStr(count)
End Sub
