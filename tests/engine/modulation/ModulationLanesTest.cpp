// The envelope lanes: every build steps each voice's envelopes exactly as
// the one-voice update does, whatever stage, pending value and release each
// lane holds, and a removed voice's slot closes up.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/modulation/Modulation.h"

namespace {

// Checks the envelope code that steps many voices at once against ModulationEnvelopeStep, which
// steps one envelope of one voice. The first test puts the same starting states into the lanes and
// into a plain array, advances both for three blocks and compares them bit for bit, at each of
// three levels that has a function here. The second test takes one slot out and checks that the
// states and settings of the later voices move together. Both tests build their settings with one
// helper, so stage start times agree with stage lengths.
EnvelopeParameters Settings(float delay, float attack, float hold, float decay, float sustain, float release,
                            float decayCurve, float attackCurve = 0.7f, float releaseCurve = 0.3f) {
    // The fields are filled by position, and the struct wants the attack curve before the decay
    // curve, while this function takes the decay curve first so that the other two can have
    // defaults. The empty braces zero starts, so starts[0] stays 0.
    EnvelopeParameters p = {delay, attack, hold, decay, sustain, release, attackCurve, decayCurve, releaseCurve, {}};
    // Each start is the sum of the stage lengths before it: delay 0.05, attack 2, hold 0.1 and
    // decay 0.5 give starts of 0.05, 2.05, 2.15 and 2.65 seconds.
    p.starts[1] = delay;
    p.starts[2] = delay + attack;
    p.starts[3] = delay + attack + hold;
    p.starts[4] = delay + attack + hold + decay;
    return p;
}

// Envelope states and settings that reach every path: held attacks and
// decays that go on, reach the next stage at once or have no length;
// sustains; pending values read or not; delay and hold; releases starting
// and running.
struct LaneCase {
    ModulatorEnvelope envelope; // value, releaseStart, position, stage, pending, pendingCurve, pendingSlope
    EnvelopeParameters settings;
    // Counts only where the case lands on a voice's first envelope; the voice's other envelopes
    // run under that same flag, whatever their own case says.
    bool released;
};

// The first three rows differ only in decay curve: above, below and exactly at 0.5. Some rows pair
// a stage with a flag that disagrees with it, such as an attack, decay or sustain already
// released, or the last row, a release stage on a voice that is not released.
const LaneCase kCases[] = {
    {{0.9f, 0, 0.25f, EnvelopeStageDecay, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 0.4f, 0.3f, 0.8f), false},
    {{0.9f, 0, 0.25f, EnvelopeStageDecay, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 0.4f, 0.3f, 0.2f), false},
    {{0.9f, 0, 0.25f, EnvelopeStageDecay, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 0.4f, 0.3f, 0.5f), false},
    {{0.5f, 0, 0.999f, EnvelopeStageDecay, 0, 0, 0}, Settings(0, 0.01f, 0, 0.2f, 0.4f, 0.3f, 0.9f), false},
    {{0.5f, 0, 0.0f, EnvelopeStageDecay, 0, 0, 0}, Settings(0, 0.01f, 0, 0.0f, 0.6f, 0.3f, 0.9f), false},
    {{0.7f, 0, 0.4f, EnvelopeStageDecay, 1, 0.1f, -0.6f}, Settings(0, 0.01f, 0, 3.0f, 0.4f, 0.3f, 0.1f), false},
    {{0.7f, 0, 0.4f, EnvelopeStageDecay, 0, 0, 0}, Settings(0.1f, 0.01f, 0.2f, 3.0f, 0.0f, 0.3f, 1.0f), true},
    {{0.4f, 0, 0.0f, EnvelopeStageSustain, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.4f, 0, 0.0f, EnvelopeStageSustain, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 1.5f, 0.3f, 0.8f), false},
    {{0.4f, 0, 0.0f, EnvelopeStageSustain, 0, 0, 0}, Settings(0, 0.01f, 0, 0.5f, 0.45f, 2.0f, 0.8f), true},
    {{0.0f, 0, 0.5f, EnvelopeStageDelay, 0, 0, 0}, Settings(0.001f, 0.002f, 0, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.3f, 0, 0.5f, EnvelopeStageAttack, 1, 0.7f, 1.0f}, Settings(0, 0.5f, 0.1f, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.2f, 0, 0.3f, EnvelopeStageAttack, 0, 0, 0}, Settings(0.05f, 2.0f, 0.1f, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.2f, 0, 0.3f, EnvelopeStageAttack, 0, 0, 0}, Settings(0, 2.0f, 0, 0.5f, 0.45f, 0.3f, 0.8f, 0.1f), false},
    {{0.2f, 0, 0.1f, EnvelopeStageAttack, 0, 0, 0}, Settings(0, 3.0f, 0, 0.5f, 0.45f, 0.3f, 0.8f, 0.5f), false},
    {{0.9f, 0, 0.998f, EnvelopeStageAttack, 0, 0, 0}, Settings(0, 0.3f, 0.2f, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.9f, 0, 0.998f, EnvelopeStageAttack, 0, 0, 0}, Settings(0, 0.3f, 0.0f, 0.0f, 0.45f, 0.3f, 0.8f), false},
    {{0.5f, 0, 0.5f, EnvelopeStageAttack, 0, 0, 0}, Settings(0, 2.0f, 0, 0.5f, 0.45f, 0.3f, 0.8f), true},
    {{1.0f, 0, 0.9f, EnvelopeStageHold, 0, 0, 0}, Settings(0, 0.1f, 0.01f, 0.5f, 0.45f, 0.3f, 0.8f), false},
    {{0.2f, 0.6f, 0.3f, EnvelopeStageRelease, 1, 0.3f, -1.0f}, Settings(0, 0.1f, 0, 0.5f, 0.45f, 0.8f, 0.8f), true},
    {{0.2f, 0.6f, 0.3f, EnvelopeStageRelease, 0, 0, 0}, Settings(0, 0.1f, 0, 0.5f, 0.45f, 0.0f, 0.8f), true},
    {{0.4f, 0.7f, 0.2f, EnvelopeStageRelease, 0, 0, 0},
     Settings(0, 0.1f, 0, 0.5f, 0.45f, 1.5f, 0.8f, 0.7f, 0.9f),
     true},
    {{0.4f, 0.7f, 0.95f, EnvelopeStageRelease, 0, 0, 0}, Settings(0, 0.1f, 0, 0.5f, 0.45f, 0.2f, 0.8f), true},
    {{0.4f, 0.7f, 0.2f, EnvelopeStageRelease, 1, 0.2f, -1.0f}, Settings(0, 0.1f, 0, 0.5f, 0.45f, 1.5f, 0.8f), false},
};
constexpr uint32_t kCaseCount = sizeof kCases / sizeof kCases[0];

TEST(ModulationEnvelopeLanes, EveryBuildStepsEachLaneAsTheOneVoiceUpdate) {
    // 29 voices: whole lane groups and a partial one; each envelope takes the
    // cases in another order, so a group mixes paths.
    constexpr uint32_t kVoices = 29;
    for (int32_t level : {0, 1, 2}) {
        ModulationEnvelopeLanesFunction run = ModulationEnvelopeLanesForLevel(level);
        if (run == nullptr) continue; // no AVX2 or AVX-512 here
        // One bit per envelope, set when nobody reads its value: all read, only the first read,
        // then the lowest four all unread.
        for (uint32_t unreadBits : {0u, 0xEu, 0xFu}) {
            static ModulationEnvelopeLanes lanes;
            static ModulatorState states[kVoices], expected[kVoices];
            const ModulatorState* pointers[kVoices];
            // The arrays are static and keep what the previous level and bit pattern left, so they
            // are cleared for each combination.
            std::memset(&lanes, 0, sizeof lanes);
            uint32_t releasedBits = 0;
            for (uint32_t v = 0; v < kVoices; v++) {
                std::memset(&states[v], 0, sizeof states[v]);
                for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
                    // Voice 1 takes cases 1, 4 and 7 for envelopes 0, 1 and 2. The first envelope
                    // steps through the table one by one, so with 24 cases the 29 voices reach
                    // every row there, and voices 24 to 28 start over at row 0. A table longer
                    // than kVoices would leave rows the first envelope never takes.
                    const LaneCase& c = kCases[(v * (2 * e + 1) + e) % kCaseCount];
                    states[v].envelopes[e] = c.envelope;
                    states[v].envelopeParameters[e] = c.settings;
                    if (e == 0 && c.released) releasedBits |= 1u << v; // the first envelope's case decides
                }
                ModulationEnvelopeLanesStore(&lanes, v, &states[v]);
                expected[v] = states[v];
                pointers[v] = &states[v];
            }
            float before[kModulationEnvelopeCount][kModulationVoiceSlots];
            for (uint32_t block = 0; block < 3; block++) {
                // The middle block is 75 times as long as the others and outlasts the shortest
                // stages in the table; the third block then goes on from whatever state that left.
                float dt = block == 1 ? 0.05f : 32.0f / 48000.0f;
                run(&lanes, kVoices, dt, unreadBits, releasedBits, pointers, before);
                for (uint32_t v = 0; v < kVoices; v++) {
                    // The lanes have already stepped this block while expected has not, so the
                    // copy is only a base for Load to write the envelopes over. The loop below
                    // then brings expected up to the same block.
                    ModulatorState got = expected[v];
                    ModulationEnvelopeLanesLoad(&lanes, v, &got);
                    for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
                        float want =
                            ModulationEnvelopeStep(&expected[v].envelopes[e], &expected[v].envelopeParameters[e],
                                                   (releasedBits >> v) & 1u, dt, (unreadBits >> e) & 1u);
                        SCOPED_TRACE(testing::Message() << "level " << level << " unread " << unreadBits << " block "
                                                        << block << " voice " << v << " envelope " << e);
                        // Comparing bytes is stricter than comparing floats: 0 and -0 count as
                        // different, and a NaN matches only the same NaN.
                        EXPECT_EQ(std::memcmp(&want, &before[e][v], sizeof want), 0) << want << " " << before[e][v];
                        EXPECT_EQ(std::memcmp(&got.envelopes[e], &expected[v].envelopes[e], sizeof got.envelopes[e]), 0)
                            << got.envelopes[e].value << " " << expected[v].envelopes[e].value;
                    }
                }
            }
        }
    }
}

