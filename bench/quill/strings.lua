-- String building (a buffer joined once: Lua's way to grow a string), then repeated scanning with
-- find and sub.
local parts = {}
for i = 1, 20000 do
  parts[#parts + 1] = "w" .. tostring(i % 1000) .. " "
end
local s = table.concat(parts)
local hits, sum = 0, 0
for pass = 1, 10 do
  local p = string.find(s, "w77 ", 1, true)
  while p do
    hits = hits + 1
    p = string.find(s, "w77 ", p + 1, true)
  end
  for i = 1, #s do
    local c = string.sub(s, i, i)
    if c ~= " " then sum = (sum + string.byte(c)) % 1000003 end
  end
end
print("checksum " .. #s .. " " .. hits .. " " .. sum)
