// tessary's command line: the options, their checks and the help text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kStandaloneMinimumRate = 8000;
constexpr uint32_t kStandaloneMaximumRate = 384000;
constexpr uint32_t kStandaloneDefaultBuffer = 256;
constexpr uint32_t kStandaloneMinimumBuffer = 16;
constexpr uint32_t kStandaloneMaximumBuffer = 8192;
constexpr uint32_t kStandaloneMaximumExitMilliseconds = 86400000; // a day
constexpr uint64_t kStandaloneStateLimit = 64u << 20;             // bytes of a --state file

enum StandaloneAudioApi { kStandaloneApiDefault, kStandaloneApiAlsa, kStandaloneApiPulse, kStandaloneApiJack };

struct StandaloneOptions {
    bool listDevices = false;
    StandaloneAudioApi audioApi = kStandaloneApiDefault;
    const char* audioDevice = nullptr; // an index or (part of) a name; null: the default output
    uint32_t rate = 0;                 // 0: the device's preferred rate
    uint32_t buffer = kStandaloneDefaultBuffer;
    bool bufferGiven = false;           // --buffer was on the command line
    std::vector<const char*> midiPorts; // indexes or (parts of) names to connect
    const char* patchPath = nullptr;
    const char* statePath = nullptr;
    bool noAudio = false;
    bool noWindow = false;
    uint32_t exitAfterMilliseconds = 0; // 0: run until closed
    const char* dumpFramebufferPath = nullptr;
};

enum StandaloneParse { kStandaloneParseRun, kStandaloneParseDone, kStandaloneParseUsageError };

// Reads the command line. kStandaloneParseDone after --help or --version was
// printed; kStandaloneParseUsageError with the message.
StandaloneParse StandaloneParseOptions(int argc, char** argv, StandaloneOptions* options, std::string* message);
// The files named on the command line, before anything starts: the --patch
// file is there and is a file, the --state file is not a folder and its
// folder takes a new file (the state is written there at exit). False with
// a message that names the file.
bool StandaloneCheckFiles(const StandaloneOptions& options, std::string* message);
