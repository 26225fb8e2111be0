// A small engine instance for the render tests: a SynthState with default
// parameters and curves, note records and events handled the way the note
// tracking and the render driver handle them, and signal measurements.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/DisplayFeed.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

struct EngineFixture {
    SynthState synth{};
    DisplayFeed feed{};
    std::vector<NoteRecord*> notes;
    std::vector<EngineEvent> events;
    std::vector<float> left, right; // everything rendered so far

    explicit EngineFixture(float sampleRate = 48000.0f) {
        DisplayFeedInitialise(&feed);
        synth.display = &feed;
        synth.sampleRate = sampleRate;
        synth.samplesPerBeat = kSamplesPerBeatDefault;
        synth.shapes = ShapeDataCreateDefault();
        for (int p = 0; p < kParameterCount; p++) synth.values[p] = synth.snapshot[p] = ParameterTable[p].initDefault;
        // The default patch's pattern delay would echo earlier notes into the
        // measurements; tests of the effects turn the slot back on.
        synth.values[kParameterEffectSlot1] = 0.0f;
    }
    ~EngineFixture() {
        EngineEffectsReset(synth.engine);
        EngineStateFree(synth.engine);
        ShapeDataFree(synth.shapes);
        for (NoteRecord* record : notes) std::free(record);
    }

    EngineState* Engine() { return synth.engine; }
    // The current values; every render copies them into the snapshot, as the
    // render driver does.
    float& Parameter(int index) { return synth.values[index]; }

    NoteRecord* NoteOn(int key, float velocity = 1.0f, int channel = 0) {
        NoteRecord* record = (NoteRecord*)std::calloc(1, sizeof(NoteRecord));
        record->key = key;
        record->channel = channel;
        record->velocity = velocity;
        record->cents = (float)(key - 60) * 100.0f;
        notes.push_back(record);
        events.push_back(EngineEvent{kEngineEventNoteOn, record});
        return record;
    }
    void Release(NoteRecord* record) {
        if (record->released) return;
        record->released = 1;
        events.push_back(EngineEvent{kEngineEventRelease, record});
    }

    // One engine call as the render driver makes it, then the reaping of ended notes.
    void Render(uint32_t frames) {
        std::memcpy(synth.snapshot, synth.values, sizeof synth.snapshot);
        synth.notes = notes.data();
        synth.noteCount = notes.size();
        synth.events = events.data();
        synth.eventCount = events.size();
        std::vector<float> output(2 * (size_t)frames + 2, 12345.0f);
        EngineRenderFlushToZero(&synth, output.data(), frames);
        events.clear();
        synth.eventCount = 0;
        for (size_t i = 0; i < notes.size();) {
            if (notes[i]->ended) {
                std::free(notes[i]);
                notes.erase(notes.begin() + i);
            } else {
                i++;
            }
        }
        for (uint32_t i = 0; i < frames; i++) {
            left.push_back(output[2 * i]);
            right.push_back(output[2 * i + 1]);
        }
    }
    void RenderSeconds(double seconds, uint32_t block = 512) {
        uint32_t total = (uint32_t)(seconds * synth.sampleRate);
        while (total) {
            uint32_t n = total < block ? total : block;
            Render(n);
            total -= n;
        }
    }
    uint64_t VoiceCount() { return synth.engine ? synth.engine->voiceCount : 0; }
};

// Root mean square of samples [from, to).
inline double SignalRms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += (double)x[i] * x[i];
    return to > from ? std::sqrt(sum / (double)(to - from)) : 0.0;
}

// Frequency from the rising zero crossings (linearly interpolated) in [from, to).
inline double SignalFrequency(const std::vector<float>& x, size_t from, size_t to, double sampleRate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            double t = (double)(i - 1) + (double)-x[i - 1] / ((double)x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            else
                crossings++;
            last = t;
        }
    }
    return crossings ? sampleRate * crossings / (last - first) : 0.0;
}

// Amplitude of the component at `hz` (Goertzel over a Hann window).
inline double SignalComponent(const std::vector<float>& x, size_t from, size_t to, double hz, double sampleRate) {
    double w = 2.0 * M_PI * hz / sampleRate;
    double re = 0, im = 0, windowSum = 0;
    size_t n = to - from;
    for (size_t i = 0; i < n; i++) {
        double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)n);
        re += window * x[from + i] * std::cos(w * (double)i);
        im -= window * x[from + i] * std::sin(w * (double)i);
        windowSum += window;
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}
