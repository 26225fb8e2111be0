local m, keys = {}, {}
for i = 0, 1999 do
  m["name" .. i] = i
  keys[i + 1] = "name" .. ((i * 7) % 2000)
end
local check = 0
for round = 0, 249 do
  for i = 1, 2000 do check = check + m[keys[i]] end
end
print("checksum " .. check)
