// The engine render.
//
// Map:
//   constants and small helpers
//   EngineRenderEvents       note on, release, removal; mono retargeting
//   EngineRenderBlock        one control block: voices, DC filter, effects, output
//   EngineRender             the whole render in its fixed order
//   services                 flush-to-zero entry, reset, free, state dump
//
// Modulation and effects plug in at the points marked "hook:".
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "base/Memory.h"
#include "engine/DisplayFeed.h"
#include "engine/EngineMessage.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

static uint32_t EngineVoiceLimit(const float* parameters);

namespace {

constexpr uint32_t kProgressEnter = 1363;
constexpr uint32_t kProgressLeave = 1548;
constexpr float kTailSeconds = 2.0f;
constexpr float kIdleSeconds = 0.25f;
constexpr float kDCHighPassHz = 30.0f;
constexpr float kPitchBendPerSecond = 5.0f;
constexpr float kDraggedValuePerSecond = 5.0f;
constexpr float kGlideMinimumSamples = 100.0f;
constexpr float kScopeBaseHz = 65.406395f;
constexpr float kScopePreGain = 0.3f;
// Half the spacing of floats just below full scale (2^-24, -144.5 dBFS):
// output below it is no sound a float stream can carry.
constexpr float kSilenceLevel = 5.9604645e-8f;
// A host rate outside this range would make coefficients meaningless.
constexpr float kSampleRateMinimum = 1000.0f;
constexpr float kSampleRateMaximum = 1536000.0f;

uint32_t EngineRandomNext(EngineState* engine) {
    engine->seed = engine->seed * 1103515245u + 12345u;
    return engine->seed;
}

float EngineRandomUnit(EngineState* engine) { return (float)(EngineRandomNext(engine) % 65536u) / 65536.0f; }

bool EngineMono(const float* parameters) { return parameters[kParameterMasterMono] >= 0.5f; }

// The "whole semitones" snap of the coarse pitches for one render.
float EngineSnapSemitones(float v) { return ParameterStep(v, kParameterCoarsePitchSteps) / 72.0f; }

void EngineVoiceRemove(EngineState* engine, uint64_t index) {
    ModulationEnvelopeLanesRemove(&engine->envelopeLanes, (uint32_t)index, (uint32_t)engine->voiceCount);
    for (uint64_t i = index; i + 1 < engine->voiceCount; i++) {
        engine->voices[i] = engine->voices[i + 1];
        engine->voiceLane[i] = engine->voiceLane[i + 1];
    }
    engine->voiceCount -= 1;
}

float EngineMoveTowards(float value, float target, float step) {
    if (value < target) return value + step < target ? value + step : target;
    if (value > target) return value - step > target ? value - step : target;
    return value;
}

// Zeroes floats with whole-vector stores. A block's buffers are short: the
// compiler's memset of them is a string instruction whose start costs more
// than the few stores it makes. Written out for a count known here, so that
// the compiler neither calls a function nor makes the stores a memset again.
typedef float EngineQuad __attribute__((vector_size(16)));

template <uint32_t kCount>
[[gnu::always_inline]] static inline void EngineClearFloats(float* p) {
    static_assert(kCount % 4 == 0, "whole vectors");
    const EngineQuad zero = {};
    [&]<uint32_t... k>(std::integer_sequence<uint32_t, k...>) {
        (std::memcpy(p + 4 * k, &zero, sizeof zero), ...);
    }(std::make_integer_sequence<uint32_t, kCount / 4>{});
}

// The same for any count (a silent block's output), with no call to memset
// made of the loop.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) static void EngineClearFloats(float* p, uint32_t count) {
    const EngineQuad zero = {};
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(p + i, &zero, sizeof zero);
    for (; i < count; i++) p[i] = 0.0f;
}

struct RenderContext {
    SynthState* synth;
    EngineState* engine;
    DisplayFeed* feed;
    float* snapshot;
    float sampleRate;
    bool editorOpen;
    int64_t draggedParameter; // -1 for none
    ModulationContext modulation;
    VoiceBlockShared shared;
    VoiceKernelFunction kernel;
    float baseOctaves;
};

// ---------------------------------------------------------------------------
// Events

