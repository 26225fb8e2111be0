// The host's musical time as an LV2 host tells it: time:Position objects on
// the events port now and then (when the transport starts, stops, jumps or
// the tempo changes), and nothing in between, so the position runs on by
// itself with every rendered frame. The instrument reads it through the
// same beat-and-tempo and transport callbacks an Audio Unit host offers.
//
// Threads: audio thread only (the callbacks run inside the render).
#pragma once

#include <cstdint>

#include "platform/au/AUTypes.h"

// What the host told last, and how far the render has run since.
struct LV2HostTime {
    double sampleRate;
    bool tempoKnown;        // a tempo above 0 was given
    bool transportKnown;    // a speed was given
    double beatsPerMinute;  // valid while tempoKnown
    double speed;           // 0 stopped, 1 rolling (others: varispeed)
    double frameAtAnchor;   // timeline frame when the last position came
    double beatAtAnchor;    // beat then (0 until a host names one)
    uint64_t framesElapsed; // rendered since the anchor
};

// One time:Position's fields; a flag says whether the host sent each.
struct LV2HostTimePosition {
    bool hasFrame, hasSpeed, hasTempo, hasBeat, hasBar, hasBarBeat, hasBeatsPerBar;
    double frame, speed, beatsPerMinute, beat, bar, barBeat, beatsPerBar;
};

// Nothing known: both callbacks answer -1 until a position arrives.
void LV2HostTimeReset(LV2HostTime* time, double sampleRate);
// Takes a position: the fields it names replace the running ones, the
// others run on from where they are now.
void LV2HostTimeApply(LV2HostTime* time, const LV2HostTimePosition* position);
// The render ran `frames` more frames.
void LV2HostTimeAdvance(LV2HostTime* time, uint32_t frames);
// The beat-and-tempo and transport callbacks over `time`.
AUHostCallbacks LV2HostTimeCallbacks(LV2HostTime* time);
