Function Inner(n As Long) As Long
    Inner = 10 / n
End Function

Function Outer() As Long
    On Error GoTo Fail
    Outer = Inner(0)
    Exit Function
Fail:
    Outer = -Err.Number
End Function

Sub Recurse(n As Long)
    Recurse n + 1
End Sub

Sub Main()
    Dim r As Long
    Print Outer()
    On Error Resume Next
    r = 1 / 0
    Print "resumed", Err.Number
    Err.Clear
    Print Err.Number
    On Error GoTo Handler
    Err.Raise 1234, "me", "custom failure"
    Print "after raise"
    Dim o As Object
    o.Foo
    Print "after 91"
    Error 5
    Print "after 5"
    Recurse 1
    Print "after recursion"
    Dim i As Integer
    i = 32767
    i = i + 1
    Print "unreachable"
    Exit Sub
Handler:
    Print "handled"; Err.Number; Err.Description; " "; Err.Source
    If Err.Number = 6 Then
        On Error GoTo 0
        Dim z As Long
        z = CLng("abc")
    End If
    Resume Next
End Sub
