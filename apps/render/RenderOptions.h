// tessary-render's command line: the options, their checks and messages,
// the help text and the two lists (--list-params, --list-patches).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kRenderDefaultRate = 48000;
constexpr uint32_t kRenderMinimumRate = 8000;
constexpr uint32_t kRenderMaximumRate = 384000;
constexpr uint32_t kRenderDefaultBlock = 512;
constexpr uint32_t kRenderMaximumBlock = 16384;
constexpr double kRenderMaximumTailSeconds = 60.0;
constexpr uint32_t kRenderMaximumTrack = 65535;
// --tail auto: the sound has died away once it stays below this level, and
// the tail never runs longer than the limit.
constexpr double kRenderSilenceDecibels = -90.0;
constexpr double kRenderAutoTailLimitSeconds = 30.0;

struct RenderParameterSetting {
    uint32_t id;
    float value;
};

struct RenderOptions {
    std::vector<RenderParameterSetting> parameters;
    const char* midiPath = nullptr;
    const char* outPath = nullptr;
    uint32_t rate = kRenderDefaultRate;
    uint32_t block = kRenderDefaultBlock;
    bool autoTail = true;
    double tailSeconds = 0.0;          // when !autoTail
    const char* factoryName = nullptr; // --factory
    const char* patchPath = nullptr;   // --patch
    // --channel and --track: the parts of the file to play (1-16 and 1 for
    // the first track, as a user counts them); empty: every part.
    std::vector<uint32_t> channels;
    std::vector<uint32_t> tracks;
    bool quiet = false;
    bool listParams = false;
    bool listPatches = false;
};

enum RenderParse { kRenderParseRun, kRenderParseDone, kRenderParseUsageError };

// Reads the command line into options. kRenderParseDone after --help or
// --version was printed; kRenderParseUsageError with the message; warnings
// about accepted values (a discrete value outside its items) are printed
// here, once.
RenderParse RenderParseOptions(int argc, char** argv, RenderOptions* options, std::string* message);

// Number, long name, range, default and unit of every parameter, on standard output.
void RenderListParameters();
