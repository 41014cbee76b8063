-- A matrix multiply over 2-D Double arrays.
local n = 120
local a, b, c = {}, {}, {}
for i = 1, n do
  a[i], b[i], c[i] = {}, {}, {}
  for j = 1, n do
    a[i][j] = (i - j) / n
    b[i][j] = (i + j) / n
    c[i][j] = 0.0
  end
end
for i = 1, n do
  for j = 1, n do
    local s = 0.0
    for k = 1, n do
      s = s + a[i][k] * b[k][j]
    end
    c[i][j] = s
  end
end
local total = 0.0
for i = 1, n do
  for j = 1, n do
    total = total + c[i][j] * ((i + j) % 7)
  end
end
print("checksum " .. string.format("%d", math.floor(total * 1000)))
