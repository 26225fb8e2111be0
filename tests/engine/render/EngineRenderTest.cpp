// The render loop: control-block grid, voice allocation, mono, glide, pitch.
#include <gtest/gtest.h>

#include "engine/effects/Effects.h"
#include "tests/engine/render/EngineFixture.h"

namespace {

constexpr float kRate = 48000.0f;

TEST(EngineRender, ControlBlocksKeepTheGridAcrossRenders) {
    EngineFixture fixture;
    fixture.NoteOn(60);
    fixture.Render(100); // blocks 32, 32, 32 and 4
    EXPECT_EQ(fixture.Engine()->lastBlockLength, 4u);
    fixture.Render(28); // one block of 28 completes the cell
    EXPECT_EQ(fixture.Engine()->lastBlockLength, 32u);
    fixture.Render(40); // 32, then 8
    EXPECT_EQ(fixture.Engine()->lastBlockLength, 8u);

    // Any split of the host blocks gives the same audio once the attack is
    // over. During the attack a block cut by a render's end samples the
    // envelope at one more point, which bends its ramp slightly.
    const std::vector<std::vector<uint32_t>> splits = {
        {4096}, {100, 28, 3968}, {37, 1, 64, 511, 3483}, {1024, 1024, 2048}};
    std::vector<float> reference;
    for (const auto& split : splits) {
        EngineFixture run;
        run.NoteOn(60);
        run.NoteOn(67);
        for (uint32_t frames : split) run.Render(frames);
        if (reference.empty())
            reference = run.left;
        else {
            double worst = 0;
            for (size_t i = 512; i < reference.size(); i++)
                worst = std::max(worst, (double)std::fabs(run.left[i] - reference[i]));
            EXPECT_LT(worst, 1e-4) << "split starting with " << split[0];
        }
    }
}

TEST(EngineRender, VoiceLimitFollowsMonoAndMaximumPolyphony) {
    struct Row {
        float mono, maximum;
        uint64_t voices;
    } rows[] = {{0, 0, 32},  {0, 1, 32},  {0, 2, 32}, {0, 3, 2}, {0, 9, 8},
                {0, 33, 32}, {0, 34, 32}, {1, 0, 1},  {1, 9, 1}};
    for (const Row& row : rows) {
        EngineFixture fixture;
        fixture.Parameter(39) = row.mono;
        fixture.Parameter(40) = row.maximum;
        for (int key = 30; key < 70; key++) fixture.NoteOn(key);
        fixture.Render(64);
        EXPECT_EQ(fixture.VoiceCount(), row.voices) << "mono " << row.mono << " maximum " << row.maximum;
        EXPECT_EQ(fixture.feed.voiceCount, row.voices);
    }
}

TEST(EngineRender, ThirtyThirdNoteStealsTheOldestVoice) {
    EngineFixture fixture;
    std::vector<NoteRecord*> records;
    for (int i = 0; i < 32; i++) records.push_back(fixture.NoteOn(40 + i));
    fixture.Render(64);
    ASSERT_EQ(fixture.VoiceCount(), 32u);
    EXPECT_EQ(fixture.feed.stealFlash, 0.0f);
    NoteRecord* newest = fixture.NoteOn(90);
    fixture.Render(64);
    EngineState* engine = fixture.Engine();
    EXPECT_EQ(engine->voiceCount, 32u);
    EXPECT_EQ(engine->voices[0].record, records[1]);
    EXPECT_EQ(engine->voices[31].record, newest);
    EXPECT_EQ(fixture.feed.stealFlash, 1.0f); // the editor is closed: no decay
    // The stolen note ends once it is released, though no voice ever releases it.
    fixture.Release(records[0]);
    fixture.Render(64);
    EXPECT_EQ(fixture.notes.size(), 32u);

    // With the editor open the flash decays by one per second.
    fixture.feed.editorOpen = 1;
    fixture.NoteOn(91);
    fixture.Render(64);
    fixture.RenderSeconds(0.5);
    EXPECT_NEAR(fixture.feed.stealFlash, 0.5f, 0.01f);
}

TEST(EngineRender, MonoFollowsTheNewestHeldNote) {
    EngineFixture fixture;
    fixture.Parameter(39) = 1.0f;
    NoteRecord* c = fixture.NoteOn(60);
    fixture.RenderSeconds(0.2);
    NoteRecord* e = fixture.NoteOn(64);
    fixture.RenderSeconds(0.2);
    EngineState* engine = fixture.Engine();
    ASSERT_EQ(engine->voiceCount, 1u);
    EXPECT_EQ(engine->voices[0].record, e);
    size_t at = fixture.left.size();
    fixture.RenderSeconds(0.2);
    EXPECT_NEAR(SignalFrequency(fixture.left, at, fixture.left.size(), kRate), 329.63, 0.5);

    fixture.Release(e);
    fixture.RenderSeconds(0.2);
    ASSERT_EQ(engine->voiceCount, 1u);
    EXPECT_EQ(engine->voices[0].record, c);
    EXPECT_FALSE(engine->voices[0].released);
    EXPECT_EQ(fixture.notes.size(), 1u) << "E ends at the end of the render of its release";
    at = fixture.left.size();
    fixture.RenderSeconds(0.2);
    EXPECT_NEAR(SignalFrequency(fixture.left, at, fixture.left.size(), kRate), 261.63, 0.5);

    fixture.Release(c);
    fixture.Render(64);
    EXPECT_TRUE(engine->voices[0].released);
    fixture.RenderSeconds(0.5);
    EXPECT_EQ(engine->voiceCount, 0u);
    EXPECT_TRUE(fixture.notes.empty());
}

TEST(EngineRender, KeySixtyPlaysMiddleC) {
    EngineFixture fixture;
    fixture.NoteOn(60);
    fixture.RenderSeconds(1.1);
    double hz = SignalFrequency(fixture.left, 4800, fixture.left.size(), kRate);
    // The voice's random detune is within 2 cents.
    EXPECT_NEAR(hz, 261.63, 261.63 * (std::exp2(2.0 / 1200.0) - 1.0));
    double detune = fixture.Engine()->voices[0].detune;
    EXPECT_NEAR(hz, 261.6256 * std::exp2(detune / 1200.0), 0.01);
}

TEST(EngineRender, PitchBendRangeIsTwoSemitonesByDefault) {
    EngineFixture fixture;
    fixture.synth.pitchBendTarget = 1.0f;
    fixture.NoteOn(60);
    fixture.RenderSeconds(0.4); // the bend arrives within 0.2 s
    double detune = fixture.Engine()->voices[0].detune;
    double hz = SignalFrequency(fixture.left, fixture.left.size() - 9600, fixture.left.size(), kRate);
    EXPECT_NEAR(hz, 261.6256 * std::exp2((200.0 + detune) / 1200.0), 0.05);

    // Down range 1 (whole value 35 steps) bends by 36 semitones.
    EngineFixture down;
    down.Parameter(44) = 1.0f;
    down.synth.pitchBendTarget = -0.5f;
    down.NoteOn(72);
    down.RenderSeconds(0.3);
    EXPECT_FLOAT_EQ(down.Engine()->voices[0].pitch, 1200.0f - 1800.0f);
}

TEST(EngineRender, PortamentoTimeAndTheHundredSampleFloor) {
    // Time 0.5 gives 0.1944 s: a second held note glides from the first.
    EngineFixture fixture;
    fixture.Parameter(45) = 0.5f;
    fixture.NoteOn(60);
    fixture.Render(960);
    fixture.NoteOn(72);
    EngineState* engine = fixture.Engine();
    const double duration = 0.1944 * kRate;
    double previous = -1e9;
    uint32_t rendered = 0;
    bool reachedZero = false;
    while (rendered < 12000) {
        fixture.Render(32);
        rendered += 32;
        float offset = engine->voices[1].glideOffset;
        // glideOffset is the offset at the start of the block just rendered.
        double expected = rendered - 32 < duration ? -1200.0 * (1.0 - (rendered - 32) / duration) : 0.0;
        ASSERT_NEAR(offset, expected, 0.5) << "after " << rendered;
        ASSERT_GE(offset, previous);
        previous = offset;
        if (offset == 0.0f && !reachedZero) {
            reachedZero = true;
            EXPECT_NEAR(rendered - 32, duration, 32);
        }
    }
    EXPECT_TRUE(reachedZero);

    // A glide shorter than 100 samples does not happen at all.
    EngineFixture quick;
    quick.Parameter(45) = 0.005f; // 1.9 ms = 93 samples
    quick.NoteOn(60);
    quick.Render(256);
    quick.NoteOn(72);
    quick.Render(32);
    EXPECT_EQ(quick.Engine()->voices[1].glideOffset, 0.0f);

    // Portamento Rate: the time is per 1200 cents of distance (x 0.000833 per cent).
    EngineFixture rate;
    rate.Parameter(45) = 0.5f;
    rate.Parameter(47) = 1.0f;
    rate.NoteOn(60);
    rate.Render(256);
    rate.NoteOn(84);       // 2400 cents: twice the time
    rate.Render(32 * 291); // the last block starts 9280 samples into the glide
    EXPECT_NEAR(rate.Engine()->voices[1].glideOffset, -2400.0 * (1.0 - 9280.0 / (duration * 1.9992)), 0.5);
}

// With several voices the render reads the glide and amplitude settings once
// per block unless an assignment modulates them: then each voice takes its
// modulated value. Envelope 1 (held near 1 by a 32 s decay) moves each
// setting from a base that would show if the voices took the unmodulated one.
TEST(EngineRender, ModulatedGlideAndAmplitudeSettingsReachEveryVoice) {
    auto modulated = [](EngineFixture* fixture, int parameter, float base, float amount) {
        fixture->Parameter(parameter) = base;
        fixture->Parameter(78) = (float)(parameter + 1); // envelope 1 -> the setting
        fixture->Parameter(87) = amount;                 // 0.5 + amount / 2 of the range
        fixture->Parameter(60) = 1.0f;
    };
    // Portamento Time 0 (no glide), modulated to 0.5 (0.1944 s): the second voice glides.
    EngineFixture glide;
    modulated(&glide, kParameterPortamentoTime, 0.0f, 0.75f);
    glide.NoteOn(60);
    glide.Render(960);
    glide.NoteOn(72);
    glide.Render(256);
    EXPECT_LT(glide.Engine()->voices[1].glideOffset, -1000.0f);

    // Amp Gain 0 (silence), modulated to 1: the voices sound.
    EngineFixture gain;
    modulated(&gain, kParameterAmpGain, 0.0f, 1.0f);
    gain.NoteOn(60);
    gain.NoteOn(67);
    gain.Render(4096);
    EXPECT_GT(SignalRms(gain.left, 2048, 4096), 0.01);

    // Velocity to Amp off, modulated on: quiet notes play as quietly as with it on.
    EngineFixture on, modulatedOn;
    on.Parameter(kParameterVelocityToAmp) = 1.0f;
    modulated(&modulatedOn, kParameterVelocityToAmp, 0.0f, 1.0f);
    for (EngineFixture* fixture : {&on, &modulatedOn}) {
        fixture->NoteOn(60, 0.1f);
        fixture->NoteOn(67, 0.1f);
        fixture->Render(4096);
    }
    double expected = SignalRms(on.left, 2048, 4096);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(SignalRms(modulatedOn.left, 2048, 4096), expected, 0.1 * expected);
}

TEST(EngineRender, ReleasedVoicesEndAfterTheirReleaseAndRecordsAreMarked) {
    EngineFixture fixture;
    NoteRecord* note = fixture.NoteOn(60);
    fixture.RenderSeconds(0.1);
    fixture.Release(note);
    fixture.Render(64);
    EXPECT_EQ(fixture.VoiceCount(), 1u) << "the release tail still sounds";
    EXPECT_EQ(fixture.notes.size(), 1u);
    fixture.RenderSeconds(0.5);
    EXPECT_EQ(fixture.VoiceCount(), 0u);
    EXPECT_TRUE(fixture.notes.empty());
    // Silence after the tail; the feed goes idle after a quarter second without voices.
    EXPECT_LT(SignalRms(fixture.left, fixture.left.size() - 4800, fixture.left.size()), 1e-20);
    EXPECT_TRUE(fixture.feed.idle);
}

TEST(EngineRender, ManyNotesStayFiniteAndOutputIsWrittenWhole) {
    EngineFixture fixture;
    fixture.Parameter(3) = 1.0f;  // drive
    fixture.Parameter(2) = 1.0f;  // resonance
    fixture.Parameter(14) = 1.0f; // generator 2
    for (int key = 0; key < 128; key += 4) fixture.NoteOn(key);
    fixture.RenderSeconds(0.3, 333);
    for (float x : fixture.left) ASSERT_TRUE(std::isfinite(x));
    for (float x : fixture.right) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(SignalRms(fixture.left, 4800, fixture.left.size()), 0.01);
}

} // namespace

