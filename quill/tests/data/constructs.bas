' Every construct of the Quill language, as `quill check` must accept it.
#Const DEBUG_BUILD = True
#Const LEVEL = 2
Option Explicit
Option Base 0
Option Compare Binary

Public gCount As Long, gName$, gTotal@
Global Const APP_NAME As String = "Tessaly"
Private Const HALF# = 0.5, MASK = &HFF00&, OCTAL = &O17, WRAP = &H8000
Dim gGrid(1 To 10, 0 To 3) As Integer, gList() As String, gFixed As String * 8
Private gDisplay As TextDisplay, gObject As BaseKit.RteObject
Dim gLater As New Summation

Public Type Trial
    Number As Long
    Label As String * 16
    Times(1 To 3) As Double
End Type

Private Enum Outcome
    Miss
    Hit = 5
    Late
End Enum

Sub Main(c As Context)
    Dim i%, n&, x!, d#, s$, v, t As Trial, when As Date
    Static calls As Integer
    Dim result As Outcome, seen As New Collection
    result = Outcome.Late
    seen.Add Item:=result, Key:="first"
    s = Mid$(String:="abcdef", Start:=2, Length:=3)
    calls = calls + 1
#If DEBUG_BUILD And LEVEL >= 2 Then
    Debug.Print "debug build"; LEVEL
#ElseIf DEBUG_BUILD Then
    Debug.Print "level one"
#Else
    this line is never read "
#End If
    when = #2026-12-13 10:30# + #12/13/2026# - #10:30:15 PM#
    s = "say ""hi""" & Chr$(34) & Left$(APP_NAME, 3) & Mid(APP_NAME, 2, 3)
    Mid$(s, 1, 2) = "ab"
    x = 1.5! * 2E-3 + .25 - -2 ^ 2 + 7 \ 2 Mod 3
    n = MASK And Not OCTAL Or 1 Xor 2 Eqv 3 Imp 4
    Let d = IIf(n > 0 And s Like "a*", 1#, 2@)
    If TypeOf gObject Is BaseKit.RteObject Then Set gObject = Nothing Else Beep
    If gObject Is Nothing Then
        Set gObject = New RteObject
    ElseIf n <> 0 Then
        n = 0
    Else
        n = 1
    End If
    Select Case n
        Case 1, 2 To 5, Is >= 10: s = "a"
        Case "x" To "z"
            s = "b"
        Case Else
            s = "c"
    End Select
    For i = 10 To 1 Step -2
        gGrid(i, 0) = i
        If i = 4 Then Exit For
    Next i
    For Each v In c.Items
        Print v; ", ";
    Next
    Do While n < 3: n = n + 1: Loop
    Do
        n = n - 1
        If n < -5 Then Exit Do
    Loop Until n <= 0
    Do: Loop While False
    While n < 10
        n = n + 1
    Wend
    With c
        .Value = 1
        .Attrib("x") = .Attrib("y") & _
            "continued"
        With .Child
            .Go 1, , extra:=True
        End With
    End With
    ReDim gList(1 To n)
    ReDim Preserve gList(1 To n + 1) As String
    Erase gList
    Call Helper(1, "two")
    Helper 1, "two"
    Helper (1), "two"
    n = Twice(n) + Twice(x:=n)
    On n GoTo First, Second
    On n GoSub First, Second
First:
Second:
    GoSub Local
    On Error GoTo Handler
    On Error Resume Next
    On Error GoTo 0
    Err.Raise 5, "Main", "Invalid"
    Error 5
    s = Error$(5) & Err.Description
    Err.Clear
    Open "data.txt" For Output As #1
    Print #1, "line"; Tab(5); n
    Write #1, n, s
    Close #1
    Open gName$ For Input Access Read Lock Write As 2 Len = 128
    Do Until EOF(2)
        Line Input #2, s
        Input #2, n, s
        s = Input$(1, #2)
    Loop
    Close
    n = FreeFile: s = Dir$("*.txt")
    Kill "data.txt"
    Randomize Timer
    Stop
    Exit Sub
Local:
    Return
Handler:
    Resume Next
    Resume Handler
    Resume
100 End
End Sub

Private Sub Helper(ByVal a As Long, Optional ByRef b As String = "x", Optional c, ParamArray rest())
    If IsMissing(c) Then Exit Sub
End Sub

Public Function Twice(ByVal x As Long) As Long
    Twice = x * 2
End Function

Private Static Function Counter%()
    Dim k As Integer
    k = k + 1
    Counter% = k
End Function

Sub InitObjects()
	Set gDisplay = CTextDisplay(CRteObjectFromAddress(&H0000002A&))
End Sub

Sub DebugMain(c As Context)
    InitObjects
End Sub
