local line = "  alpha=1, beta=22, gamma=333, delta=4444  "
local function trim(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end
local check = 0
for i = 0, 2999 do
  local trimmed = trim(line)
  for part in trimmed:gmatch("[^,]+") do
    local p = trim(part)
    local at = p:find("=", 1, true) - 1
    check = check + at + #p
    if p:sub(1, 4) == "beta" then check = check + 1 end
    if p:find("333", 1, true) then check = check + 2 end
  end
  check = check + trimmed:upper():byte(1)
end
print("checksum " .. check)
