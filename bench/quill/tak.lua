-- Calls: the Takeuchi function (three value arguments, deep and wide), and a small helper of four
-- arguments called in a loop.
local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  end
  return z
end

local function clamp(v, lo, hi, step)
  if v < lo then return lo + step end
  if v > hi then return hi - step end
  return v
end

local total = 0
for i = 1, 3 do
  total = total + tak(24, 16, 7 + i)
end
local s = 0
for i = 1, 3000000 do
  s = (s + clamp(i % 1000, 100, 900, i % 7)) % 1000003
end
print("checksum " .. total .. " " .. s)
