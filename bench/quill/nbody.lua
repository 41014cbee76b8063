-- An n-body simulation: Double arrays indexed by Long counters, the step count a Long mixed into Double
-- arithmetic.
local pi = 3.14159265358979
local daysPerYear = 365.24
local x, y, z, vx, vy, vz, m = {}, {}, {}, {}, {}, {}, {}
for i = 0, 4 do x[i], y[i], z[i], vx[i], vy[i], vz[i], m[i] = 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 end
local solarMass = 4 * pi * pi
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
for i = 1, 4 do
  vx[i] = vx[i] * daysPerYear; vy[i] = vy[i] * daysPerYear; vz[i] = vz[i] * daysPerYear
  m[i] = m[i] * solarMass
end
m[0] = solarMass
local px, py, pz = 0.0, 0.0, 0.0
for i = 0, 4 do
  px = px + vx[i] * m[i]; py = py + vy[i] * m[i]; pz = pz + vz[i] * m[i]
end
vx[0] = -px / solarMass; vy[0] = -py / solarMass; vz[0] = -pz / solarMass
local sqrt = math.sqrt
local n = 150000
for k = 1, n do
  local dt = 0.01 - k / 1000000000000.0
  for i = 0, 4 do
    for j = i + 1, 4 do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      vx[i] = vx[i] - dx * m[j] * mag; vy[i] = vy[i] - dy * m[j] * mag; vz[i] = vz[i] - dz * m[j] * mag
      vx[j] = vx[j] + dx * m[i] * mag; vy[j] = vy[j] + dy * m[i] * mag; vz[j] = vz[j] + dz * m[i] * mag
    end
  end
  for i = 0, 4 do
    x[i] = x[i] + dt * vx[i]; y[i] = y[i] + dt * vy[i]; z[i] = z[i] + dt * vz[i]
  end
end
local e = 0.0
for i = 0, 4 do
  e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
  for j = i + 1, 4 do
    local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
    e = e - m[i] * m[j] / sqrt(dx * dx + dy * dy + dz * dz)
  end
end
print("checksum " .. string.format("%d", math.floor(e * 1000000000.0)))
