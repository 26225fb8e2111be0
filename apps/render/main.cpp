// tessary-render: plays a standard MIDI file through the instrument, the way
// a host would (the Audio Unit host interface, with its tempo and transport
// callbacks), and writes the result as a 32-bit float stereo WAV file.
//
//   tessary-render --midi IN.mid --out OUT.wav [--rate HZ] [--block FRAMES] [--tail SECONDS]
//                  [--param "LONG NAME=VALUE"]... [--factory NAME | --patch FILE.synthpatch]
//
// --factory plays a factory patch of the resource pack (by its name, e.g.
// "BA Reese"), --patch a patch file; either is loaded before --param.
// --param sets a parameter by its long name before the first note, as a host
// would (continuous values 0-1, switches and selectors as whole numbers).
//
// Identical runs give byte-identical files. Any failure prints one line to
// standard error and exits with status 1.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/render/MidiFile.h"
#include "apps/render/WavWriter.h"
#include "engine/ParameterTable.h"
#include "platform/au/AUHost.h"
// --- Patch choice (--factory, --patch) ---
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/WideString.h"
#include "plugin/Instrument.h"
// --- end of patch choice ---

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

constexpr uint32_t kRenderDefaultRate = 48000;
constexpr uint32_t kRenderMinimumRate = 8000;
constexpr uint32_t kRenderMaximumRate = 384000;
constexpr uint32_t kRenderDefaultBlock = 512;
constexpr uint32_t kRenderMaximumBlock = 16384;
constexpr double kRenderDefaultTailSeconds = 2.0;
constexpr double kRenderMaximumTailSeconds = 60.0;
// Longest rendering accepted: an hour of music plus the tail (and at most
// what a WAV file holds).
constexpr double kRenderMaximumSeconds = 3600.0;
// Messages the unit queues for one render.
constexpr uint32_t kRenderEventsPerBlock = 1024;

struct ParameterSetting {
  uint32_t id;
  float value;
};

struct RenderOptions {
  std::vector<ParameterSetting> parameters;
  const char* midiPath = nullptr;
  const char* outPath = nullptr;
  uint32_t rate = kRenderDefaultRate;
  uint32_t block = kRenderDefaultBlock;
  double tailSeconds = kRenderDefaultTailSeconds;
  const char* factoryName = nullptr;  // --factory
  const char* patchPath = nullptr;    // --patch
};

struct ScheduledEvent {
  uint64_t frame;
  uint8_t status, data1, data2;
};

// A tempo segment on the sample timeline, for the host callbacks.
struct TempoSegment {
  uint64_t frame;
  double beatsPerMinute;
  double beatAtStart;
};

struct RenderSession {
  std::vector<TempoSegment> tempo;
  uint64_t frame;  // start of the block being rendered
  double rate;
};

int RenderFail(const std::string& message) {
  std::fprintf(stderr, "tessary-render: %s\n", message.c_str());
  return 1;
}

bool ParseUnsigned(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno || end == text || *end || text[0] == '-' || parsed < minimum || parsed > maximum) return false;
  *value = (uint32_t)parsed;
  return true;
}

bool ParseOptions(int argc, char** argv, RenderOptions* options, std::string* message) {
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    if (i + 1 >= argc) {
      *message = "missing value after " + name;
      return false;
    }
    const char* value = argv[++i];
    if (name == "--midi") {
      options->midiPath = value;
    } else if (name == "--out") {
      options->outPath = value;
    } else if (name == "--rate") {
      if (!ParseUnsigned(value, kRenderMinimumRate, kRenderMaximumRate, &options->rate)) {
        *message = "--rate takes a whole number of Hz from 8000 to 384000";
        return false;
      }
    } else if (name == "--block") {
      if (!ParseUnsigned(value, 1, kRenderMaximumBlock, &options->block)) {
        *message = "--block takes a whole number of frames from 1 to 16384";
        return false;
      }
    } else if (name == "--tail") {
      char* end = nullptr;
      double seconds = std::strtod(value, &end);
      if (end == value || *end || !(seconds >= 0.0 && seconds <= kRenderMaximumTailSeconds)) {
        *message = "--tail takes seconds from 0 to 60";
        return false;
      }
      options->tailSeconds = seconds;
    } else if (name == "--param") {
      // NAME=VALUE; names hold spaces and parentheses but no '='.
      const char* equals = std::strrchr(value, '=');
      std::string parameterName = equals ? std::string(value, equals - value) : std::string(value);
      int id = equals ? ParameterFindByLongName(parameterName.c_str()) : -1;
      if (id < 0) {
        *message = "--param takes \"LONG NAME=VALUE\" with a parameter's long name, not \"" + std::string(value) + "\"";
        return false;
      }
      char* end = nullptr;
      double number = std::strtod(equals + 1, &end);
      if (end == equals + 1 || *end || !std::isfinite(number) || number < 0.0 || number > 4095.0) {
        *message = "--param " + parameterName + " takes a value from 0 to 4095";
        return false;
      }
      options->parameters.push_back(ParameterSetting{(uint32_t)id, (float)number});
    } else if (name == "--factory") {
      options->factoryName = value;
    } else if (name == "--patch") {
      options->patchPath = value;
    } else {
      *message = "unknown option " + name;
      return false;
    }
  }
  if (!options->midiPath || !options->outPath) {
    *message =
        "usage: tessary-render --midi IN.mid --out OUT.wav [--rate HZ] [--block FRAMES] [--tail SECONDS] "
        "[--param \"LONG NAME=VALUE\"]... [--factory NAME | --patch FILE.synthpatch]";
    return false;
  }
  if (options->factoryName && options->patchPath) {
    *message = "--factory and --patch choose the same thing: give one of them";
    return false;
  }
  return true;
}