void EngineNoteOn(RenderContext* context, NoteRecord* record) {
    EngineState* engine = context->engine;
    const float* snapshot = context->snapshot;
    bool othersHeld = engine->heldNotes > 0;
    engine->heldNotes += 1;
    if (EngineMono(snapshot) && othersHeld) return;

    if (engine->voiceCount >= EngineVoiceLimit(snapshot)) {
        EngineVoiceRemove(engine, 0);
        context->feed->stealFlash = 1.0f;
    }
    // Carry the LFO phases of the oldest voice still held (or the display copy).
    const ModulatorState* carry = &engine->displayModulators;
    for (uint64_t i = 0; i < engine->voiceCount; i++) {
        if (!engine->voices[i].released) {
            carry = &engine->voices[i].modulators;
            break;
        }
    }
    ModulatorState carried = *carry;

    EngineVoice* voice = &engine->voices[engine->voiceCount++];
    std::memset(voice, 0, sizeof *voice);
    engine->voiceLane[engine->voiceCount - 1] = kVoiceLaneNone;
    voice->record = record;
    voice->velocity = record->velocity;
    for (float& random : voice->modulators.perNoteRandom) random = EngineRandomUnit(engine);
    uint32_t draw = EngineRandomNext(engine);
    voice->detune = (float)(draw % 65536u) / 16384.0f - 2.0f;
    voice->noiseState = draw;
    voice->modulators.noiseState = draw;
    float increment = kScopeBaseHz * std::exp2(record->cents / 1200.0f) / context->sampleRate;
    voice->scopeIncrement = increment;
    engine->scopeIncrement = increment;

    // hook: modulation starts with the voice.
    EngineModulatorsStart(&voice->modulators, snapshot, !othersHeld, &carried);
    ModulationEnvelopeLanesStore(&engine->envelopeLanes, (uint32_t)(engine->voiceCount - 1), &voice->modulators);

    for (uint32_t n = 0; n < 2; n++)
        voice->phase[n] = snapshot[kParameterGenerator1Retrigger + n] < 0.5f ? EngineRandomUnit(engine) : 0.0f;

    // A fresh note starts from its own (tuned) pitch unless every note glides.
    float notePitch = record->cents + record->tuningOffset;
    voice->glideStart = (snapshot[kParameterAlwaysGlide] <= 0.5f && !othersHeld) ? notePitch : engine->lastGlidePitch;
    engine->lastGlidePitch = voice->glideStart;
}

// Mono: the single voice follows the newest note still held.
void EngineMonoRetarget(RenderContext* context) {
    EngineState* engine = context->engine;
    SynthState* synth = context->synth;
    if (engine->voiceCount == 0) return;
    NoteRecord* newest = nullptr;
    for (uint64_t i = synth->noteCount; i > 0; i--) {
        NoteRecord* record = synth->notes[i - 1];
        if (record && !record->released) {
            newest = record;
            break;
        }
    }
    EngineVoice* voice = &engine->voices[0];
    if (!newest || voice->record == newest) return;
    voice->record = newest;
    voice->velocity = newest->velocity;
    voice->glideStart = engine->lastGlidePitch;
    voice->glideElapsed = 0.0f;
    if (context->snapshot[kParameterLegato] < 0.5f) {
        // hook: modulation restarts on a mono retarget (LFOs of non-poly mode keep their phase).
        ModulatorState previous = voice->modulators;
        EngineModulatorsStart(&voice->modulators, context->snapshot, false, &previous);
        ModulationEnvelopeLanesStore(&engine->envelopeLanes, 0, &voice->modulators);
    }
}

void EngineRenderEvents(RenderContext* context) {
    SynthState* synth = context->synth;
    EngineState* engine = context->engine;
    bool mono = EngineMono(context->snapshot);
    for (uint64_t e = 0; e < synth->eventCount; e++) {
        const EngineEvent& event = synth->events[e];
        NoteRecord* record = event.record;
        if (!record) continue;
        int64_t heldBefore = engine->heldNotes;
        uint64_t kind = event.kind & 0xFF;
        if (kind == kEngineEventNoteOn) {
            EngineNoteOn(context, record);
        } else if (kind == kEngineEventRelease) {
            engine->heldNotes -= 1;
            if (!mono)
                for (uint64_t i = 0; i < engine->voiceCount; i++)
                    if (engine->voices[i].record == record) engine->voices[i].released = 1;
        } else if (kind == kEngineEventRemove) {
            bool wasReleased = ((event.kind >> 8) & 0xFF) != 0;
            if (!wasReleased) engine->heldNotes -= 1;
            for (uint64_t i = engine->voiceCount; i > 0; i--)
                if (engine->voices[i - 1].record == record) EngineVoiceRemove(engine, i - 1);
        } else {
            continue;
        }
        if (mono) {
            if (engine->heldNotes != heldBefore && engine->heldNotes > 0) EngineMonoRetarget(context);
            if (kind == kEngineEventRelease)
                for (uint64_t i = 0; i < engine->voiceCount; i++)
                    if (engine->voices[i].record == record) engine->voices[i].released = 1;
        }
    }
}

