// One envelope's update of a control block, shared by the one-voice update
// (Modulation.cpp) and the lanes' builds (ModulationLanes.inl), which step
// the lanes outside the held decay and sustain through it in place.
//
// Audio thread; no allocation.
#pragma once

#include <cstdint>

#include "engine/modulation/Modulation.h"
#include "engine/modulation/ModulationCurve.h"

// Clamps to [0, 1]; NaN becomes 0. A masked, branch-free form measured
// slower: it lengthens the chain through a destination's contributions,
// while the clamp's branch is mostly predicted.
static inline float ModulationUnit(float v) {
    float positive = v > 0.0f ? v : 0.0f;
    return positive < 1.0f ? positive : 1.0f;
}

// Where one envelope's state lives: a voice's ModulatorEnvelope, or one
// slot of the lanes.
struct ModulatorEnvelopeOfState {
    ModulatorEnvelope* e;
    float& value() const { return e->value; }
    float& releaseStart() const { return e->releaseStart; }
    float& position() const { return e->position; }
    uint32_t& stage() const { return e->stage; }
    uint32_t& pending() const { return e->pending; }
    float& pendingCurve() const { return e->pendingCurve; }
    float& pendingSlope() const { return e->pendingSlope; }
};

struct ModulatorEnvelopeOfLanes {
    ModulationEnvelopeLanes* lanes;
    uint32_t e, slot;
    float& value() const { return lanes->value[e][slot]; }
    float& releaseStart() const { return lanes->releaseStart[e][slot]; }
    float& position() const { return lanes->position[e][slot]; }
    uint32_t& stage() const { return lanes->stage[e][slot]; }
    uint32_t& pending() const { return lanes->pending[e][slot]; }
    float& pendingCurve() const { return lanes->pendingCurve[e][slot]; }
    float& pendingSlope() const { return lanes->pendingSlope[e][slot]; }
};

// Shapes a position t in [0, 1] by a curve value v: 0.5 is linear, above it
// t^(c+1), below it the mirrored power (c = 10 v - 5).
static inline float EnvelopeShape(float t, float curve) {
    float c = 10.0f * curve - 5.0f;
    if (c > 0.0f) return ModulationPower(t, c + 1.0f);
    if (c < 0.0f) return 1.0f - ModulationPower(1.0f - t, 1.0f - c);
    return t;
}

// The shaped value of a stage: scale x (offset + slope x shape).
static inline float EnvelopeShaped(float position, float curve, float scale, float offset, float slope) {
    return ModulationUnit(scale * (offset + slope * EnvelopeShape(position, curve)));
}

// Works out a value an earlier update left pending, from the same stage,
// position and settings that update had: the same result it would have had.
template <typename Envelope>
static inline void EnvelopeResolve(Envelope envelope) {
    bool release = envelope.stage() == EnvelopeStageRelease;
    float scale = release ? envelope.releaseStart() : 1.0f;
    float offset = envelope.stage() == EnvelopeStageAttack ? 0.0f : 1.0f;
    envelope.value() =
        EnvelopeShaped(envelope.position(), envelope.pendingCurve(), scale, offset, envelope.pendingSlope());
    envelope.pending() = 0;
}

