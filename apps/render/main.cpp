// tessary-render: plays a standard MIDI file through the instrument, the way
// a host would (the Audio Unit host interface, with its tempo and transport
// callbacks), and writes the result as a 32-bit float stereo WAV file.
//
//   tessary-render --midi IN.mid --out OUT.wav [--factory NAME | --patch FILE.synthpatch]
//                  [--channel N]... [--track N]... [--param "LONG NAME=VALUE"]...
//                  [--tail auto|SECONDS] [--rate HZ] [--block FRAMES] [-q]
//   tessary-render --list-patches | --list-params
//
// The options are read and checked in RenderOptions.cpp; the output file is
// written whole or not at all (WavWriter.cpp), and RenderReport.cpp keeps the
// levels behind the automatic tail and the summary.
//
// Identical runs give byte-identical files. Exit status 0 on success, 1 when
// the render failed, 2 for a usage error; SIGINT, SIGTERM and SIGHUP stop the
// render and leave the target as it was.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "apps/common/AppCommandLine.h"
#include "apps/common/AppFactory.h"
#include "apps/render/MidiFile.h"
#include "apps/render/RenderOptions.h"
#include "apps/render/RenderParts.h"
#include "apps/render/RenderReport.h"
#include "apps/render/WavWriter.h"
#include "engine/ParameterTable.h"
#include "platform/au/AUHost.h"
// --- Patch choice (--factory, --patch) ---
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/WideString.h"
#include "platform/ResPack.h"
#include "plugin/Instrument.h"
// --- end of patch choice ---

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

const char kProgram[] = "tessary-render";
// Longest rendering accepted: an hour of music plus the tail (and at most
// what a WAV file holds).
constexpr double kRenderMaximumSeconds = 3600.0;
// Messages the unit queues for one render.
constexpr uint32_t kRenderEventsPerBlock = 1024;
// --tail auto waits this long in silence before it ends the tail, at least:
// an echo of the delay effects comes up to one bar (four beats) later.
constexpr double kRenderQuietHoldSeconds = 0.5;
constexpr double kRenderQuietHoldBeats = 4.25;
// A fixed tail that ends while the sound is above this level is reported.
constexpr double kRenderCutWarningDecibels = -60.0;

// Set by the stop signals; the render loop checks it after every block.
volatile sig_atomic_t renderStopSignal;

void RenderStopHandler(int number) { renderStopSignal = number; }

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
    uint64_t frame; // start of the block being rendered
    double rate;
};

int RenderFail(const std::string& message) { return AppFail(kProgram, message); }

// After the handlers: the program ends by the signal, as the caller expects.
[[noreturn]] void RenderStopBySignal(int number) {
    signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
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
    int64_t row = FactoryFileCount() ? AppFactoryFind(options.factoryName, message) : -1;
    if (row >= 0) {
        PatchLoadFactory(plugin, (uint64_t)row);
        return true;
    }
    if (!FactoryFileCount())
        *message = "the resource pack with the factory patches is not available";
    else
        *message += "; --list-patches lists them";
    return false;
}
// --- end of patch choice ---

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

// --list-patches: the factory patches, one name a line.
int ListPatches() {
    const char* why = nullptr;
    if (!ResPackLoad(&why)) return RenderFail(std::string(why) + ": the factory patches are not available");
    for (const std::string& name : AppFactoryNames()) std::printf("%s\n", name.c_str());
    ResPackUnload();
    return kAppExitSuccess;
}

// True when `path` names the same file as the output would replace.
bool IsSameFile(const char* path, bool outExists, dev_t outDevice, ino_t outInode) {
    dev_t device;
    ino_t inode;
    return path && outExists && WavFileTargetIdentity(path, &device, &inode) && device == outDevice &&
           inode == outInode;
}