// --- Patch choice (--factory, --patch) ---
// Loads the chosen patch into the instance the way the editor would.
bool LoadChosenPatch(const AUPluginInterface* unit, AUInstance* instance, const RenderOptions& options,
                     std::string* message) {
  if (!options.factoryName && !options.patchPath) return true;
  MyPlugin* plugin = InstrumentPluginOf(instance);
  if (!plugin) {
    *message = "the instrument did not hand out its patch";
    return false;
  }
  if (options.patchPath) {
    char32_t* path = WCharStringFromCString(options.patchPath, -1);
    bool loaded = path && PatchLoadFromPath(plugin, path, false);
    free(path);
    if (!loaded) *message = std::string(options.patchPath) + ": not a patch the instrument can load";
    return loaded;
  }
  for (uint64_t row = 0; row < FactoryFileCount(); row++) {
    const char32_t* name = FactoryFileRowGet(row)->displayName;
    size_t i = 0;
    while (options.factoryName[i] && name[i] == (char32_t)(unsigned char)options.factoryName[i]) i++;
    if (options.factoryName[i] || name[i]) continue;
    PatchLoadFactory(plugin, row);
    return true;
  }
  *message = FactoryFileCount() ? std::string("no factory patch is called \"") + options.factoryName +
                                      "\" (tessary-tool factory list names them)"
                                : std::string("the resource pack with the factory patches is not available");
  return false;
}
// --- end of patch choice ---

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes, std::string* message) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    *message = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes->size() + got > MIDI_FILE_MAX_BYTES) {
      std::fclose(file);
      *message = std::string(path) + ": file larger than 64 MiB";
      return false;
    }
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) *message = std::string(path) + ": read error";
  return !failed;
}

AUStatus HostBeatAndTempo(void* user, double* currentBeat, double* tempo) {
  const RenderSession* session = (const RenderSession*)user;
  // The last segment starting at or before the block (the first starts at 0);
  // a file may hold millions of tempo changes, so no walk from the start.
  auto after = std::upper_bound(session->tempo.begin() + 1, session->tempo.end(), session->frame,
                                [](uint64_t frame, const TempoSegment& segment) { return frame < segment.frame; });
  const TempoSegment* segment = &*(after - 1);
  if (tempo) *tempo = segment->beatsPerMinute;
  if (currentBeat)
    *currentBeat = segment->beatAtStart +
                   (double)(session->frame - segment->frame) / session->rate * segment->beatsPerMinute / 60.0;
  return 0;
}

