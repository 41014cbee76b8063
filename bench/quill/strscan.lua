-- String scanning with ordering comparisons: classify each character of a text by ranges.
local parts = {}
for i = 1, 2000 do parts[#parts + 1] = string.char(32 + (i * 7919) % 95) end
local text = table.concat(parts)
local lower, upper, digits, other, runs = 0, 0, 0, 0, 0
local sub = string.sub
for _ = 1, 150 do
  local prev = ""
  for i = 1, #text do
    local c = sub(text, i, i)
    if c >= "a" and c <= "z" then
      lower = lower + 1
    elseif c >= "A" and c <= "Z" then
      upper = upper + 1
    elseif c >= "0" and c <= "9" then
      digits = digits + 1
    else
      other = other + 1
    end
    if c > prev then runs = runs + 1 end
    prev = c
  end
end
print("checksum " .. lower .. " " .. upper .. " " .. digits .. " " .. other .. " " .. runs)