// The stage walk of EnvelopeUpdate for every case but the held decay and
// sustain: kept out of line, so that the short paths stay short where they
// are inlined.
template <typename Envelope>
[[gnu::noinline]] static float EnvelopeWalk(Envelope envelope, const EnvelopeParameters* p, bool released, float dt,
                                            bool unread) {
    if (envelope.pending() && (!unread || (released && envelope.stage() != EnvelopeStageRelease)))
        EnvelopeResolve(envelope);
    float before = envelope.value();
    if (released && envelope.stage() != EnvelopeStageRelease) {
        envelope.stage() = EnvelopeStageRelease;
        envelope.position() = 0.0f;
        envelope.releaseStart() = envelope.value();
    }
    // A shaped stage's value is scale x (offset + slope x shape): one shape
    // call for attack, decay and release keeps the power inline.
    float value = 0.0f, position = 0.0f, curve = 0.5f, scale = 1.0f, offset = 0.0f, slope = 0.0f;
    bool shaped = false;
    if (envelope.stage() == EnvelopeStageRelease) {
        float r = p->releaseSeconds;
        // A release too short to divide by ends at once.
        position = r > 1e-9f ? ModulationUnit((envelope.position() * r + dt) / r) : 1.0f;
        envelope.position() = position;
        shaped = true;
        curve = p->releaseCurve;
        scale = envelope.releaseStart();
        offset = 1.0f;
        slope = -1.0f;
    } else if (envelope.stage() == EnvelopeStageSustain) {
        // Time only moves on from the end of the decay: the sustain holds.
        envelope.position() = 0.0f;
        value = p->sustain;
    } else {
        // Stages 0-3 run on the time since the note start, rebuilt from the
        // stage and its position so that changed times rescale the stage. The
        // new stage is the first whose end lies past the time.
        const float lengths[4] = {p->delaySeconds, p->attackSeconds, p->holdSeconds, p->decaySeconds};
        const float* starts = p->starts;
        uint32_t stage = envelope.stage() < EnvelopeStageSustain ? envelope.stage() : EnvelopeStageSustain;
        float time = starts[stage];
        if (stage < EnvelopeStageSustain) time += ModulationUnit(envelope.position()) * lengths[stage];
        time += dt;

        uint32_t next = time < starts[1]   ? EnvelopeStageDelay
                        : time < starts[2] ? EnvelopeStageAttack
                        : time < starts[3] ? EnvelopeStageHold
                        : time < starts[4] ? EnvelopeStageDecay
                                           : EnvelopeStageSustain;
        if (next < EnvelopeStageSustain && lengths[next] > 0.0f)
            position = ModulationUnit((time - starts[next]) / lengths[next]);
        switch (next) {
            case EnvelopeStageDelay: value = 0.0f; break;
            case EnvelopeStageAttack:
                shaped = true;
                curve = p->attackCurve;
                slope = 1.0f;
                break;
            case EnvelopeStageHold: value = 1.0f; break;
            case EnvelopeStageDecay: // 1 - shape x (1 - sustain)
                shaped = true;
                curve = p->decayCurve;
                offset = 1.0f;
                slope = -(1.0f - p->sustain);
                break;
            default: value = p->sustain; break;
        }
        envelope.stage() = next;
        envelope.position() = position;
    }
    envelope.pending() = 0;
    if (!shaped) {
        envelope.value() = ModulationUnit(value);
    } else if (unread) {
        envelope.pending() = 1;
        envelope.pendingCurve() = curve;
        envelope.pendingSlope() = slope;
    } else {
        envelope.value() = EnvelopeShaped(position, curve, scale, offset, slope);
    }
    return before;
}

// Advances one envelope by dt seconds; returns its value from before. An
// envelope nobody reads (`unread`) leaves a shaped value pending; its value
// is still worked out when a release starts from it.
template <typename Envelope>
static inline float EnvelopeUpdate(Envelope envelope, const EnvelopeParameters* p, bool released, float dt,
                                   bool unread) {
    // A held note's sustain only follows its level (the stage leaves nothing pending).
    if (envelope.stage() == EnvelopeStageSustain && !released) {
        float before = envelope.value();
        envelope.value() = ModulationUnit(p->sustain);
        return before;
    }
    // A held note's decay, the other long stage: its time lies at or past the
    // decay's start (the starts are sums of times of at least 0), so the
    // stage walk (EnvelopeWalk) can only stay in the decay or reach the sustain.
    if (envelope.stage() == EnvelopeStageDecay && !released && (unread || !envelope.pending())) {
        float before = envelope.value();
        float length = p->decaySeconds;
        float time = p->starts[EnvelopeStageDecay] + ModulationUnit(envelope.position()) * length + dt;
        if (!(time < p->starts[EnvelopeStageSustain])) {
            envelope.stage() = EnvelopeStageSustain;
            envelope.position() = 0.0f;
            envelope.pending() = 0;
            envelope.value() = ModulationUnit(p->sustain);
            return before;
        }
        float position = length > 0.0f ? ModulationUnit((time - p->starts[EnvelopeStageDecay]) / length) : 0.0f;
        envelope.position() = position;
        float slope = -(1.0f - p->sustain);
        if (unread) {
            envelope.pending() = 1;
            envelope.pendingCurve() = p->decayCurve;
            envelope.pendingSlope() = slope;
        } else {
            envelope.value() = EnvelopeShaped(position, p->decayCurve, 1.0f, 1.0f, slope);
        }
        return before;
    }
    return EnvelopeWalk(envelope, p, released, dt, unread);
}