bool HoldsNotes(const std::vector<ScheduledEvent>& events) {
    for (const ScheduledEvent& event : events)
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A stop signal ends the render after the block in progress (or before it
    // starts); the output is then abandoned and the target left as it was.
    struct sigaction stop = {};
    stop.sa_handler = RenderStopHandler;
    sigemptyset(&stop.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &stop, nullptr);

    RenderOptions options;
    std::string message;
    RenderParse parse = RenderParseOptions(argc, argv, &options, &message);
    if (parse == kRenderParseDone) return kAppExitSuccess;
    if (parse == kRenderParseUsageError) return AppUsageError(kProgram, message);
    if (options.listParams) RenderListParameters();
    if (options.listPatches) return ListPatches();
    if (options.listParams) return kAppExitSuccess;

    // Nothing is rendered onto one of its own inputs.
    dev_t outDevice = 0;
    ino_t outInode = 0;
    bool outExists = WavFileTargetIdentity(options.outPath, &outDevice, &outInode);
    for (const char* input : {options.midiPath, options.patchPath})
        if (IsSameFile(input, outExists, outDevice, outInode))
            return AppUsageError(kProgram, std::string("--out ") + options.outPath + " is the input file " + input);

    std::vector<uint8_t> bytes;
    if (!AppReadFile(options.midiPath, MIDI_FILE_MAX_BYTES, &bytes, &message)) return RenderFail(message);
    MidiFile midi;
    MidiFileResult read = MidiFileRead(bytes.data(), bytes.size(), &midi);
    if (!read.ok) return RenderFail(std::string(options.midiPath) + ": " + read.message);
    std::string partsMistake = RenderPartsCheck(options, midi);
    if (!partsMistake.empty()) return AppUsageError(kProgram, partsMistake);
    if (options.patchPath) {
        std::vector<uint8_t> patch;
        if (!AppReadFile(options.patchPath, kPatchFileSizeLimit, &patch, &message)) return RenderFail(message);
    }

    // The file's events and tempo changes on the sample timeline.
    const double rate = options.rate;
    std::vector<ScheduledEvent> events;
    events.reserve(midi.events.size());
    bool fileHoldsNotes = false;
    for (const MidiFileEvent& event : midi.events) {
        fileHoldsNotes |= (event.status & 0xF0) == 0x90 && event.data2 > 0;
        if (!RenderPartPlays(options, event)) continue;
        double seconds = MidiFileTickToSeconds(&midi, event.tick);
        if (seconds > kRenderMaximumSeconds) return RenderFail(std::string(options.midiPath) + ": longer than an hour");
        events.push_back(
            ScheduledEvent{(uint64_t)std::llround(seconds * rate), event.status, event.data1, event.data2});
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
    if (!fileHoldsNotes)
        AppWarn(kProgram, std::string(options.midiPath) + " holds no notes: the output is silence");
    else if (!HoldsNotes(events))
        AppWarn(kProgram, "the parts chosen hold no notes: the output is silence (" + std::string(options.midiPath) +
                              " has " + RenderPartsOfFile(midi) + ")");

    // The music, then the tail: a fixed length, or until the sound has stayed
    // below the silence level long enough that no echo can follow.
    uint64_t musicFrames = events.empty() ? 0 : events.back().frame;
    double tailSeconds = options.autoTail ? kRenderAutoTailLimitSeconds : options.tailSeconds;
    uint64_t tailLimitFrames = (uint64_t)std::llround(tailSeconds * rate);
    if (musicFrames + (options.autoTail ? 0 : tailLimitFrames) > WAV_MAXIMUM_FRAMES)
        return RenderFail(std::string(options.midiPath) + ": the rendering would not fit in a WAV file (4 GiB)");
    uint64_t endLimit = std::min(musicFrames + tailLimitFrames, WAV_MAXIMUM_FRAMES);
    double beatSeconds = 60.0 / session.tempo.back().beatsPerMinute;
    uint64_t quietHoldFrames =
        (uint64_t)std::llround(std::max(kRenderQuietHoldSeconds, kRenderQuietHoldBeats * beatSeconds) * rate);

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
    if (!LoadChosenPatch(unit, instance, options, &message)) { // --factory, --patch
        unit->uninitialise(instance);
        unit->destroy(instance);
        return RenderFail(message);
    }
    for (const RenderParameterSetting& setting : options.parameters) {
        status = unit->setParameter(instance, setting.id, AUScopeGlobal, 0, setting.value, 0);
        if (status != 0) {
            unit->destroy(instance);
            return RenderFail(std::string("the instrument refused parameter ") + ParameterTable[setting.id].longName +
                              " (status " + std::to_string(status) + ")");
        }
    }

    WavFile wav;
    if (!WavFileCreate(&wav, options.outPath, options.rate, &message)) {
        unit->uninitialise(instance);
        unit->destroy(instance);
        return RenderFail(message);
    }
    RenderLevels levels = RenderLevelsStart(kRenderSilenceDecibels);
    RenderProgress progress = RenderProgressStart(options.quiet, musicFrames, options.rate);
    bool written = true;
    std::vector<float> interleaved(2 * (size_t)options.block);
    std::vector<float> left(options.block), right(options.block);
    size_t next = 0;
    uint64_t frame = 0;
    while (written && frame < endLimit && !renderStopSignal) {
        if (options.autoTail && frame >= musicFrames && frame >= levels.soundingEnd + quietHoldFrames) break;
        uint64_t frames = endLimit - frame < options.block ? endLimit - frame : options.block;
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
        RenderLevelsAdd(&levels, interleaved.data(), frames, frame);
        written = WavFileAppend(&wav, interleaved.data(), frames, &message);
        frame += frames;
        RenderProgressShow(&progress, frame);
    }
    unit->uninitialise(instance);
    unit->destroy(instance);
    RenderProgressEnd(&progress);
    if (renderStopSignal || !written) {
        WavFileAbandon(&wav);
        if (renderStopSignal) {
            AppFail(kProgram, std::string("stopped; ") + options.outPath + " was left as it was");
            RenderStopBySignal(renderStopSignal);
        }
        return RenderFail(message);
    }

    // An automatic tail ends where the sound fell silent for good.
    float cutLevel = (float)std::pow(10.0, kRenderCutWarningDecibels / 20.0);
    if (options.autoTail) {
        bool cut = frame >= endLimit && levels.soundingEnd + quietHoldFrames > frame;
        if (cut)
            AppWarn(kProgram, "the tail reached its limit of " + std::to_string((int)kRenderAutoTailLimitSeconds) +
                                  " s while the sound was still at " + RenderDecibelsText(levels.lastBlockPeak) +
                                  " dBFS (--tail SECONDS sets a length)");
        else if (!WavFileTruncate(&wav, std::max(musicFrames, levels.soundingEnd), &message))
            written = false;
    } else if (options.tailSeconds > 0 && levels.lastBlockPeak >= cutLevel) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.tailSeconds);
        AppWarn(kProgram, std::string("the ") + seconds + " s tail cut the sound off at " +
                              RenderDecibelsText(levels.lastBlockPeak) +
                              " dBFS (--tail auto renders until it dies away)");
    }
    if (!written || !WavFileFinish(&wav, &message)) {
        WavFileAbandon(&wav);
        return RenderFail(message);
    }
    std::string parts = RenderPartsDescribe(options, midi);
    if (!options.quiet && !parts.empty()) std::printf("%s: %s\n", options.midiPath, parts.c_str());
    RenderPrintSummary(options.outPath, wav.frameCount, options.rate, &levels, options.quiet);
    return kAppExitSuccess;
}
