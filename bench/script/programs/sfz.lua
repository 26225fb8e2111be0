local parts = {}
for i = 0, 2999 do
  parts[#parts + 1] = "<region> sample=piano_" .. i .. ".wav lokey=" .. (i & 127) .. " hikey=" .. ((i + 3) & 127) ..
    " pitch_keycenter=" .. (i & 127) .. "\n"
end
local text = table.concat(parts)
local regions, keySum, nameBytes = 0, 0, 0
local n, i = #text, 1
while i <= n do
  local b = string.byte(text, i)
  if b == 32 or b == 10 then
    i = i + 1
  else
    local start = i
    while i <= n and string.byte(text, i) ~= 32 and string.byte(text, i) ~= 10 do i = i + 1 end
    local word = string.sub(text, start, i - 1)
    if word == "<region>" then
      regions = regions + 1
    else
      local equals = string.find(word, "=", 1, true)
      if equals then
        local key = string.sub(word, 1, equals - 1)
        local value = string.sub(word, equals + 1)
        if key == "sample" then
          nameBytes = nameBytes + #value
        else
          local v = tonumber(value)
          if v and math.type(v) == "integer" then keySum = keySum + v end
        end
      end
    end
  end
end
print("checksum " .. regions .. " " .. keySum .. " " .. nameBytes)
