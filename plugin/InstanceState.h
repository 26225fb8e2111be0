// The instance state a host stores with its project: a dictionary with the
// whole current patch in one data blob (a 64-bit zero, the 16,120-byte
// PatchRecord, then the curve data stream of engine message 65) and the
// identification keys. Restoring checks the blob, cleans the values and
// publishes them; anything unusable falls back to the built-in defaults.
//
// Threads: main thread. Curve data is replaced under the engine mutex; the
// values are copied under the global parameter mutex.
#pragma once

#include <cstdint>

#include "platform/au/AUTypes.h"

struct MyPlugin;
struct CFValue;

constexpr uint64_t kInstanceStateBlobHeaderBytes = 8;  // the leading u64 0
constexpr uint64_t kInstanceStateMinimumBytes = 16128; // header and PatchRecord
constexpr int32_t kInstanceStateVersion = 1;

// A new state dictionary (the caller releases it), after merging pending
// host values. Fails with -10851 only when memory runs out.
AUStatus InstanceStateSave(MyPlugin* plugin, CFValue** state);
// 0 when the state was taken; -10851 when the defaults were loaded instead.
AUStatus InstanceStateRestore(MyPlugin* plugin, const CFValue* state);
// Fresh default curve data, every parameter at its host default, name "init".
void InstrumentResetToDefaults(MyPlugin* plugin);