// ---------------------------------------------------------------------------
// One control block

// Glide time in seconds of a Portamento Time value.
float EngineGlideSeconds(float v) {
    if (v >= 0.6f) {
        float v3 = v * v * v;
        return 5.0f * v3 * v3;
    }
    return v * 0.3887999845504767f;
}

void EngineScopeWrite(float* scopeLeft, float* scopeRight, float* phase, float increment, const float* left,
                      const float* right, uint32_t count, float gain) {
    float p = *phase;
    for (uint32_t i = 0; i < count; i++) {
        int32_t index = (int32_t)(p * 127.0f);
        if (index < 0) index = 0;
        if (index > kDisplayScopeLength - 1) index = kDisplayScopeLength - 1;
        // The editor draws the scopes while the render writes them.
        std::atomic_ref<float>(scopeLeft[index]).store(left[i] * gain, std::memory_order_relaxed);
        std::atomic_ref<float>(scopeRight[index]).store(right[i] * gain, std::memory_order_relaxed);
        p += increment;
        if (p >= 1.0f) p -= std::floor(p);
    }
    *phase = p;
}

// With every voice ended, the effects' tails and the DC filter settle towards
// zero without reaching it (flush-to-zero freezes a one-pole state whose step
// underflows, at about 1e-36). Once a block lies below the float resolution
// of the output it is written as exact zeros, so a host's silence detection
// and the effects after the instrument see silence.
void EngineSilenceBelowResolution(EngineState* engine, float* output, uint32_t len) {
    // A NaN is no sound here (as fmax would pass it over); the flags of whole
    // vectors of samples fold into one.
    uint32_t sounding = 0;
    for (uint32_t i = 0; i < 2 * len; i++) sounding |= std::fabs(output[i]) >= kSilenceLevel;
    if (sounding) return;
    if (len == kVoiceControlBlockLength)
        EngineClearFloats<2 * kVoiceControlBlockLength>(output);
    else
        EngineClearFloats(output, 2 * len);
    for (float& state : engine->dcState)
        if (std::fabs(state) < kSilenceLevel) state = 0.0f;
}

// 30 Hz DC high-pass of the block's sums, left and right in the lanes of
// one vector: each step waits on the one before, and one chain does both.
void EngineDCFilter(EngineState* engine, uint32_t len) {
    typedef float Lanes __attribute__((vector_size(16)));
    const Lanes G = {engine->dcCoefficient, engine->dcCoefficient, 0.0f, 0.0f};
    Lanes s = {engine->dcState[0], engine->dcState[1], 0.0f, 0.0f};
    for (uint32_t i = 0; i < len; i++) {
        Lanes x = {engine->blockLeft[i], engine->blockRight[i], 0.0f, 0.0f};
        Lanes v = (x - s) * G;
        Lanes low = v + s;
        s = low + v;
        Lanes high = x - low;
        engine->blockLeft[i] = high[0];
        engine->blockRight[i] = high[1];
    }
    engine->dcState[0] = s[0];
    engine->dcState[1] = s[1];
}

