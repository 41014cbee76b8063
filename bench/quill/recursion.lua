-- Deep recursion: a chain of calls a few thousand deep, many times over, and the Ackermann function.
local function depth(n)
  if n == 0 then return 0 end
  return depth(n - 1) + 1
end

local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end

local total = 0
for i = 1, 600 do total = total + depth(2000 + i) end
print("checksum " .. total .. " " .. ack(2, 200) .. " " .. ack(3, 5))
