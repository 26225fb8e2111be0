// Modulation and effects as the render drives them: amounts and history in
// the display feed, LFO phases shared by held voices, bypass, and the idle
// flag kept low by a running delay.
#include <gtest/gtest.h>

#include "engine/ParameterTable.h"
#include "tests/engine/render/EngineFixture.h"

namespace {

TEST(ModulationInRender, EnvelopeAmountReachesTheFeed) {
    EngineFixture fixture;
    fixture.feed.editorOpen = 1;
    fixture.Parameter(1) = 0.3f;   // cutoff
    fixture.Parameter(78) = 2.0f;  // envelope 1 -> cutoff
    fixture.Parameter(87) = 0.75f; // +50%
    fixture.Parameter(60) = 1.0f;  // 32 s decay: the envelope stays near 1
    fixture.NoteOn(60);
    fixture.Render(1024);
    EXPECT_NEAR(fixture.feed.modulationAmounts[1], 0.5f, 0.01f);
    EXPECT_EQ(fixture.feed.modulationAmounts[2], 0.0f);
    EXPECT_EQ(fixture.feed.modulatorInUse[0], 1) << "envelope 1 has a destination";
    EXPECT_GE(fixture.feed.historyIndex, 1u);
    EXPECT_EQ(fixture.feed.indicatorValid[10], 1);
    EXPECT_EQ(fixture.synth.snapshot[kParameterFilterCutoff], 0.3f) << "the snapshot is restored after the render";
}

// With the editor closed the display copy skips the values nobody reads;
// the render that opens the editor shows exactly what an editor open all
// along shows, and the sound never differs.
TEST(ModulationInRender, OpeningTheEditorShowsWhatItAlwaysWouldHave) {
    for (int openAt : {3, 7}) {
        EngineFixture always, later;
        for (EngineFixture* fixture : {&always, &later}) {
            // Envelope 1 with shaped stages and LFO 2 read by nobody; math 1
            // reads LFO 1, which also moves the cutoff; a pattern delay.
            fixture->Parameter(kParameterEnvelope1AttackTime) = 0.3f;
            fixture->Parameter(kParameterEnvelope1DecayTime) = 0.4f;
            fixture->Parameter(kParameterEnvelope1AttackCurve) = 0.8f;
            fixture->Parameter(kParameterEnvelope1DecayCurve) = 0.2f;
            fixture->Parameter(kParameterLFO1Rate) = 0.6f;
            fixture->Parameter(kParameterLFO1Rate + 1) = 0.5f;
            fixture->Parameter(kParameterMath1Source) = 1.0f;
            fixture->Parameter(kParameterLFO1Assignment1Destination) = 2.0f;
            fixture->Parameter(kParameterEffectSlot1) = 5.0f;
            fixture->Parameter(kParameterPatternDelayEnable) = 1.0f;
        }
        always.feed.editorOpen = 1;
        NoteRecord* notes[2] = {always.NoteOn(60), later.NoteOn(60)};
        for (int render = 0; render < 8; render++) {
            if (render == openAt) later.feed.editorOpen = 1;
            if (render == 4) {
                always.Release(notes[0]);
                later.Release(notes[1]);
            }
            always.Render(300);
            later.Render(300);
        }
        ASSERT_EQ(always.left, later.left) << "the sound";
        ASSERT_EQ(always.right, later.right);
        const ModulatorState& shown = always.Engine()->displayModulators;
        const ModulatorState& opened = later.Engine()->displayModulators;
        for (uint32_t k = 0; k < kModulationSourceCount; k++)
            EXPECT_EQ(shown.sources[k], opened.sources[k]) << "source " << k << ", open at " << openAt;
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++)
            EXPECT_EQ(shown.envelopes[e].value, opened.envelopes[e].value) << "envelope " << e;
        for (uint32_t p = 0; p < kParameterCount; p++)
            ASSERT_EQ(always.feed.modulationAmounts[p], later.feed.modulationAmounts[p]) << "amount " << p;
    }
}

