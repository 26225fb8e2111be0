local inside, size = 0, 300
for py = 0, size - 1 do
  for px = 0, size - 1 do
    local cr = px * 3.0 / size - 2.0
    local ci = py * 3.0 / size - 1.5
    local zr, zi, n = 0.0, 0.0, 0
    while n < 100 and zr * zr + zi * zi < 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      n = n + 1
    end
    if n == 100 then inside = inside + 1 end
  end
end
print("checksum " .. inside)
