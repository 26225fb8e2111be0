// The ten recent-patch snapshots of an instance, newest first: each holds
// the patch name with its zero, the 276 parameter values and the curve
// stream of engine message 65. A push happens before every patch load,
// init, randomise and vary, after an instance's first init, and before a
// restore. Main thread.
#pragma once

#include <cstdint>

#include "engine/ParameterCount.h"

struct MyPlugin;

constexpr uint64_t kPatchHistoryValueBytes = kParameterCount * 4; // 1,104

// Snapshot the current patch as entry 0; the oldest entry falls off.
void PatchHistoryPush(MyPlugin* instance);
// Restore entry index (0-9): the current state is pushed first, so the
// restored snapshot moves to index + 1. An index outside 0-9 or an empty
// entry is ignored.
void PatchHistoryRestore(MyPlugin* instance, int index);
// Entries in use (the first empty entry ends the list).
int PatchHistoryCount(const MyPlugin* instance);
// Frees every entry's buffer (instance teardown).
void PatchHistoryFree(MyPlugin* instance);