// The effects follow the newest voice's modulators. With the editor closed
// and that voice held, they come straight from the voice's own update; the
// sound and the display modulators must be what an open editor's second
// update of a copy gives, alone or among others in the lanes, as the newest
// voice is released and another takes its place.
TEST(ModulationInRender, EffectsFollowTheNewestVoiceWithTheEditorClosed) {
    for (int voices : {1, 4}) {
        EngineFixture open, closed;
        std::vector<NoteRecord*> notes[2];
        int f = 0;
        for (EngineFixture* fixture : {&open, &closed}) {
            fixture->Parameter(kParameterAmpReleaseTime) = 0.3f;
            fixture->Parameter(kParameterEnvelope1AttackTime) = 0.3f;
            fixture->Parameter(kParameterEnvelope1Assignment1Destination) = (float)(kParameterPatternDelayMix + 1);
            fixture->Parameter(kParameterEnvelope1Assignment1Amount) = 0.8f;
            fixture->Parameter(kParameterLFO1Rate) = 0.6f;
            fixture->Parameter(kParameterLFO1Assignment1Destination) = (float)(kParameterPatternDelayMix + 1);
            fixture->Parameter(kParameterLFO1Assignment1Amount) = 0.3f;
            fixture->Parameter(kParameterEffectSlot1) = 5.0f;
            fixture->Parameter(kParameterPatternDelayEnable) = 1.0f;
            for (int k = 0; k < voices; k++) notes[f].push_back(fixture->NoteOn(60 + 3 * k, 0.5f + 0.1f * k));
            f++;
        }
        open.feed.editorOpen = 1;
        for (int render = 0; render < 10; render++) {
            if (render == 4) {
                open.Release(notes[0].back());
                closed.Release(notes[1].back());
            }
            if (render == 7) {
                open.NoteOn(72, 0.7f);
                closed.NoteOn(72, 0.7f);
            }
            open.Render(300);
            closed.Render(300);
            const ModulatorState& shown = open.Engine()->displayModulators;
            const ModulatorState& kept = closed.Engine()->displayModulators;
            ASSERT_EQ(shown.lfos[0].phase, kept.lfos[0].phase) << voices << " voices, render " << render;
            ASSERT_EQ(shown.envelopes[1].value, kept.envelopes[1].value) << voices << " voices, render " << render;
        }
        ASSERT_EQ(open.left, closed.left) << voices << " voices: the sound";
        ASSERT_EQ(open.right, closed.right);
    }
}

TEST(ModulationInRender, HeldVoicesShareTheirLfoPhase) {
    EngineFixture fixture;
    fixture.Parameter(105) = 0.0f;
    fixture.Parameter(102) = 0.6f; // 13 Hz
    fixture.NoteOn(60);
    fixture.Render(3000);
    fixture.NoteOn(64);
    fixture.Render(1000);
    EngineState* engine = fixture.Engine();
    ASSERT_EQ(engine->voiceCount, 2u);
    EXPECT_EQ(engine->voices[0].modulators.lfos[0].phase, engine->voices[1].modulators.lfos[0].phase);
    fixture.Parameter(99) = 1.0f; // poly: a new voice starts its own cycle
    fixture.NoteOn(67);
    fixture.Render(1000);
    EXPECT_NE(engine->voices[2].modulators.lfos[0].phase, engine->voices[0].modulators.lfos[0].phase);
}

