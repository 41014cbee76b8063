Type Point
    X As Long
    Y As Long
    Name As String
End Type

Function Total(ParamArray items()) As Double
    Dim v
    For Each v In items
        Total = Total + v
    Next
End Function

Function Greet(Optional who As String = "world", Optional punct) As String
    If IsMissing(punct) Then punct = "!"
    Greet = "hello " & who & punct
End Function

Sub Swap(ByRef a As Long, ByRef b As Long)
    Dim t As Long
    t = a: a = b: b = t
End Sub

Sub Bump(ByVal n As Long)
    n = n + 100
End Sub

Function Counter() As Long
    Static calls As Long
    calls = calls + 1
    Counter = calls
End Function

Sub Main()
    Print 7 \ 2, -7 \ 2, 7 Mod -3, CLng(2.5), CLng(-2.5), Round(2.345, 2)
    Print 5 And 3, 5 Or 3, Not 0, True + True
    Print "abc" < "abd", "B" < "a", 10 < 9
    Dim e
    Print IsEmpty(e), e + 1, "[" & e & "]"
    Dim v
    v = 32767
    v = v + 1
    Print v, TypeName(v)
    Print Total(1, 2, 3.5), Greet(), Greet("you"), Greet(punct:="?")
    Dim a As Long, b As Long
    a = 1: b = 2
    Swap a, b
    Print a; b
    Bump a
    Print a
    Print Counter(); Counter(); Counter()
    Dim p As Point, q As Point
    p.X = 3: p.Y = 4: p.Name = "p"
    q = p
    q.X = 30
    Print p.X; q.X; p.Name
    Dim pts(1 To 3) As Point
    pts(2).X = 22
    Print pts(2).X, pts(1).X
    Dim m(1 To 2, 0 To 2) As Long, i As Long, j As Long
    For i = 1 To 2
        For j = 0 To 2
            m(i, j) = i * 10 + j
        Next j
    Next i
    Print m(2, 1), UBound(m, 2), LBound(m, 1)
    Dim d() As String
    ReDim d(2)
    d(0) = "x": d(2) = "z"
    ReDim Preserve d(3)
    Print d(0); d(2); UBound(d)
    Dim s As String
    s = "Hello World"
    Mid$(s, 1, 5) = "HELLO"
    Print s, Len(s), InStr(s, "World"), Left$(s, 3), UCase(Right(s, 5))
    Select Case 7
        Case 1 To 5: Print "low"
        Case Is > 6: Print "high"
    End Select
    Select Case "m"
        Case "a" To "f": Print "af"
        Case "g", "m": Print "gm"
    End Select
    Dim k As Integer
    For k = 10 To 1 Step -3
        Print k;
    Next
    Print
    Dim x As Double
    For x = 0 To 1 Step 0.25
        Print x;
    Next
    Print
    i = 0
    Do
        i = i + 1
        If i = 3 Then Exit Do
    Loop While True
    Print i
    GoSub Sub1
    Print "back"
    On 2 GoTo L1, L2
L1:
    Print "L1"
L2:
    Print "L2"
    Exit Sub
Sub1:
    Print "in gosub"
    Return
End Sub