void EngineRenderBlock(RenderContext* context, float* output, uint32_t len, bool blockCompletes) {
    SynthState* synth = context->synth;
    EngineState* engine = context->engine;
    DisplayFeed* feed = context->feed;
    float* snapshot = context->snapshot;
    const float* baseValues = engine->baseValues;
    float sampleRate = context->sampleRate;
    int64_t dragged = context->draggedParameter;

    // 1. Clear the sums; the display modulators follow the newest voice.
    EngineClearFloats<kVoiceControlBlockLength>(engine->blockLeft);
    EngineClearFloats<kVoiceControlBlockLength>(engine->blockRight);
    uint64_t voiceCount = engine->voiceCount;
    // A voice or two keep their envelopes in their own state and step them
    // there; more move into the lanes. Note-on, retarget and removal keep
    // both places in step, so only a change of side moves them.
    bool inLanes = voiceCount >= kModulationEnvelopeLanesMinimum;
    if (inLanes != engine->envelopesInLanes) {
        for (uint64_t v = 0; v < voiceCount; v++) {
            if (inLanes)
                ModulationEnvelopeLanesStore(&engine->envelopeLanes, (uint32_t)v, &engine->voices[v].modulators);
            else
                ModulationEnvelopeLanesLoad(&engine->envelopeLanes, (uint32_t)v, &engine->voices[v].modulators);
        }
        engine->envelopesInLanes = inLanes;
    }
    // With the editor closed and nothing dragged, the display modulators of a
    // held newest voice come out of its update as the voice's own do: the
    // voice loop hands them over and leaves that voice's sums in the snapshot
    // for the effects, instead of a second update of a copy.
    bool displayFromVoice =
        voiceCount && !context->editorOpen && dragged < 0 && !engine->voices[voiceCount - 1].released;
    if (voiceCount && !displayFromVoice) {
        engine->displayModulators = engine->voices[voiceCount - 1].modulators;
        if (inLanes)
            ModulationEnvelopeLanesLoad(&engine->envelopeLanes, (uint32_t)(voiceCount - 1),
                                        &engine->displayModulators);
    }

    // 2. Pitch bend smoothing and range.
    synth->pitchBend =
        EngineMoveTowards(synth->pitchBend, synth->pitchBendTarget, (float)len * kPitchBendPerSecond / sampleRate);
    float rangeValue =
        synth->pitchBend >= 0.0f ? snapshot[kParameterPitchBendUpRange] : snapshot[kParameterPitchBendDownRange];
    float bend = (ParameterStep(rangeValue, kParameterBendRangeSteps) + 1.0f) * 100.0f * synth->pitchBend;

    // 3. Voices: modulation, glide and coefficients per voice, then the kernel for all.
    // A voice's modulators skip values nobody reads; the display copy below
    // works out whatever it needs.
    ModulationContext voiceModulation = context->modulation;
    voiceModulation.skipUnread = true;
    ModulationBlock modulationBlock; // what every voice's update shares
    ModulationBlockPrepare(&modulationBlock, &voiceModulation, len, voiceCount > 1 ? snapshot : nullptr);
    // The envelopes of all voices first, a lane group at a time.
    float envelopesBefore[kModulationEnvelopeCount][kModulationVoiceSlots];
    if (inLanes) {
        uint32_t releasedBits = 0;
        const ModulatorState* modulatorStates[kVoiceMaximum];
        for (uint64_t v = 0; v < voiceCount; v++) {
            releasedBits |= (engine->voices[v].released ? 1u : 0u) << v;
            modulatorStates[v] = &engine->voices[v].modulators;
        }
        ModulationEnvelopeLanesUpdate(&engine->envelopeLanes, (uint32_t)voiceCount, &modulationBlock, releasedBits,
                                      modulatorStates, envelopesBefore);
    }
    uint8_t lanes[kVoiceMaximum]; // each voice's lane
    // Lane inputs no assignment modulates, worked out once and written across
    // the lanes for all voices.
    VoicePrepareBlock prepareBlock;
    const VoicePrepareBlock* sharedSettings = voiceCount > 1 ? &prepareBlock : nullptr;
    if (sharedSettings) {
        VoicePrepareBlockOf(&prepareBlock, snapshot, context->baseOctaves, sampleRate,
                            engine->assignments.groupDestination, engine->assignments.groupCount, dragged);
        VoicePrepareBlockFill(&engine->lanes, &prepareBlock, (uint32_t)voiceCount);
    }
    // The glide and amplitude settings of the block, for every voice unless
    // an assignment modulates them.
    uint32_t perVoice = sharedSettings ? prepareBlock.perVoice : ~0u;
    float glideSeconds = EngineGlideSeconds(snapshot[kParameterPortamentoTime]);
    bool glideByRate = snapshot[kParameterPortamentoRate] > 0.5f;
    VoiceAmplitudeSettings amplitudeShared = VoiceAmplitudeSettingsOf(snapshot);
    VoicePrepareInput prepare = {sampleRate, context->baseOctaves, 0.0f, {}, sharedSettings};
    uint32_t audibleCount = 0, silentLane = (uint32_t)voiceCount;
    for (uint64_t v = 0; v < voiceCount; v++) {
        EngineVoice* voice = &engine->voices[v];
        const NoteRecord* record = voice->record;
        voice->releasedSilent = voice->released;
        voice->pitch = bend + record->cents + record->tuningOffset;
        voice->velocity = record->velocity;
        if (dragged >= 0) snapshot[dragged] = feed->draggedValue;

        // hook: the voice's modulators advance and apply the assignments to the snapshot.
        ModulationVoiceInput input = {voice->pitch, voice->glideOffset, voice->velocity, record->polyPressure};
        float envelopeStart, envelopeEnd;
        if (inLanes) {
            envelopeStart =
                EngineModulatorsUpdateLane(&voice->modulators, &modulationBlock, &input, voice->released != 0,
                                           snapshot, blockCompletes, &engine->envelopeLanes, (uint32_t)v,
                                           envelopesBefore);
            envelopeEnd = engine->envelopeLanes.value[0][v];
        } else {
            envelopeStart = EngineModulatorsUpdateBlock(&voice->modulators, &modulationBlock, &input,
                                                        voice->released != 0, snapshot, blockCompletes);
            envelopeEnd = voice->modulators.envelopes[0].value;
        }
        voice->amplitudeEnvelope = envelopeEnd;
        bool displayVoice = displayFromVoice && v + 1 == voiceCount;
        if (v + 1 == voiceCount) engine->displayInput = input;
        if (displayVoice) {
            engine->displayModulators = voice->modulators;
            if (inLanes) ModulationEnvelopeLanesLoad(&engine->envelopeLanes, (uint32_t)v, &engine->displayModulators);
        }

        // Glide from glideStart to the voice's pitch.
        if (perVoice & kVoicePrepareGlide) {
            glideSeconds = EngineGlideSeconds(snapshot[kParameterPortamentoTime]);
            glideByRate = snapshot[kParameterPortamentoRate] > 0.5f;
        }
        float duration = glideSeconds * sampleRate;
        if (glideByRate) duration *= 0.000833f * std::fabs(voice->glideStart - voice->pitch);
        voice->glideOffset = (duration >= kGlideMinimumSamples && voice->glideElapsed < duration)
                                 ? (voice->glideStart - voice->pitch) * (1.0f - voice->glideElapsed / duration)
                                 : 0.0f;
        voice->glideElapsed += (float)len;
        float currentPitch = voice->pitch + voice->glideOffset;
        if (v + 1 == voiceCount) engine->lastGlidePitch = currentPitch;

        // Voices that sound take the lanes from the front in voice order (the
        // kernel sums those); silent ones fill in from the back.
        VoiceAmplitudeSettings amplitudeSettings = amplitudeShared;
        if (perVoice & kVoicePrepareAmplitude)
            amplitudeSettings = VoiceAmplitudeSettingsOf(snapshot);
        else if (perVoice & kVoicePrepareDrive)
            amplitudeSettings.postGain = VoiceAmplitudePostGain(snapshot);
        float amplitude = VoiceAmplitudeGainOf(&amplitudeSettings, voice->velocity);
        VoiceAmplitudeRamp ramp = VoiceAmplitudeRampOf(amplitude, &amplitudeSettings, envelopeStart, envelopeEnd, len);
        uint32_t lane = VoiceAmplitudeRampSilent(ramp) ? --silentLane : audibleCount++;
        lanes[v] = (uint8_t)lane;
        prepare.currentPitch = currentPitch;
        prepare.ramp = ramp;
        VoicePrepareLaneInputs(&engine->lanes, lane, voice, snapshot, &prepare);
        if (amplitude * envelopeStart > 0.0f) voice->releasedSilent = 0;

        // hook: put back what the assignments changed for this voice.
        if (!displayVoice) EngineModulationRestore(&engine->assignments, baseValues, snapshot);
        if (dragged >= 0) snapshot[dragged] = feed->draggedValue;
    }
    if (voiceCount) {
        VoiceLanesTake(&engine->lanes, engine->voiceLane, lanes, engine->voices, (uint32_t)voiceCount);
        VoiceLanesSilence(&engine->lanes, (uint32_t)voiceCount, VoiceLanesPadded((uint32_t)voiceCount));
        context->kernel(&engine->lanes, &context->shared, (uint32_t)voiceCount, audibleCount, len, engine->blockLeft,
                        engine->blockRight);
    }

    // 4. 30 Hz DC high-pass of the sums. With no voice and its state at
    // zero the sums stay +0.0 and the state becomes +0.0.
    if (voiceCount == 0 && engine->dcState[0] == 0.0f && engine->dcState[1] == 0.0f) {
        engine->dcState[0] = engine->dcState[1] = 0.0f;
    } else {
        EngineDCFilter(engine, len);
    }

    // 5. Oscilloscope before the effects.
    if (context->editorOpen)
        EngineScopeWrite(feed->scopePreLeft, feed->scopePreRight, &engine->scopePhasePre, engine->scopeIncrement,
                         engine->blockLeft, engine->blockRight, len, kScopePreGain);

    // 6. The dragged value moves on; the display modulators modulate the effects.
    if (dragged >= 0) {
        feed->draggedValue = EngineMoveTowards(feed->draggedValue, baseValues[dragged],
                                               (float)len * kDraggedValuePerSecond / sampleRate);
        snapshot[dragged] = feed->draggedValue;
    }
    // hook: the newest voice's modulators run on for the effects and the display.
    // With the editor closed nobody looks at their values, so the copy skips
    // those nobody reads as a voice does; the first update with the editor
    // open works them all out again.
    if (!displayFromVoice) {
        ModulationContext displayModulation = context->modulation;
        displayModulation.skipUnread = !context->editorOpen;
        EngineModulatorsUpdate(&engine->displayModulators, &displayModulation, &engine->displayInput, false, len,
                               snapshot, blockCompletes);
    }
    if (context->editorOpen && feed->active) EngineModulationDisplayAmounts(feed, snapshot, baseValues);

    // 7. hook: effect slots on the summed block.
    if (snapshot[kParameterBypassFX] < 0.5f) {
        EffectsContext effects = {snapshot, synth->shapes, sampleRate, (double)synth->samplesPerBeat,
                                  engine->transportA};
        if (EngineEffectsProcess(&engine->effects, &effects, engine->blockLeft, engine->blockRight, len))
            std::atomic_ref<uint8_t>(feed->idle).store(0, std::memory_order_relaxed);
    }

    // 8. Timeline.
    engine->transportA += len;
    engine->transportB += len;

    // 9. Restore the snapshot, keeping the dragged value in it.
    if (context->editorOpen)
        std::memcpy(snapshot, baseValues, sizeof engine->baseValues);
    else
        EngineModulationRestore(&engine->assignments, baseValues, snapshot);
    if (dragged >= 0) snapshot[dragged] = feed->draggedValue;

    // 10. Master volume and output.
    float volume = snapshot[kParameterMasterVolume];
    float gain = volume * volume * volume;
    if (context->editorOpen)
        EngineScopeWrite(feed->scopePostLeft, feed->scopePostRight, &engine->scopePhasePost, engine->scopeIncrement,
                         engine->blockLeft, engine->blockRight, len, gain);
    for (uint32_t i = 0; i < len; i++) {
        output[2 * i] = engine->blockLeft[i] * gain;
        output[2 * i + 1] = engine->blockRight[i] * gain;
    }
    // Only the editor shows clipping.
    bool clipped = false;
    if (context->editorOpen)
        for (uint32_t i = 0; i < 2 * len; i++) clipped |= !(output[i] >= -1.0f && output[i] <= 1.0f);
    // A voice released and silent since this block began plays nothing more
    // (the render's end removes it): it does not hold the tail open.
    bool voicesEnded = true;
    for (uint64_t v = 0; v < voiceCount; v++) voicesEnded &= engine->voices[v].releasedSilent != 0;
    if (voicesEnded) EngineSilenceBelowResolution(engine, output, len);

    // 11. Indicators.
    if (context->editorOpen) {
        float decay = (float)len / sampleRate;
        if (clipped)
            feed->clipIndicator = 1.0f;
        else if (feed->clipIndicator > 0.0f)
            feed->clipIndicator = std::fmax(0.0f, feed->clipIndicator - decay);
        if (feed->stealFlash > 0.0f) feed->stealFlash = std::fmax(0.0f, feed->stealFlash - decay);
    }
}

} // namespace

