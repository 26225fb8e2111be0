local function sort(a, low, high)
  while low < high do
    local pivot = a[(low + high) // 2]
    local i, j = low, high
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - low < high - i then
      sort(a, low, j)
      low = i
    else
      sort(a, i, high)
      high = j
    end
  end
end
local a, seed = {}, 12345
for i = 0, 299999 do
  seed = (seed * 1103515245 + 12345) & 2147483647
  a[i] = seed
end
sort(a, 0, 299999)
local check = 0
for i = 0, 299999 do check = check * 31 + a[i] end
print("checksum " .. check)
