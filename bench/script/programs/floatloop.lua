local x, y = 0.0, 1.0
for i = 0, 4999999 do
  x = x * 0.999999 + y * 0.5
  y = y + 0.25 - x * 0.000001
end
local function trunc(v) if v >= 0 then return math.tointeger(math.floor(v)) else return math.tointeger(math.ceil(v)) end end
print("checksum " .. trunc(x * 1000.0) .. " " .. trunc(y * 1000.0))
