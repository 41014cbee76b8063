-- String building one piece at a time: a text shifted letter by letter (one-character substrings and
-- string.char), reversed, and a line of numbered words joined with separators.
local src = "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly. "
local sum = 0
for pass = 1, 6000 do
  local out = {}
  for i = 1, #src do
    local c = string.sub(src, i, i)
    local code = string.byte(c)
    if code >= 97 and code <= 122 then
      out[#out + 1] = string.char(97 + (code - 97 + pass) % 26)
    else
      out[#out + 1] = c
    end
  end
  local shifted = table.concat(out)
  local rev = {}
  for i = #shifted, 1, -1 do
    rev[#rev + 1] = string.sub(shifted, i, i)
  end
  local r = table.concat(rev)
  local k = 1 + pass % #r
  sum = (sum + string.byte(r, k) * pass) % 1000003
end
local line
for pass = 1, 60 do
  local parts = {}
  for words = 1, 2000 do
    parts[#parts + 1] = "w" .. tostring(words * pass) .. ","
  end
  line = table.concat(parts)
  sum = (sum + #line) % 1000003
end
print("checksum " .. sum .. " " .. #line)