AUStatus HostTransportState(void* user, uint8_t* isPlaying, double* currentSample) {
  const RenderSession* session = (const RenderSession*)user;
  if (isPlaying) *isPlaying = 1;
  if (currentSample) *currentSample = (double)session->frame;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  std::string message;
  if (!ParseOptions(argc, argv, &options, &message)) return RenderFail(message);

  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(options.midiPath, &bytes, &message)) return RenderFail(message);
  MidiFile midi;
  MidiFileResult read = MidiFileRead(bytes.data(), bytes.size(), &midi);
  if (!read.ok) return RenderFail(std::string(options.midiPath) + ": " + read.message);

  // The file's events and tempo changes on the sample timeline.
  const double rate = options.rate;
  std::vector<ScheduledEvent> events;
  events.reserve(midi.events.size());
  for (const MidiFileEvent& event : midi.events) {
    double seconds = MidiFileTickToSeconds(&midi, event.tick);
    if (seconds > kRenderMaximumSeconds)
      return RenderFail(std::string(options.midiPath) + ": longer than an hour");
    events.push_back(ScheduledEvent{(uint64_t)std::llround(seconds * rate), event.status, event.data1, event.data2});
  }
  RenderSession session = {};
  session.rate = rate;
  session.tempo.push_back(TempoSegment{0, 60e6 / MIDI_FILE_DEFAULT_TEMPO, 0.0});
  for (const MidiFileTempo& change : midi.tempos) {
    double seconds = MidiFileTickToSeconds(&midi, change.tick);
    if (seconds > kRenderMaximumSeconds) break;
    uint64_t frame = (uint64_t)std::llround(seconds * rate);
    const TempoSegment& last = session.tempo.back();
    double beat = last.beatAtStart + (double)(frame - last.frame) / rate * last.beatsPerMinute / 60.0;
    if (frame == last.frame) session.tempo.pop_back();
    session.tempo.push_back(TempoSegment{frame, 60e6 / change.microsecondsPerQuarter, beat});
  }
  uint64_t lastFrame = events.empty() ? 0 : events.back().frame;
  uint64_t totalFrames = lastFrame + (uint64_t)std::llround(options.tailSeconds * rate);
  if (totalFrames > WAV_MAXIMUM_FRAMES)
    return RenderFail(std::string(options.midiPath) + ": the rendering would not fit in a WAV file (4 GiB)");

  // The instrument, as a host drives it.
  const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
  if (!unit) return RenderFail("the instrument did not hand out its interface");
  AUInstance* instance = unit->create();
  if (!instance) return RenderFail("the instrument could not be created");
  AUStatus status = unit->setOutputFormat(instance, rate, 2);
  if (status == 0) status = unit->setMaximumFrames(instance, options.block);
  if (status == 0) status = unit->initialise(instance);
  if (status != 0) {
    unit->destroy(instance);
    return RenderFail("the instrument refused the output format (status " + std::to_string(status) + ")");
  }
  AUHostCallbacks callbacks = {&session, HostBeatAndTempo, HostTransportState};
  unit->setHostCallbacks(instance, &callbacks);
  if (!LoadChosenPatch(unit, instance, options, &message)) {  // --factory, --patch
    unit->uninitialise(instance);
    unit->destroy(instance);
    return RenderFail(message);
  }
  for (const ParameterSetting& setting : options.parameters) {
    status = unit->setParameter(instance, setting.id, AUScopeGlobal, 0, setting.value, 0);
    if (status != 0) {
      unit->destroy(instance);
      return RenderFail(std::string("the instrument refused parameter ") + ParameterTable[setting.id].longName +
                        " (status " + std::to_string(status) + ")");
    }
  }

  // The file is written as the audio comes; a failure removes it.
  WavFile wav = {};
  if (!WavFileCreate(&wav, options.outPath, &message)) {
    unit->uninitialise(instance);
    unit->destroy(instance);
    return RenderFail(message);
  }
  bool written = WavFileWrite(&wav, WavHeaderFloatStereo(totalFrames, options.rate), &message);
  std::vector<float> interleaved(2 * (size_t)options.block);
  std::vector<uint8_t> wavBytes;
  std::vector<float> left(options.block), right(options.block);
  size_t next = 0;
  uint64_t frame = 0;
  while (written && frame < totalFrames) {
    uint64_t frames = totalFrames - frame < options.block ? totalFrames - frame : options.block;
    // Queue this block's messages; a block with more than the unit takes ends early.
    uint32_t queued = 0;
    while (next < events.size() && events[next].frame < frame + frames) {
      if (queued == kRenderEventsPerBlock) {
        if (events[next].frame > frame) frames = events[next].frame - frame;
        break;
      }
      const ScheduledEvent& event = events[next];
      uint32_t offset = event.frame > frame ? (uint32_t)(event.frame - frame) : 0;
      if (unit->midiEvent(instance, event.status, event.data1, event.data2, offset) != 0) break;
      queued++;
      next++;
    }
    session.frame = frame;
    AUBufferList list = {};
    list.bufferCount = 2;
    list.buffers[0] = AUBuffer{1, (uint32_t)(frames * sizeof(float)), left.data()};
    list.buffers[1] = AUBuffer{1, (uint32_t)(frames * sizeof(float)), right.data()};
    uint32_t flags = 0;
    AUTimeStamp stamp = {(double)frame, 0};
    status = unit->render(instance, &flags, &stamp, (uint32_t)frames, &list);
    if (status != 0) {
      message = "render failed with status " + std::to_string(status);
      written = false;
      break;
    }
    for (uint64_t i = 0; i < frames; i++) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    wavBytes.clear();
    WavAppendSamples(&wavBytes, interleaved.data(), frames);
    written = WavFileWrite(&wav, wavBytes, &message);
    frame += frames;
  }
  unit->uninitialise(instance);
  unit->destroy(instance);
  if (!WavFileClose(&wav, written, &message)) return RenderFail(message);
  return 0;
}
