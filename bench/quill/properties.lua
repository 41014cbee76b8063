-- A loop of field reads on an object.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({value = 0}, Counter) end
local c = Counter.new()
c.value = 12345
local s = 0
for i = 1, 5000000 do
  s = (s + c.value) % 1000003
end
print("checksum " .. s)
