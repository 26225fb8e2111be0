// Plays a loaded patch the way the render driver does, straight through the
// engine: a chord held, then released into the patch's tail.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/EngineRender.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"

constexpr float kFactoryRenderRate = 48000.0f;
constexpr float kFactoryVelocity = 100.0f / 127.0f;
constexpr uint32_t kFactoryRenderBlock = 256;

struct FactoryRendering {
    std::vector<float> left, right;
    size_t releaseFrame = 0; // first frame after the notes were released
};

// One note of a phrase: its key and when it starts and ends, in seconds.
struct FactoryNote {
    int key;
    double onSeconds, offSeconds;
};

// Renders the notes for totalSeconds, each starting and ending on its own
// frame (the engine runs in pieces between the events, as the render driver
// does). The instance's current values become the render snapshot first.
inline FactoryRendering FactoryRenderNotes(MyPlugin* plugin, const std::vector<FactoryNote>& phrase,
                                           double totalSeconds) {
    SynthState* synth = &plugin->synth;
    memcpy(synth->snapshot, synth->values, sizeof synth->snapshot);
    synth->sampleRate = kFactoryRenderRate;
    synth->samplesPerBeat = kFactoryRenderRate / 2; // 120 beats per minute
    synth->transportPlaying = 1;
    struct Change {
        uint64_t frame;
        size_t note;
        bool on;
    };
    std::vector<Change> changes;
    for (size_t n = 0; n < phrase.size(); n++) {
        changes.push_back({(uint64_t)(phrase[n].onSeconds * kFactoryRenderRate), n, true});
        changes.push_back({(uint64_t)(phrase[n].offSeconds * kFactoryRenderRate), n, false});
    }
    // In time order; at one frame a note starts before another ends, so that
    // notes written end to end play legato.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.on > b.on;
    });
    std::vector<NoteRecord*> notes, records(phrase.size(), nullptr);
    std::vector<EngineEvent> events;
    FactoryRendering out;
    uint64_t total = (uint64_t)(totalSeconds * kFactoryRenderRate);
    std::vector<float> block(2 * kFactoryRenderBlock);
    size_t next = 0;
    for (uint64_t frame = 0; frame < total;) {
        for (; next < changes.size() && changes[next].frame <= frame; next++) {
            const Change& c = changes[next];
            if (c.on) {
                NoteRecord* record = (NoteRecord*)calloc(1, sizeof(NoteRecord));
                record->key = (uint64_t)phrase[c.note].key;
                record->velocity = kFactoryVelocity;
                record->cents = (float)(phrase[c.note].key - 60) * 100.0f;
                records[c.note] = record;
                notes.push_back(record);
                events.push_back(EngineEvent{kEngineEventNoteOn, record});
            } else if (records[c.note] && !records[c.note]->released) {
                records[c.note]->released = 1;
                events.push_back(EngineEvent{kEngineEventRelease, records[c.note]});
            }
        }
        uint64_t end = next < changes.size() && changes[next].frame < total ? changes[next].frame : total;
        uint32_t frames = (uint32_t)std::min<uint64_t>(kFactoryRenderBlock, end - frame);
        synth->notes = notes.data();
        synth->noteCount = notes.size();
        synth->events = events.data();
        synth->eventCount = events.size();
        synth->transportSample = (double)frame;
        EngineRenderFlushToZero(synth, block.data(), frames);
        events.clear();
        // The instance owns the events array it frees at teardown; ours is lent.
        synth->events = nullptr;
        synth->eventCount = 0;
        for (size_t i = 0; i < notes.size();) {
            if (notes[i]->ended) {
                for (NoteRecord*& record : records)
                    if (record == notes[i]) record = nullptr;
                free(notes[i]);
                notes.erase(notes.begin() + (ptrdiff_t)i);
            } else {
                i++;
            }
        }
        for (uint32_t i = 0; i < frames; i++) {
            out.left.push_back(block[2 * i]);
            out.right.push_back(block[2 * i + 1]);
        }
        frame += frames;
    }
    // Notes still sounding leave the engine before their records go, so the
    // instance can play again.
    for (NoteRecord* record : notes)
        events.push_back(EngineEvent{kEngineEventRemove | (uint64_t)record->released << 8, record});
    synth->notes = nullptr;
    synth->noteCount = 0;
    synth->events = events.data();
    synth->eventCount = events.size();
    EngineRenderFlushToZero(synth, block.data(), 0);
    synth->events = nullptr;
    synth->eventCount = 0;
    for (NoteRecord* record : notes) free(record);
    return out;
}

