-- Nested numeric loops over integer and float variables.
local s, x = 0, 0.0
for i = 1, 3000 do
  for j = 1, 3000 do
    s = (s + i * j) % 1000003
    x = x + 0.5
  end
end
print("checksum " .. s .. " " .. math.floor(x + 0.5))
