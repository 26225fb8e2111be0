// Plays a loaded patch the way the render driver does, straight through the
// engine: a chord held, then released into the patch's tail.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/EngineRender.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"

constexpr float kFactoryRenderRate = 48000.0f;
constexpr float kFactoryVelocity = 100.0f / 127.0f;
constexpr uint32_t kFactoryRenderBlock = 256;

struct FactoryRendering {
  std::vector<float> left, right;
  size_t releaseFrame = 0;  // first frame after the notes were released
};

// Renders keys held for heldSeconds, then tailSeconds after their release.
// The instance's current values become the render snapshot first.
inline FactoryRendering FactoryRenderChord(MyPlugin* plugin, const std::vector<int>& keys, double heldSeconds,
                                           double tailSeconds) {
  SynthState* synth = &plugin->synth;
  memcpy(synth->snapshot, synth->values, sizeof synth->snapshot);
  synth->sampleRate = kFactoryRenderRate;
  synth->samplesPerBeat = kFactoryRenderRate / 2;  // 120 beats per minute
  synth->transportPlaying = 1;
  std::vector<NoteRecord*> notes;
  std::vector<EngineEvent> events;
  for (int key : keys) {
    NoteRecord* record = (NoteRecord*)calloc(1, sizeof(NoteRecord));
    record->key = (uint64_t)key;
    record->velocity = kFactoryVelocity;
    record->cents = (float)(key - 60) * 100.0f;
    notes.push_back(record);
    events.push_back(EngineEvent{kEngineEventNoteOn, record});
  }
  FactoryRendering out;
  uint64_t held = (uint64_t)(heldSeconds * kFactoryRenderRate), total = held + (uint64_t)(tailSeconds * kFactoryRenderRate);
  out.releaseFrame = held;
  std::vector<float> block(2 * kFactoryRenderBlock);
  for (uint64_t frame = 0; frame < total;) {
    if (frame == held)
      for (NoteRecord* record : notes)
        if (!record->released) {
          record->released = 1;
          events.push_back(EngineEvent{kEngineEventRelease, record});
        }
    uint64_t end = frame < held ? held : total;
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
  synth->notes = nullptr;
  synth->noteCount = 0;
  for (NoteRecord* record : notes) free(record);
  return out;
}

inline double FactoryPeak(const FactoryRendering& r) {
  double peak = 0;
  for (size_t i = 0; i < r.left.size(); i++) peak = std::max({peak, (double)std::fabs(r.left[i]), (double)std::fabs(r.right[i])});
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
