-- The sieve of Eratosthenes over an array of booleans, repeated.
local N = 1000000
local flags = {}
for i = 1, N do flags[i] = false end
local count = 0
for rep = 1, 2 do
  for i = 2, N do flags[i] = true end
  count = 0
  for i = 2, N do
    if flags[i] then
      count = count + 1
      for k = i + i, N, i do flags[k] = false end
    end
  end
end
print("checksum " .. count)