// A voice's envelopes move between its own state (one or two voices) and
// the lanes across voices (more) as the others come and go: whatever side
// they are on, they run exactly as when the voice plays alone.
TEST(ModulationInRender, EnvelopesCarryOnAsVoicesComeAndGo) {
    EngineFixture alone, crowd;
    for (EngineFixture* fixture : {&alone, &crowd}) {
        fixture->Parameter(kParameterAmpAttackTime) = 0.45f;
        fixture->Parameter(kParameterAmpDecayTime) = 0.4f;
        fixture->Parameter(kParameterAmpSustainLevel) = 0.3f;
        fixture->Parameter(kParameterAmpReleaseTime) = 0.0f; // the others end at once
        fixture->Parameter(kParameterEnvelope1AttackTime) = 0.3f;
        fixture->Parameter(kParameterEnvelope1AttackCurve) = 0.8f;
        fixture->Parameter(kParameterEnvelope1DecayTime) = 0.35f;
        fixture->Parameter(kParameterEnvelope1Assignment1Destination) = 2.0f; // envelope 1 -> cutoff
        fixture->Parameter(kParameterEnvelope1Assignment1Amount) = 0.75f;
        fixture->NoteOn(60);
    }
    // Voices beside the first, render by render: 0 -> 3 -> 1 -> 0 -> 4 -> 0.
    const int others[] = {0, 0, 3, 3, 1, 1, 0, 4, 4, 4, 0, 0, 0};
    std::vector<NoteRecord*> held;
    for (int render = 0; render < (int)(sizeof others / sizeof *others); render++) {
        while ((int)held.size() < others[render]) held.push_back(crowd.NoteOn(62 + (int)held.size()));
        while ((int)held.size() > others[render]) {
            crowd.Release(held.back());
            held.pop_back();
        }
        alone.Render(700);
        crowd.Render(700);
        const EngineVoice& own = alone.Engine()->voices[0];
        const EngineVoice& first = crowd.Engine()->voices[0];
        ASSERT_EQ(first.record->key, 60);
        ASSERT_EQ(own.amplitudeEnvelope, first.amplitudeEnvelope) << "render " << render;
    }
    // Back to one voice: its own state holds its envelopes again.
    ASSERT_EQ(crowd.VoiceCount(), 1u);
    const ModulatorState& own = alone.Engine()->voices[0].modulators;
    const ModulatorState& first = crowd.Engine()->voices[0].modulators;
    for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
        EXPECT_EQ(own.envelopes[e].value, first.envelopes[e].value) << "envelope " << e;
        EXPECT_EQ(own.envelopes[e].stage, first.envelopes[e].stage) << "envelope " << e;
        EXPECT_EQ(own.envelopes[e].position, first.envelopes[e].position) << "envelope " << e;
    }
}

// Many voices step their LFO phases together: the first two voices' phases
// and wrap flags among five stay exactly those they have as a pair, at the
// block's rate or one of their own (LFO 2 moves LFO 1's rate per voice),
// wrapping with and without the loop, free or in tempo sync.
TEST(ModulationInRender, LfoPhasesOfManyVoicesAreEachVoicesOwn) {
    struct LfoCase {
        float rate, loop, sync;
    };
    const LfoCase cases[] = {{0.3f, 1.0f, 0.0f}, {0.93f, 1.0f, 0.0f}, {0.75f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f}};
    for (const LfoCase& c : cases) {
        EngineFixture many, pair;
        for (EngineFixture* fixture : {&many, &pair}) {
            for (int n = 0; n < 2; n++) fixture->Parameter(kParameterLFO1Poly + n) = 1.0f;
            fixture->Parameter(kParameterLFO1Rate) = c.rate;
            fixture->Parameter(kParameterLFO1Loop) = c.loop;
            fixture->Parameter(kParameterLFO1RateTempoSync) = c.sync;
            fixture->Parameter(kParameterLFO2Rate) = 0.6f;
            fixture->Parameter(kParameterLFO2Assignment1Destination) = (float)(kParameterLFO1Rate + 1);
            fixture->Parameter(kParameterLFO2Assignment1Amount) = 0.55f;
        }
        auto voiceState = [](EngineFixture& fixture, uint32_t v) {
            EngineState* engine = fixture.Engine();
            ModulatorState state = engine->voices[v].modulators;
            if (engine->envelopesInLanes) ModulationEnvelopeLanesLoad(&engine->envelopeLanes, v, &state);
            return state;
        };
        for (int render = 0; render < 12; render++) {
            if (render < 2) pair.NoteOn(60 + render);
            if (render < 5) many.NoteOn(60 + render);
            many.Render(500);
            pair.Render(500);
            for (uint32_t v = 0; v < 2 && v <= (uint32_t)render; v++) {
                ModulatorState among = voiceState(many, v), paired = voiceState(pair, v);
                for (uint32_t n = 0; n < 2; n++) {
                    ASSERT_EQ(among.lfos[n].phase, paired.lfos[n].phase)
                        << "rate " << c.rate << ", voice " << v << ", LFO " << n << ", render " << render;
                    ASSERT_EQ(among.lfos[n].wrapped, paired.lfos[n].wrapped)
                        << "rate " << c.rate << ", voice " << v << ", LFO " << n << ", render " << render;
                }
            }
        }
        EXPECT_TRUE(many.Engine()->envelopesInLanes);
        if (c.rate < 0.9f) { // below the top, where the rates part
            EXPECT_NE(voiceState(many, 0).lfoRates[0], voiceState(many, 1).lfoRates[0]) << "rates of their own";
        }
    }
}

