# An n-body simulation: Double arrays indexed by Long counters, the step count a Long mixed into Double
# arithmetic.
import math

pi = 3.14159265358979
days_per_year = 365.24
x, y, z = [0.0] * 5, [0.0] * 5, [0.0] * 5
vx, vy, vz, m = [0.0] * 5, [0.0] * 5, [0.0] * 5, [0.0] * 5
solar_mass = 4 * pi * pi
x[1] = 4.84143144246472; y[1] = -1.16032004402743; z[1] = -0.103622044471123
vx[1] = 0.00166007664274403; vy[1] = 0.00769901118419740; vz[1] = -0.0000690460016972063
m[1] = 0.000954791938424327
x[2] = 8.34336671824458; y[2] = 4.12479856412430; z[2] = -0.403523417114321
vx[2] = -0.00276742510726862; vy[2] = 0.00499852801234917; vz[2] = 0.0000230417297573763
m[2] = 0.000285885980666130
x[3] = 12.8943695621391; y[3] = -15.1111514016986; z[3] = -0.223307578892655
vx[3] = 0.00296460137564761; vy[3] = 0.00237847173959480; vz[3] = -0.0000296589568540237
m[3] = 0.0000436624404335156
x[4] = 15.3796971148509; y[4] = -25.9193146099879; z[4] = 0.179258772950371
vx[4] = 0.00268067772490389; vy[4] = 0.00162824170038242; vz[4] = -0.0000951592254519716
m[4] = 0.0000515138902046611
for i in range(1, 5):
    vx[i] = vx[i] * days_per_year; vy[i] = vy[i] * days_per_year; vz[i] = vz[i] * days_per_year
    m[i] = m[i] * solar_mass
m[0] = solar_mass
px = py = pz = 0.0
for i in range(5):
    px = px + vx[i] * m[i]; py = py + vy[i] * m[i]; pz = pz + vz[i] * m[i]
vx[0] = -px / solar_mass; vy[0] = -py / solar_mass; vz[0] = -pz / solar_mass
sqrt = math.sqrt
n = 150000
for k in range(1, n + 1):
    dt = 0.01 - k / 1000000000000.0
    for i in range(5):
        for j in range(i + 1, 5):
            dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * sqrt(d2))
            vx[i] = vx[i] - dx * m[j] * mag; vy[i] = vy[i] - dy * m[j] * mag; vz[i] = vz[i] - dz * m[j] * mag
            vx[j] = vx[j] + dx * m[i] * mag; vy[j] = vy[j] + dy * m[i] * mag; vz[j] = vz[j] + dz * m[i] * mag
    for i in range(5):
        x[i] = x[i] + dt * vx[i]; y[i] = y[i] + dt * vy[i]; z[i] = z[i] + dt * vz[i]
e = 0.0
for i in range(5):
    e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
    for j in range(i + 1, 5):
        dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
        e = e - m[i] * m[j] / sqrt(dx * dx + dy * dy + dz * dz)
print("checksum " + str(math.floor(e * 1000000000.0)))