// Renders keys held for heldSeconds, then tailSeconds after their release.
inline FactoryRendering FactoryRenderChord(MyPlugin* plugin, const std::vector<int>& keys, double heldSeconds,
                                           double tailSeconds) {
    std::vector<FactoryNote> chord;
    for (int key : keys) chord.push_back({key, 0.0, heldSeconds});
    FactoryRendering out = FactoryRenderNotes(plugin, chord, heldSeconds + tailSeconds);
    out.releaseFrame = (size_t)(heldSeconds * kFactoryRenderRate);
    return out;
}

// The largest of values[j] over j in [i + from, i + to] (clipped to the
// array), for every i: a sliding maximum.
inline std::vector<double> FactorySlidingMaximum(const std::vector<double>& values, ptrdiff_t from, ptrdiff_t to) {
    std::vector<double> out(values.size(), 0.0);
    std::deque<ptrdiff_t> window;
    ptrdiff_t n = (ptrdiff_t)values.size(), next = 0;
    for (ptrdiff_t i = 0; i < n; i++) {
        for (; next <= i + to && next < n; next++) {
            while (!window.empty() && values[(size_t)window.back()] <= values[(size_t)next]) window.pop_back();
            window.push_back(next);
        }
        while (!window.empty() && window.front() < i + from) window.pop_front();
        out[(size_t)i] = window.empty() ? 0.0 : values[(size_t)window.front()];
    }
    return out;
}

// Clicks: frames where the signal jumps by more than `factor` times every
// step of the 25 ms before and after it, and by more than `floor` (-40
// dBFS), while the sound was already going on. A voice cut off or an
// envelope restarted from zero under a sounding note shows as such a lone
// jump; a waveform's own edges come back every period (so the window after
// holds their like), and an onset from silence has no sound before it.
inline std::vector<size_t> FactoryClicks(const std::vector<float>& x, double factor = 4.0, double floor = 0.01) {
    const ptrdiff_t window = (ptrdiff_t)(0.025 * kFactoryRenderRate), guard = 2;
    std::vector<double> steps(x.size(), 0.0), levels(x.size(), 0.0);
    for (size_t i = 1; i < x.size(); i++) steps[i] = std::fabs((double)x[i] - x[i - 1]);
    for (size_t i = 0; i < x.size(); i++) levels[i] = std::fabs((double)x[i]);
    std::vector<double> before = FactorySlidingMaximum(steps, -window, -guard - 1);
    std::vector<double> after = FactorySlidingMaximum(steps, guard + 1, window);
    std::vector<double> levelBefore = FactorySlidingMaximum(levels, -window, -guard - 1);
    std::vector<size_t> clicks;
    for (size_t i = (size_t)window; i < x.size(); i++)
        if (steps[i] > floor && levelBefore[i] > floor && steps[i] > factor * before[i] && steps[i] > factor * after[i])
            clicks.push_back(i);
    return clicks;
}

inline double FactoryPeak(const FactoryRendering& r) {
    double peak = 0;
    for (size_t i = 0; i < r.left.size(); i++)
        peak = std::max({peak, (double)std::fabs(r.left[i]), (double)std::fabs(r.right[i])});
    return peak;
}

inline double FactoryRms(const FactoryRendering& r, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += (double)r.left[i] * r.left[i] + (double)r.right[i] * r.right[i];
    return to > from ? std::sqrt(sum / (2.0 * (double)(to - from))) : 0.0;
}

inline bool FactoryAllFinite(const FactoryRendering& r) {
    for (size_t i = 0; i < r.left.size(); i++)
        if (!std::isfinite(r.left[i]) || !std::isfinite(r.right[i])) return false;
    return true;
}

// Spectral centroid in Hz (and the share of magnitude at 8 kHz and above) of the mono sum over [from, from + 4096), by a
// direct transform of a Hann-windowed stretch (a handful of bins is enough).
inline double FactoryCentroid(const FactoryRendering& r, size_t from, double* highShare = nullptr) {
    const size_t n = 4096;
    if (from + n > r.left.size()) return 0;
    double weighted = 0, total = 0, high = 0;
    for (size_t bin = 2; bin < n / 2; bin += 8) {
        double re = 0, im = 0, w = 2 * M_PI * (double)bin / (double)n;
        for (size_t i = 0; i < n; i++) {
            double hann = 0.5 - 0.5 * std::cos(2 * M_PI * (double)i / (double)n);
            double x = 0.5 * ((double)r.left[from + i] + r.right[from + i]) * hann;
            re += x * std::cos(w * (double)i);
            im -= x * std::sin(w * (double)i);
        }
        double m = std::sqrt(re * re + im * im);
        double hz = (double)bin * kFactoryRenderRate / (double)n;
        weighted += m * hz;
        total += m;
        if (hz >= 8000) high += m;
    }
    if (highShare) *highShare = total > 0 ? high / total : 0;
    return total > 0 ? weighted / total : 0;
}