// The voice limit that Master Mono and Maximum Polyphonic Voices give.
static uint32_t EngineVoiceLimit(const float* parameters) {
    if (parameters[kParameterMasterMono] > 0.5f) return 1;
    float requested = parameters[kParameterMaximumPolyphonicVoices] - 1.0f;
    if (!(requested >= 2.0f && requested < (float)kVoiceMaximum + 1.0f)) return kVoiceMaximum;
    return (uint32_t)requested;
}

// ---------------------------------------------------------------------------
// The render

// The rate the engine works at: a host rate outside the range would make
// coefficients meaningless.
static float EngineSampleRate(float sampleRate) {
    if (!(sampleRate >= kSampleRateMinimum)) return kSampleRateMinimum;
    return sampleRate > kSampleRateMaximum ? kSampleRateMaximum : sampleRate;
}

// The working state and the effect pool for the rate; false when memory is
// exhausted. Allocates only what is missing or sized for another rate.
static bool EngineStateReady(SynthState* synth, float sampleRate) {
    EngineState* engine = synth->engine;
    if (!engine) {
        engine = new (std::nothrow) EngineState();
        if (!engine) return false;
        engine->seed = kEngineSeedStart;
        synth->engine = engine;
    }
    if (engine->effectsSampleRate != sampleRate) {
        // hook: the effect buffers are sized for the sample rate.
        EngineEffectsInitialise(&engine->effects, sampleRate);
        engine->effectsSampleRate = sampleRate;
    }
    return true;
}