namespace {

TEST(EngineRender, ResetRequestCutsToTheVoiceLimitKeepingTheOldest) {
    EngineFixture fixture;
    std::vector<NoteRecord*> records;
    for (int i = 0; i < 10; i++) records.push_back(fixture.NoteOn(50 + i));
    fixture.Render(64);
    ASSERT_EQ(fixture.VoiceCount(), 10u);
    fixture.Parameter(40) = 3.0f; // two voices
    fixture.synth.patchChanged = 1;
    fixture.Render(64);
    EngineState* engine = fixture.Engine();
    ASSERT_EQ(engine->voiceCount, 2u);
    EXPECT_EQ(engine->voices[0].record, records[0]);
    EXPECT_EQ(engine->voices[1].record, records[1]);
    EXPECT_EQ(fixture.synth.patchChanged, 0);
    EXPECT_EQ(fixture.synth.resetRequest, 0);
    EXPECT_TRUE(fixture.feed.active);
}

TEST(EngineRender, DisplayFeedWhileTheEditorIsOpen) {
    EngineFixture fixture;
    fixture.Parameter(0) = 1.0f; // master volume full: a loud chord clips
    for (int key = 48; key < 80; key += 2) fixture.NoteOn(key);
    fixture.Render(512);
    // Closed editor: scopes and indicators stay untouched.
    for (float x : fixture.feed.scopePreLeft) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(fixture.feed.clipIndicator, 0.0f);

    fixture.feed.editorOpen = 1;
    fixture.RenderSeconds(0.1);
    int written = 0;
    for (float x : fixture.feed.scopePostLeft) written += x != 0.0f;
    EXPECT_GT(written, 100) << "a sweep covers the scope";
    EXPECT_EQ(fixture.feed.clipIndicator, 1.0f);
    EXPECT_EQ(fixture.feed.voiceCount, 16u);
    EXPECT_TRUE(fixture.feed.active);

    // Quiet again: the clip indicator decays by one per second of audio.
    fixture.Parameter(0) = 0.0f;
    fixture.RenderSeconds(0.5);
    EXPECT_NEAR(fixture.feed.clipIndicator, 0.5f, 0.02f);
}

TEST(EngineRender, ProgressMarksEntryAndExit) {
    EngineFixture fixture;
    uint32_t progress[2] = {0, 0};
    fixture.synth.progress = progress;
    fixture.Render(16);
    EXPECT_EQ(progress[1], 1548u);
}

} // namespace

