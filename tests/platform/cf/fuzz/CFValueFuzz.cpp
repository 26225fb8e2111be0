// The property-list reader must refuse or accept any bytes without a crash,
// and whatever it accepts must serialise back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/cf/CFValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* error = nullptr;
    CFValue* value = CFValueDeserialise(data, size, &error);
    if (!value) {
        if (!error) abort();
        return 0;
    }
    CFValue* again = CFValueSerialise(value);
    if (CFDataGetLength(again) != size || std::memcmp(CFDataGetBytes(again), data, size) != 0) abort();
    CFRelease(again);
    CFRelease(value);
    return 0;
}
