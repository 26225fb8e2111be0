// The toolkit's one growth rule for its malloc'd arrays: to the larger of
// twice the capacity and the needed count. Internal to ui/toolkit.
#pragma once

#include <cstdint>
#include <cstdlib>

// False (array untouched) when memory runs out or the size would overflow.
template <typename T>
inline bool UIArrayGrow(T** items, uint64_t* capacity, uint64_t needed) {
    if (needed <= *capacity) return true;
    uint64_t grown = *capacity * 2 > needed ? *capacity * 2 : needed;
    if (grown > UINT64_MAX / 2 / sizeof(T)) return false;
    void* moved = realloc((void*)*items, grown * sizeof(T));
    if (!moved) return false;
    *items = (T*)moved;
    *capacity = grown;
    return true;
}