bool EnginePrepare(SynthState* synth, float sampleRate) {
    if (!EngineStateReady(synth, EngineSampleRate(sampleRate))) return false;
    MemoryTouchPages(synth->engine, sizeof *synth->engine);
    EngineEffectsTouchMemory(&synth->engine->effects);
    // The render's own code and the C and math libraries' it calls: their
    // pages are mapped at the first call otherwise, which may be in a render.
    static const void* const code[] = {
        reinterpret_cast<const void*>(&EngineRender),
        reinterpret_cast<const void*>(static_cast<float (*)(float)>(&tanf)),
        reinterpret_cast<const void*>(static_cast<void* (*)(void*, int, size_t)>(&memset)),
    };
    MemoryTouchCode(code, sizeof code / sizeof code[0]);
    return true;
}

void EngineRender(SynthState* synth, float* output, uint32_t frames) {
    if (synth->progress) synth->progress[1] = kProgressEnter;

    float sampleRate = EngineSampleRate(synth->sampleRate);

    // 2. The working state, made by the first render unless EnginePrepare made it.
    if (!EngineStateReady(synth, sampleRate)) {
        std::memset(output, 0, sizeof(float) * 2 * frames);
        return;
    }
    EngineState* engine = synth->engine;

    DisplayFeed* feed = synth->display;
    if (!feed) {
        // Without an editor block the feed still needs somewhere to go.
        feed = &engine->scratchFeed;
        std::memset(feed, 0, sizeof *feed);
        feed->draggedParameter = kDisplayNoDraggedParameter;
    }
    float* snapshot = synth->snapshot;

    RenderContext context = {};
    context.synth = synth;
    context.engine = engine;
    context.feed = feed;
    context.snapshot = snapshot;
    context.sampleRate = sampleRate;
    context.editorOpen = std::atomic_ref<uint8_t>(feed->editorOpen).load(std::memory_order_relaxed) != 0;
    int64_t dragged = std::atomic_ref<int64_t>(feed->draggedParameter).load(std::memory_order_relaxed);
    context.draggedParameter = (dragged >= 0 && dragged < (int64_t)kEngineParameterCount) ? dragged : -1;

    // 3. Reset request, taken whole: a writer may set patchChanged at any time.
    bool reset = std::atomic_ref<uint8_t>(synth->resetRequest).exchange(0, std::memory_order_acq_rel) != 0;
    reset |= std::atomic_ref<uint8_t>(synth->patchChanged).exchange(0, std::memory_order_acq_rel) != 0;
    if (reset) {
        EngineEffectsReset(&engine->effects); // hook: effects reset
        std::atomic_ref<uint8_t>(feed->active).store(1, std::memory_order_relaxed);
        engine->tailSamples = kTailSeconds * sampleRate;
        uint32_t limit = EngineVoiceLimit(snapshot);
        if (engine->voiceCount > limit) engine->voiceCount = limit;
    }

    // 4. Host timeline.
    if (synth->transportPlaying) engine->transportA = engine->transportB = synth->transportSample;

    // 5. Generator curve tables follow their curves.
    ShapeTablesRefresh(engine->curveTables, synth->shapes);

    // 6. Note events.
    EngineRenderEvents(&context);

    // 7. Voice count, tail and activity.
    std::atomic_ref<uint32_t>(feed->voiceCount).store((uint32_t)engine->voiceCount, std::memory_order_relaxed);
    if (engine->voiceCount) engine->tailSamples = kTailSeconds * sampleRate;
    engine->tailSamples = std::fmax(0.0f, engine->tailSamples - (float)frames);
    // The editor reads the flags while the render runs.
    std::atomic_ref<uint8_t>(feed->active).store(engine->tailSamples > 0.0f, std::memory_order_relaxed);

    // The control blocks write every output sample.
    if (frames > 0) {
        // a. Silence tracking.
        if (engine->voiceCount) engine->silentSamples = 0.0f;
        std::atomic_ref<uint8_t>(feed->idle)
            .store(engine->voiceCount == 0 && engine->silentSamples >= sampleRate * kIdleSeconds,
                   std::memory_order_relaxed);

        // b. Coarse pitches in whole semitones for this render.
        float kept[3] = {snapshot[kParameterGenerator1CoarsePitch], snapshot[kParameterGenerator2CoarsePitch],
                         snapshot[kParameterMasterCoarsePitch]};
        snapshot[kParameterGenerator1CoarsePitch] = EngineSnapSemitones(kept[0]);
        snapshot[kParameterGenerator2CoarsePitch] = EngineSnapSemitones(kept[1]);
        snapshot[kParameterMasterCoarsePitch] = EngineSnapSemitones(kept[2]);

        // c. hook: the assignments and sources of this render.
        std::memcpy(engine->baseValues, snapshot, sizeof engine->baseValues);
        ModulationAssignmentsPrepare(&engine->assignments, snapshot, (int32_t)context.draggedParameter);
        context.modulation.assignments = &engine->assignments;
        context.modulation.shapes = synth->shapes;
        context.modulation.sampleRate = sampleRate;
        context.modulation.samplesPerBeat = synth->samplesPerBeat;
        context.modulation.modWheel = synth->modWheel;
        context.modulation.channelPressure = synth->channelPressure;
        context.modulation.heldNotes = engine->heldNotes;
        // hook: a dragged modulator setting moves every block; the block fetch follows it.
        context.modulation.movingParameter = (int32_t)context.draggedParameter;
        engine->dcCoefficient = [&] {
            float g = std::tan(3.14159265f * std::fmin(kDCHighPassHz / sampleRate, 0.48f));
            return g / (1.0f + g);
        }();

        float mode = snapshot[kParameterFilterMode];
        context.shared.filterMode = (mode >= 1.0f && mode < 5.0f) ? (int32_t)mode - 1 : VoiceFilterSilent;
        for (uint32_t n = 0; n < 2; n++) {
            context.shared.generatorEnabled[n] = snapshot[kParameterGenerator1Enable + n] >= 0.5f;
            for (uint32_t stage = 0; stage < 3; stage++)
                context.shared.curves[n][stage] = &engine->curveTables[3 * n + 2 - stage];
        }
        context.kernel = VoiceKernelSelect();
        context.baseOctaves = VoiceBaseOctaves(sampleRate);

        // d. Control blocks on the continuous 32-sample grid.
        uint32_t position = 0;
        while (position < frames) {
            uint32_t filled = engine->lastBlockLength % kVoiceControlBlockLength;
            uint32_t len = kVoiceControlBlockLength - filled;
            if (len > frames - position) len = frames - position;
            engine->lastBlockLength = filled + len;
            bool blockCompletes = engine->lastBlockLength == kVoiceControlBlockLength;
            EngineRenderBlock(&context, output + 2 * (size_t)position, len, blockCompletes);
            position += len;
        }

        // e, f.
        if (!engine->voiceCount) engine->silentSamples += (float)frames;
        snapshot[kParameterGenerator1CoarsePitch] = kept[0];
        snapshot[kParameterGenerator2CoarsePitch] = kept[1];
        snapshot[kParameterMasterCoarsePitch] = kept[2];

        // g. hook: modulation history for the editor.
        if (context.editorOpen && feed->active)
            EngineModulationDisplayHistory(feed, &engine->displayModulators, &engine->assignments, sampleRate, frames);
    }

    // 9. Ended notes: released and held by no voice.
    for (uint64_t i = 0; i < synth->noteCount; i++)
        if (synth->notes[i]) synth->notes[i]->ended = synth->notes[i]->released;
    for (uint64_t v = engine->voiceCount; v > 0; v--)
        if (engine->voices[v - 1].releasedSilent) EngineVoiceRemove(engine, v - 1);
    for (uint64_t v = 0; v < engine->voiceCount; v++) engine->voices[v].record->ended = 0;

    // 10. hook: indicators of the display modulators.
    EngineModulationDisplayIndicators(feed, &engine->displayModulators);

    if (synth->progress) synth->progress[1] = kProgressLeave;
}