// A voice's LFOs and math modulators run exactly as when it plays alone
// while others start a block later and play beside it (two voices, and
// enough for the envelope lanes): at the block's shared steps, at rates of
// its own, across settings that change between renders (its first blocks
// then still run at the settings it fetched before) and while a setting is
// dragged.
TEST(ModulationInRender, VoiceModulatorsRunAsWhenAlone) {
    enum Change { kNone, kLfoRate, kSync, kMathSettings, kOwnRates, kDragged };
    for (Change change : {kNone, kLfoRate, kSync, kMathSettings, kOwnRates, kDragged}) {
        for (int others : {1, 3}) {
            EngineFixture alone, crowd;
            for (EngineFixture* fixture : {&alone, &crowd}) {
                fixture->Parameter(kParameterLFO1Rate) = 0.55f;
                fixture->Parameter(kParameterLFO1Rate + 1) = 0.62f;
                fixture->Parameter(kParameterMath1Source) = 1.0f; // LFO 1
                fixture->Parameter(kParameterMath1SHRate) = 0.45f;
                fixture->Parameter(kParameterMath1Smoothing) = 0.3f;
                fixture->Parameter(kParameterMath1Assignment1Destination) = 2.0f; // cutoff
                if (change == kOwnRates) { // velocity moves LFO 1's rate and math 2's smoothing
                    fixture->Parameter(kParameterMatrixSource1) = 9.0f;
                    fixture->Parameter(kParameterMatrixDestination1) = (float)(kParameterLFO1Rate + 1);
                    fixture->Parameter(kParameterMatrixAmount1) = 0.6f;
                    fixture->Parameter(kParameterMatrixDestination2) = (float)(kParameterMath1Smoothing + 1);
                    fixture->Parameter(kParameterMatrixAmount2) = 0.7f;
                }
                fixture->NoteOn(60, 0.8f);
            }
            for (int render = 0; render < 14; render++) {
                if (render == 1)
                    for (int k = 0; k < others; k++) crowd.NoteOn(64 + k, 0.3f + 0.2f * (float)k);
                if (render == 5) {
                    for (EngineFixture* fixture : {&alone, &crowd}) {
                        if (change == kLfoRate) fixture->Parameter(kParameterLFO1Rate + 1) = 0.4f;
                        if (change == kSync) fixture->Parameter(kParameterLFO1RateTempoSync) = 1.0f;
                        if (change == kMathSettings) {
                            fixture->Parameter(kParameterMath1SHRate) = 1.0f;
                            fixture->Parameter(kParameterMath1Smoothing + 1) = 0.8f;
                        }
                        if (change == kDragged) {
                            fixture->feed.draggedParameter = kParameterLFO1Rate;
                            fixture->feed.draggedValue = 0.2f;
                            fixture->Parameter(kParameterLFO1Rate) = 0.9f;
                        }
                    }
                }
                alone.Render(500);
                crowd.Render(500);
                const ModulatorState& own = alone.Engine()->voices[0].modulators;
                const ModulatorState& among = crowd.Engine()->voices[0].modulators;
                for (uint32_t n = 0; n < kModulationLfoCount; n++) {
                    ASSERT_EQ(own.lfos[n].phase, among.lfos[n].phase)
                        << "change " << change << ", " << others << " others, LFO " << n << ", render " << render;
                    ASSERT_EQ(own.lfos[n].wrapped, among.lfos[n].wrapped) << "change " << change << ", LFO " << n;
                }
                for (uint32_t n = 0; n < kModulationMathCount; n++) {
                    ASSERT_EQ(own.maths[n].phase, among.maths[n].phase)
                        << "change " << change << ", " << others << " others, math " << n << ", render " << render;
                    ASSERT_EQ(own.maths[n].held, among.maths[n].held) << "change " << change << ", math " << n;
                    ASSERT_EQ(own.maths[n].smoothed, among.maths[n].smoothed) << "change " << change << ", math " << n;
                }
            }
            EXPECT_EQ(crowd.VoiceCount(), (uint64_t)others + 1);
        }
    }
}

