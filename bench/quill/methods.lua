-- A loop of method calls on an object (a table with a metatable).
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({value = 0}, Counter) end
function Counter:add(n) self.value = self.value + n end
local c = Counter.new()
for i = 1, 5000000 do
  c:add(i % 7)
end
print("checksum " .. c.value)
