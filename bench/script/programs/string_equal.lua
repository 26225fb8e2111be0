local a, b = {}, {}
for i = 0, 999 do
  a[i + 1] = "some longer text number " .. i .. " here"
  b[i + 1] = "some longer text number " .. (i // 2 * 2) .. " here"
end
local same = 0
for round = 0, 499 do
  for i = 1, 1000 do
    if a[i] == b[i] then same = same + 1 end
  end
end
print("checksum " .. same)
