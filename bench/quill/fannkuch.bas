' Permutations of a Long array: count the flips of each (the pancake-flipping benchmark).
Sub Main()
    Const n As Long = 9
    Dim perm(n - 1) As Long, perm1(n - 1) As Long, count(n - 1) As Long
    Dim i As Long, k As Long, t As Long, flips As Long, maxFlips As Long, checksum As Long
    Dim r As Long, permCount As Long, first As Long, lo As Long, hi As Long
    For i = 0 To n - 1
        perm1(i) = i
    Next i
    r = n
    Do
        Do While r <> 1
            count(r - 1) = r
            r = r - 1
        Loop
        For i = 0 To n - 1
            perm(i) = perm1(i)
        Next i
        flips = 0
        k = perm(0)
        Do While k <> 0
            lo = 0
            hi = k
            Do While lo < hi
                t = perm(lo): perm(lo) = perm(hi): perm(hi) = t
                lo = lo + 1
                hi = hi - 1
            Loop
            flips = flips + 1
            k = perm(0)
        Loop
        If flips > maxFlips Then maxFlips = flips
        If permCount Mod 2 = 0 Then checksum = checksum + flips Else checksum = checksum - flips
        Do
            If r = n Then
                Print "checksum " & CStr(checksum) & " " & CStr(maxFlips)
                Exit Sub
            End If
            first = perm1(0)
            For i = 0 To r - 1
                perm1(i) = perm1(i + 1)
            Next i
            perm1(r) = first
            count(r) = count(r) - 1
            If count(r) > 0 Then Exit Do
            r = r + 1
        Loop
        permCount = permCount + 1
    Loop
End Sub