TEST(ModulationEnvelopeLanes, RemovingASlotMovesTheLaterOnesDown) {
    static ModulationEnvelopeLanes lanes;
    std::memset(&lanes, 0, sizeof lanes);
    for (uint32_t v = 0; v < 5; v++) {
        ModulatorState state = {};
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
            // The voice number is written into the value, the pending flag and the decay time, so
            // each slot shows which voice it holds after the move.
            state.envelopes[e] = {(float)v, 0.5f, 0.1f * (float)e, EnvelopeStageDecay, v & 1u, 0.2f, -0.3f};
            state.envelopeParameters[e] = Settings(0, 0.1f, 0, 0.4f + (float)v, 0.5f, 0.3f, 0.6f);
        }
        ModulationEnvelopeLanesStore(&lanes, v, &state);
    }
    // Takes out slot 1 of the 5 in use; voices 2, 3 and 4 should end up in slots 1, 2 and 3.
    ModulationEnvelopeLanesRemove(&lanes, 1, 5);
    const float kLeft[4] = {0, 2, 3, 4};
    for (uint32_t slot = 0; slot < 4; slot++) {
        ModulatorState state = {};
        ModulationEnvelopeLanesLoad(&lanes, slot, &state);
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
            EXPECT_EQ(state.envelopes[e].value, kLeft[slot]);
            EXPECT_EQ(state.envelopes[e].pending, (uint32_t)kLeft[slot] & 1u);
            // The settings are read straight from the lanes. Slot 1 should now hold voice 2's
            // decay of 2.4 seconds and a sustain start of about 2.5. Exact equality works because
            // both sides come from the same float sums.
            EXPECT_EQ(lanes.decaySeconds[e][slot], 0.4f + kLeft[slot]);
            EXPECT_EQ(lanes.sustainStart[e][slot],
                      Settings(0, 0.1f, 0, 0.4f + kLeft[slot], 0.5f, 0.3f, 0.6f).starts[4]);
        }
    }
}

} // namespace
