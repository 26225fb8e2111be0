// The LV2 face of the instrument: a thin adapter that drives one instance
// through the same host table an Audio Unit host uses (platform/au/AUHost.h),
// so MIDI, parameters, host time and state take the paths they take there.
//
//   run               the events port's MIDI goes to the unit's MIDI queue at
//                     its frame, and the unit's render splits the block there;
//                     time:Position feeds the host-time callbacks
//                     (LV2HostTime.h); a block longer than the unit's maximum,
//                     or with more MIDI than its queue holds, is rendered in
//                     pieces.
//   control ports     a port whose value differs from the last one seen on it
//                     is a host change (setParameter, the pending-value path);
//                     a port that did not move changes nothing.
//   state             LV2State.cpp: the unit's state bytes as one chunk.
//
// The instance record is plain so that the plugin UI's editor interface,
// compiled into the same binary, can reach the instance (`plugin`).
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>

#include "engine/ParameterCount.h"
#include "platform/au/AUHost.h"
#include "plugin/lv2/LV2HostTime.h"

struct MyPlugin;

// The URIs the adapter reads or writes, mapped once at instantiation.
struct LV2Urids {
    LV2_URID atomSequence, atomChunk, atomObject, atomBlank;
    LV2_URID atomInt, atomLong, atomFloat, atomDouble;
    LV2_URID midiEvent;
    LV2_URID timePosition, timeFrame, timeSpeed, timeBeatsPerMinute, timeBeat, timeBar, timeBarBeat,
        timeBeatsPerBar;
    LV2_URID bufSizeMaxBlockLength;
    LV2_URID stateChunk;
};

struct LV2Instance {
    const AUPluginInterface* unit;
    AUInstance* instance;
    MyPlugin* plugin; // the instance block (the editor works on it)
    double sampleRate;
    uint32_t maximumFrames; // the unit's largest render; longer host blocks are split
    LV2Urids urids;

    // Ports as the host connected them.
    const LV2_Atom_Sequence* events;
    float* audio[2];
    const float* parameterPorts[kParameterCount];

    // The value each parameter port had when run last looked (bit patterns
    // compared, so a NaN from the host does not count as a move every block).
    uint32_t portsSeen[kParameterCount];
    // Set by a state restore: the next run takes the ports as they stand as
    // the values last seen, so a host writing back the port values it saved
    // with its project (stale ones included) cannot undo the restored sound.
    std::atomic<bool> portsRebase;

    bool activatedBefore;
    uint64_t sampleTime; // frames rendered since activation
    LV2HostTime time;
    AUHostCallbacks hostCallbacks;
};

// The state interface (LV2State.cpp): save and restore of the unit's state.
const void* LV2StateInterface();
