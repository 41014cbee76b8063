-- The spectral norm of an infinite matrix: its entries from Long arithmetic divided into a Double.
local function A(i, j)
  return 1 / ((i + j) * (i + j + 1) // 2 + i + 1)
end

local function timesA(v, av, n)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + A(i, j) * v[j] end
    av[i] = s
  end
end

local function timesAt(v, atv, n)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + A(j, i) * v[j] end
    atv[i] = s
  end
end

local n = 400
local u, v, t = {}, {}, {}
for i = 0, n - 1 do u[i], v[i], t[i] = 1.0, 0.0, 0.0 end
for _ = 1, 10 do
  timesA(u, t, n)
  timesAt(t, v, n)
  timesA(v, t, n)
  timesAt(t, u, n)
end
local vBv, vv = 0.0, 0.0
for i = 0, n - 1 do
  vBv = vBv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
print("checksum " .. string.format("%d", math.floor(math.sqrt(vBv / vv) * 1000000000.0)))