namespace {

TEST(EngineRender, DraggedParameterMovesAtFiveUnitsPerSecond) {
    EngineFixture fixture;
    fixture.Parameter(1) = 1.0f; // the editor has set the cutoff to 1 ...
    fixture.feed.draggedParameter = 1;
    fixture.feed.draggedValue = 0.0f; // ... from 0 at drag start
    fixture.NoteOn(60);
    fixture.RenderSeconds(0.1, 480);
    EXPECT_NEAR(fixture.feed.draggedValue, 0.5f, 1e-3f);
    EXPECT_NEAR(fixture.synth.snapshot[kParameterFilterCutoff], 0.5f, 1e-3f) << "the engine plays the smoothed value";
    fixture.RenderSeconds(0.1, 480);
    EXPECT_NEAR(fixture.feed.draggedValue, 1.0f, 1e-5f) << "the sound follows within 0.2 s";
    fixture.RenderSeconds(0.1, 480);
    EXPECT_EQ(fixture.feed.draggedValue, 1.0f) << "without passing the target";
}

} // namespace

namespace {

// After the last note and its tails the output is exactly zero, not a
// constant far below hearing (a host's silence detection waits for zero):
// with no effect, and with each kind of effect that keeps a tail.
TEST(EngineRender, OutputReturnsToExactZeroAfterTheLastNote) {
    const float slots[] = {0.0f, 2.0f, 4.0f, 5.0f, 6.0f}; // none, EQ, flanger, pattern delay, delay line
    for (float slot : slots) {
        EngineFixture fixture;
        fixture.Parameter(186) = slot;
        fixture.Parameter(273) = 0.5f; // some delay line feedback
        NoteRecord* note = fixture.NoteOn(60, 0.8f);
        fixture.RenderSeconds(0.3);
        fixture.Release(note);
        fixture.RenderSeconds(8.0);
        EXPECT_EQ(fixture.VoiceCount(), 0u);
        size_t lastSecond = fixture.left.size() - (size_t)kRate;
        size_t nonZero = 0;
        for (size_t i = lastSecond; i < fixture.left.size(); i++)
            nonZero += fixture.left[i] != 0.0f || fixture.right[i] != 0.0f;
        EXPECT_EQ(nonZero, 0u) << "slot " << slot << ", last sample " << fixture.left.back();
        // A new note sounds again at once.
        fixture.NoteOn(64, 0.8f);
        fixture.Render(256);
        EXPECT_NE(fixture.left.back(), 0.0f) << "slot " << slot;
    }
}

} // namespace

