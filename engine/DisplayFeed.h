// What the audio side shows the editor: scopes, modulation amounts and
// history, indicators and flags. Embedded in MyPlugin; SynthState::display
// points at it.
//
// Concurrency: no lock. The audio thread writes every field except the four
// marked "editor"; the main thread writes those and reads the rest, and may
// see values of two different renders. Single bytes and aligned 32- and
// 64-bit fields are written whole, so a reader never sees a torn value. A
// field read or written across threads (editorOpen, draggedParameter,
// draggedValue, importingSlot and the flags) is accessed through
// std::atomic_ref with relaxed order where the compiler must not cache it;
// the arrays are plain data, allowed to be momentarily inconsistent.
#pragma once

#include <cstdint>

#include "engine/ParameterCount.h"

constexpr int kDisplayScopeLength = 128;
constexpr int kDisplayParameterCount = kParameterCount;
constexpr int kDisplayUnitSlotCount = 15; // unit id - 8 for units 8-22
constexpr int kDisplayHistoryLength = 128;
constexpr int kDisplaySampleSlotCount = 1; // only slot 0 exists
constexpr int64_t kDisplayNoDraggedParameter = -1;

// Unit slots (unit id - 8) of the modulators that the feed tracks.
constexpr int kDisplaySlotEnvelope1 = 0; // envelopes 1-3: slots 0-2
constexpr int kDisplaySlotMath1 = 5;     // math 1-2: slots 5-6
constexpr int kDisplaySlotLFO1 = 10;     // LFOs 1-3: slots 10-12

struct DisplayFeed {
    float scopePreLeft[kDisplayScopeLength]; // voice sum before the effects, x 0.3
    float scopePreRight[kDisplayScopeLength];
    float scopePostLeft[kDisplayScopeLength]; // after the effects and master volume
    float scopePostRight[kDisplayScopeLength];
    float modulationAmounts[kDisplayParameterCount]; // modulated minus unmodulated value
    float stealFlash;                                // 1.0 when a voice is stolen, decays by 1 per second
    uint32_t voiceCount;                             // voices sounding after the last event processing
    uint8_t active;                                  // voices or effect tail running
    uint8_t editorOpen;                              // editor: 1 while the view is open
    uint8_t idle;                                    // no voice for a quarter second and no delay effect ran
    uint8_t tuningMaster;                            // an MTS-ESP tuning master is connected
    uint8_t modulatorInUse[kDisplayUnitSlotCount];
    float modulatorHistory[kDisplayUnitSlotCount][kDisplayHistoryLength]; // 64 entries per second
    uint32_t historyIndex;                                                // next history entry (0-127, wrapping)
    int32_t historyCountdown;                                             // samples until the next history entry
    float clipIndicator;                          // 1.0 when an output sample left [-1, 1], decays by 1 per second
    float indicatorValues[kDisplayUnitSlotCount]; // math: smoothed value; LFO: phase
    uint8_t indicatorValid[kDisplayUnitSlotCount];
    uint8_t lfoWrapped[kDisplayUnitSlotCount];
    uint32_t sampleLoadState[kDisplaySampleSlotCount]; // 0 waiting, 1 loading, 2 missing, 3+ loaded
    uint64_t importingSlot;                            // editor: sample slot + 1 while the import popup is open, else 0
    int64_t draggedParameter;                          // editor: parameter being dragged, -1 for none
    float draggedValue;                                // editor sets it at drag start; the engine then moves it
};

// Resets the feed to its start state: all zero, no dragged parameter.
// Main thread, before the first render of the instance.
void DisplayFeedInitialise(DisplayFeed* feed);
