// Copying one synthesis unit's settings into another: through the unit
// state stream of the editor hook (parameters and curves, as the copy-from
// menus do), or parameter by parameter between two long-name patterns.
//
// Main thread.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;

// Writes the source unit's state (hook message 52) into a buffer and reads
// it back into the destination unit (message 53).
void UnitCopy(MyPlugin* instance, uint32_t source, uint32_t destination);

// For every parameter whose long name matches source (one '*' wildcard: the
// prefix before it and the suffix after it, further '*' dropped), the
// parameter named by destination with the same middle takes its current
// value through ParameterSetFromUI. Returns the number of values copied.
int32_t UnitCopyParametersByPattern(SynthState* synth, MyPlugin* instance, const char* source, const char* destination);