// Every reader of a discrete value meets values outside its items (restored
// files and hosts deliver them unchanged): with every effect kind slotted
// and on and a chord held, each discrete parameter in turn takes values
// below, above and far outside its items. The output stays finite, and the
// sanitizer builds see no read outside an array.
TEST(EngineRender, DiscreteValuesOutsideTheirItemsAreReadSafely) {
    const float outside[] = {-1.0f, -4096.0f, 277.0f, 4095.0f, 1e30f, -1e30f};
    EngineFixture fixture;
    for (int enable : {kParameterTrancegateEnable, kParameterFiveBandEQEnable, kParameterBitcrusherEnable,
                       kParameterFlangerEnable, kParameterPatternDelayEnable, kParameterDelayLineEnable})
        for (int instance = 0; instance < 3; instance++) fixture.Parameter(enable + instance) = 1.0f;
    for (int p = 0; p < kParameterCount; p++) {
        if (!ParameterIsDiscrete(p)) continue;
        for (float value : outside) {
            if (fixture.VoiceCount() == 0)
                for (int key : {48, 55, 60, 64}) fixture.NoteOn(key, 0.8f);
            size_t from = fixture.left.size();
            // Trancegate, bitcrusher and pattern delay, then EQ, flanger and delay line.
            for (float first : {1.0f, 2.0f}) {
                for (uint32_t slot = 0; slot < kEffectsSlotCount; slot++)
                    fixture.Parameter(kParameterEffectSlot1 + (int)slot) = first + 2.0f * (float)slot;
                fixture.Parameter(p) = value;
                fixture.Render(96);
            }
            size_t bad = 0;
            for (size_t i = from; i < fixture.left.size(); i++)
                bad += !std::isfinite(fixture.left[i]) || !std::isfinite(fixture.right[i]);
            EXPECT_EQ(bad, 0u) << "parameter " << p << " at " << value;
        }
        fixture.Parameter(p) = ParameterTable[p].initDefault;
    }
}