// ---------------------------------------------------------------------------
// Services

void EngineRequestReset(SynthState* synth) {
    std::atomic_ref<uint8_t>(synth->patchChanged).store(1, std::memory_order_release);
}

void EngineTakeResetRequest(SynthState* synth) {
    uint8_t changed = std::atomic_ref<uint8_t>(synth->patchChanged).exchange(0, std::memory_order_acq_rel);
    std::atomic_ref<uint8_t>(synth->resetRequest).fetch_or(changed, std::memory_order_acq_rel);
}

void EngineRenderFlushToZero(SynthState* synth, float* output, uint32_t frames) {
    uint64_t previous = FloatModeEnterFlushToZero();
    EngineRender(synth, output, frames);
    FloatModeRestore(previous);
}

void EngineEffectsReset(EngineState* engine) {
    if (engine) EngineEffectsReset(&engine->effects);
}

void EngineStateFree(EngineState* engine) {
    if (!engine) return;
    EngineEffectsShutdown(&engine->effects);
    delete engine;
}

bool EngineStateWrite(EngineState* engine, const StreamRecord* record) {
    VoiceLanesStoreVoices(&engine->lanes, engine->voiceLane, engine->voices, (uint32_t)engine->voiceCount);
    return StreamWrite(record, engine, sizeof *engine);
}
