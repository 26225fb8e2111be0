// The LV2 State interface: the instance state a host keeps with its project
// is the unit's state bytes (saveStateBytes: the patch record, curves,
// patterns and author in the state dictionary), stored as one atom:Chunk
// under the plugin's own key. Restoring hands the bytes back to the unit;
// anything unusable, a missing key included (a host resetting the plugin
// with an empty state), loads the built-in defaults, as a refused Audio Unit
// state does.
//
// Threads: save may run beside run (the unit merges pending host values and
// copies the patch under its locks). Restore may too: the unit builds the new
// curve data first and swaps it in under the engine mutex, and copies the
// values under the global parameter mutex, so a render never sees half a
// patch. Neither touches the audio thread's own fields except portsRebase.

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include "plugin/lv2/LV2Plugin.h"

static LV2_State_Status LV2StateSave(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                     uint32_t, const LV2_Feature* const*) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    CFValue* data = nullptr;
    AUStatus status = self->unit->saveStateBytes(self->instance, &data);
    const uint8_t* bytes = data ? self->unit->dataBytes(data) : nullptr;
    size_t length = data ? self->unit->dataLength(data) : 0;
    LV2_State_Status result = LV2_STATE_ERR_UNKNOWN;
    if (status == AUStatusNoError && bytes && length > 0)
        result = store(state, self->urids.stateChunk, bytes, length, self->urids.atomChunk,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    self->unit->valueRelease(data);
    return result;
}

static LV2_State_Status LV2StateRestore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                                        LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    size_t length = 0;
    uint32_t type = 0, flags = 0;
    const void* bytes = retrieve(state, self->urids.stateChunk, &length, &type, &flags);
    LV2_State_Status result = LV2_STATE_SUCCESS;
    if (!bytes) {
        self->unit->restoreState(self->instance, nullptr);
    } else if (type != self->urids.atomChunk || length == 0) {
        self->unit->restoreState(self->instance, nullptr);
        result = LV2_STATE_ERR_BAD_TYPE;
    } else if (self->unit->restoreStateBytes(self->instance, bytes, length) != AUStatusNoError) {
        // Bytes that are no state dictionary at all are refused by the unit
        // without a change; they get the defaults like a refused state.
        self->unit->restoreState(self->instance, nullptr);
        result = LV2_STATE_ERR_UNKNOWN;
    }
    self->portsRebase.store(true, std::memory_order_release);
    return result;
}

const void* LV2StateInterface() {
    static const LV2_State_Interface interface = {LV2StateSave, LV2StateRestore};
    return &interface;
}