// A math modulator with no source and no reader rests at zero without
// smoothing; given a source and a reader later, it goes on exactly as one
// read all along (through an amount that adds nothing), whether it samples
// every block or more slowly (41 Hz).
TEST(ModulationInRender, MathModulatorReadLaterRunsAsReadAllAlong) {
    for (float rate : {1.0f, 0.8f}) {
        EngineFixture resting, read;
        for (EngineFixture* fixture : {&resting, &read}) {
            fixture->Parameter(kParameterLFO1Rate) = 0.6f;
            fixture->Parameter(kParameterMath2SHRate) = rate;
            fixture->Parameter(kParameterMath2Smoothing) = 0.35f;
            for (int key : {60, 64, 67}) fixture->NoteOn(key, 0.2f + (float)(key - 60) / 10.0f);
        }
        read.Parameter(kParameterMath2Assignment1Destination) = 2.0f; // cutoff, by nothing
        read.Parameter(kParameterMath2Assignment1Amount) = 0.5f;
        for (int render = 0; render < 10; render++) {
            if (render == 4) {
                for (EngineFixture* fixture : {&resting, &read}) {
                    fixture->Parameter(kParameterMath2Source) = 9.0f; // velocity
                    fixture->Parameter(kParameterMath2Assignment1Destination) = 2.0f;
                    fixture->Parameter(kParameterMath2Assignment1Amount) = 0.8f;
                }
            }
            resting.Render(300);
            read.Render(300);
            for (uint32_t v = 0; v < 3; v++) {
                const ModulatorMath& a = resting.Engine()->voices[v].modulators.maths[1];
                const ModulatorMath& b = read.Engine()->voices[v].modulators.maths[1];
                ASSERT_EQ(a.phase, b.phase) << "rate " << rate << ", voice " << v << ", render " << render;
                ASSERT_EQ(a.held, b.held) << "rate " << rate << ", voice " << v << ", render " << render;
                ASSERT_EQ(a.smoothed, b.smoothed) << "rate " << rate << ", voice " << v << ", render " << render;
            }
        }
        EXPECT_EQ(resting.left, read.left) << "rate " << rate;
        EXPECT_NE(resting.Engine()->voices[0].modulators.maths[1].smoothed, 0.0f) << "rate " << rate;
    }
}

TEST(ModulationInRender, DraggedSettingReachesTheModulatorsEveryBlock) {
    // The editor drags LFO 1's rate from 0 towards 1: the engine moves the
    // played value by 5 per second, and the voice's LFO follows block by block.
    EngineFixture fixture;
    fixture.Parameter(102) = 0.0f;
    fixture.NoteOn(60);
    fixture.Render(64);
    fixture.Parameter(102) = 1.0f;
    fixture.feed.draggedParameter = 102;
    fixture.feed.draggedValue = 0.0f;
    fixture.Render(512);
    float played = fixture.feed.draggedValue;
    EXPECT_NEAR(played, 512.0f * 5.0f / 48000.0f, 1e-3f);
    EXPECT_NEAR(fixture.Engine()->voices[0].modulators.lfoRates[0], played, 2 * 32 * 5.0f / 48000.0f);
}

TEST(EffectsInRender, BypassLeavesTheVoicesAndSlotsChangeThem) {
    std::vector<float> outputs[3];
    for (int run = 0; run < 3; run++) {
        EngineFixture fixture;
        fixture.Parameter(186) = run == 0 ? 0.0f : 3.0f; // bitcrusher 1
        fixture.Parameter(41) = run == 2 ? 1.0f : 0.0f;
        fixture.NoteOn(57);
        fixture.Render(4096);
        outputs[run] = fixture.left;
    }
    EXPECT_EQ(outputs[2], outputs[0]) << "bypassed";
    EXPECT_NE(outputs[1], outputs[0]) << "crushed";
}

TEST(EffectsInRender, RunningDelayKeepsTheEngineAwake) {
    for (float slot : {0.0f, 5.0f, 6.0f}) {
        EngineFixture fixture;
        fixture.Parameter(186) = slot;
        fixture.RenderSeconds(0.5);
        EXPECT_EQ(fixture.feed.idle, slot == 0.0f ? 1 : 0) << "slot " << slot;
    }
}

} // namespace
