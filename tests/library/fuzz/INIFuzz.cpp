// INI tokenizer and writer on hostile text: every item must lie inside the
// buffer and the emitter must stay within its capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/INI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int terminate = 0; terminate < 2; terminate++) {
        std::vector<uint8_t> text(data, data + size);
        text.push_back(0);
        INIState state = {};
        state.cursor = text.data();
        state.remaining = size;
        char output[64];
        size_t items = 0;
        while (INIParse(&state, terminate != 0)) {
            if (++items > size + 1) abort(); // every item consumes input
            INIEmit(&state, output, sizeof output);
        }
    }
    return 0;
}
