local numbers, seed = {}, 7
local count = 0
for i = 0, 19999 do
  seed = (seed * 1103515245 + 12345) & 1048575
  if numbers[seed] == nil then count = count + 1 end
  numbers[seed] = i
end
local names, nameCount = {}, 0
for i = 0, 19999 do
  local k = "key" .. (i & 4095)
  if names[k] == nil then nameCount = nameCount + 1 end
  names[k] = (names[k] or 0) + i
end
local check = count
for i = 0, 199999 do
  check = check + ((numbers[i & 1048575] or 0) & 7)
  if numbers[i] ~= nil then check = check + 1 end
end
for i = 0, 4095 do check = check + names["key" .. i] end
print("checksum " .. check .. " " .. nameCount)
