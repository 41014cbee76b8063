' An n-body simulation: Double arrays indexed by Long counters, the step count a Long mixed into Double
' arithmetic.
Sub Main()
    Const Pi As Double = 3.14159265358979
    Const DaysPerYear As Double = 365.24
    Dim x(4) As Double, y(4) As Double, z(4) As Double
    Dim vx(4) As Double, vy(4) As Double, vz(4) As Double, m(4) As Double
    Dim solarMass As Double
    solarMass = 4 * Pi * Pi
    x(1) = 4.84143144246472: y(1) = -1.16032004402743: z(1) = -0.103622044471123
    vx(1) = 0.00166007664274403: vy(1) = 0.00769901118419740: vz(1) = -0.0000690460016972063
    m(1) = 0.000954791938424327
    x(2) = 8.34336671824458: y(2) = 4.12479856412430: z(2) = -0.403523417114321
    vx(2) = -0.00276742510726862: vy(2) = 0.00499852801234917: vz(2) = 0.0000230417297573763
    m(2) = 0.000285885980666130
    x(3) = 12.8943695621391: y(3) = -15.1111514016986: z(3) = -0.223307578892655
    vx(3) = 0.00296460137564761: vy(3) = 0.00237847173959480: vz(3) = -0.0000296589568540237
    m(3) = 0.0000436624404335156
    x(4) = 15.3796971148509: y(4) = -25.9193146099879: z(4) = 0.179258772950371
    vx(4) = 0.00268067772490389: vy(4) = 0.00162824170038242: vz(4) = -0.0000951592254519716
    m(4) = 0.0000515138902046611
    Dim i As Long, j As Long, k As Long, n As Long
    For i = 1 To 4
        vx(i) = vx(i) * DaysPerYear: vy(i) = vy(i) * DaysPerYear: vz(i) = vz(i) * DaysPerYear
        m(i) = m(i) * solarMass
    Next i
    m(0) = solarMass
    Dim px As Double, py As Double, pz As Double
    For i = 0 To 4
        px = px + vx(i) * m(i): py = py + vy(i) * m(i): pz = pz + vz(i) * m(i)
    Next i
    vx(0) = -px / solarMass: vy(0) = -py / solarMass: vz(0) = -pz / solarMass
    Dim dx As Double, dy As Double, dz As Double, d2 As Double, mag As Double, dt As Double
    n = 150000
    For k = 1 To n
        ' The step shrinks by a hair as k grows: a Long in the Double arithmetic of every step.
        dt = 0.01 - k / 1000000000000#
        For i = 0 To 4
            For j = i + 1 To 4
                dx = x(i) - x(j): dy = y(i) - y(j): dz = z(i) - z(j)
                d2 = dx * dx + dy * dy + dz * dz
                mag = dt / (d2 * Sqr(d2))
                vx(i) = vx(i) - dx * m(j) * mag: vy(i) = vy(i) - dy * m(j) * mag: vz(i) = vz(i) - dz * m(j) * mag
                vx(j) = vx(j) + dx * m(i) * mag: vy(j) = vy(j) + dy * m(i) * mag: vz(j) = vz(j) + dz * m(i) * mag
            Next j
        Next i
        For i = 0 To 4
            x(i) = x(i) + dt * vx(i): y(i) = y(i) + dt * vy(i): z(i) = z(i) + dt * vz(i)
        Next i
    Next k
    Dim e As Double
    For i = 0 To 4
        e = e + 0.5 * m(i) * (vx(i) * vx(i) + vy(i) * vy(i) + vz(i) * vz(i))
        For j = i + 1 To 4
            dx = x(i) - x(j): dy = y(i) - y(j): dz = z(i) - z(j)
            e = e - m(i) * m(j) / Sqr(dx * dx + dy * dy + dz * dz)
        Next j
    Next i
    Print "checksum " & CStr(Int(e * 1000000000#))
End Sub
