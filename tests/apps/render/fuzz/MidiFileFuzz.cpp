// Fuzz target: the MIDI file reader on arbitrary bytes, then the tempo map on
// whatever it accepted.
#include <cstddef>
#include <cstdint>

#include "apps/render/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MidiFile midi;
    MidiFileResult result = MidiFileRead(data, size, &midi);
    if (result.ok && !midi.events.empty()) {
        volatile double seconds = MidiFileTickToSeconds(&midi, midi.events.back().tick);
        volatile double tempo = MidiFileTempoAt(&midi, midi.events.back().tick);
        (void)seconds;
        (void)tempo;
    }
    return 0;
}
