local m, seed, count = {}, 7, 0
for i = 0, 199999 do
  seed = (seed * 1103515245 + 12345) & 2147483647
  if m[seed] == nil then count = count + 1 end
  m[seed] = i
end
local check = count
seed = 7
for i = 0, 199999 do
  seed = (seed * 1103515245 + 12345) & 2147483647
  check = check + (m[seed] & 3)
end
print("checksum " .. check)
