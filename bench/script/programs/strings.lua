local parts = {}
for i = 0, 99999 do parts[#parts + 1] = "item " .. i .. ";" end
local text = table.concat(parts)
local sum, n = 0, #text
for i = 0, n - 1 do
  local b = string.byte(text, i + 1)
  if b == 59 then sum = sum + i else sum = sum + b end
end
print("checksum " .. n .. " " .. sum)
