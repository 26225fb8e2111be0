// Unit copies through the unit state stream, and by long-name pattern.
#include "editor/UnitCopy.h"

#include <cstring>
#include <string_view>

#include "base/Stream.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIParameterControl.h"

// The source unit is serialised into a temporary buffer and the same bytes are then read back
// under the destination's number, so this function needs no knowledge of the unit's fields.
void UnitCopy(MyPlugin* instance, uint32_t source, uint32_t destination) {
    if (!instance) return;
    ByteBuffer buffer = {};
    StreamRecord writer = StreamRecordForWriting(&buffer);
    UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppUnitWrite, source, &writer);
    // Set up after the write has finished, when the buffer holds the complete state.
    MemoryStream stream = MemoryStreamOverBuffer(&buffer);
    StreamRecord reader = StreamRecordForReading(&stream);
    UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppUnitRead, destination, &reader);
    // The stream reads from this buffer, so it is freed once the read is done.
    ByteBufferFree(&buffer);
}

namespace {

struct Pattern {
    std::string_view prefix, suffix;
};

// The views point into text, which must outlive the result. Null counts as an empty pattern, and
// without a star the whole text is the prefix.
Pattern Split(const char* text) {
    std::string_view all(text ? text : "");
    size_t star = all.find('*');
    if (star == std::string_view::npos) return {all, {}};
    std::string_view rest = all.substr(star + 1);
    size_t more = rest.find('*');
    // Further wildcards are dropped: the suffix ends at the next one.
    return {all.substr(0, star), more == std::string_view::npos ? rest : rest.substr(0, more)};
}

} // namespace

int32_t UnitCopyParametersByPattern(SynthState* synth, MyPlugin* instance, const char* source,
                                    const char* destination) {
    if (!synth || !instance) return 0;
    Pattern from = Split(source), to = Split(destination);
    int32_t copied = 0;
    for (int32_t s = 0; s < kParameterCount; s++) {
        std::string_view name(ParameterTable[s].longName ? ParameterTable[s].longName : "");
        // Demands at least one character for the star and keeps prefix and suffix from
        // overlapping: for "A*B" the name "AB" is skipped, "AxB" has the middle "x".
        if (name.size() <= from.prefix.size() + from.suffix.size()) continue;
        if (!name.starts_with(from.prefix) || !name.ends_with(from.suffix)) continue;
        std::string_view middle =
            name.substr(from.prefix.size(), name.size() - from.prefix.size() - from.suffix.size());
        for (int32_t d = 0; d < kParameterCount; d++) {
            std::string_view other(ParameterTable[d].longName ? ParameterTable[d].longName : "");
            // With the exact length fixed, the three tests below cover the whole name.
            if (other.size() != to.prefix.size() + middle.size() + to.suffix.size()) continue;
            if (!other.starts_with(to.prefix) || !other.ends_with(to.suffix)) continue;
            if (other.substr(to.prefix.size(), middle.size()) != middle) continue;
            // The value is read at the moment of copying, not from a snapshot. The search goes on,
            // so each parameter with a matching name is set and counted.
            ParameterSetFromUI(nullptr, instance, d, synth->values[s]);
            copied++;
        }
    }
    return copied;
}
