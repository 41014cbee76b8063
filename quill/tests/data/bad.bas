Sub Main(c As Context)
    n = 1
    x = (n +
End Sub
