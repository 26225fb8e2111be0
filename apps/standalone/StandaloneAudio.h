// tessary's audio output through RtAudio, for ALSA and PulseAudio (JACK has
// its own client, StandaloneJack): the API and device choice, the device
// list, and the stream whose callback is StandaloneRenderBlock. RtAudio's
// errors are caught here and become messages, and a stream that stops
// taking blocks (the device unplugged, the sound server gone) is noticed.
//
// Main thread, except the stream's callback (the audio thread).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "apps/standalone/StandaloneOptions.h"

struct StandaloneEngine;
struct StandaloneAudio;

struct StandaloneAudioChoice {
    StandaloneAudioApi api = kStandaloneApiDefault; // alsa or pulse; default: ALSA, then PulseAudio
    const char* device = nullptr;                   // an index or part of a name; null: the default output
    uint32_t rate = 0;                              // 0: the device's preferred rate
    uint32_t buffer = kStandaloneDefaultBuffer;
};

// What was opened.
struct StandaloneAudioInfo {
    std::string apiName; // "alsa", "pulse"
    std::string deviceName;
    uint32_t rate = 0;
    uint32_t buffer = 0; // frames per block the device asked for
};

// Keeps the ALSA and JACK client libraries from printing their own errors
// while back ends are probed (no JACK server, no sound card): the program
// says what it could not open itself. Main thread, before anything opens.
void StandaloneAudioQuietLibraries();
// While one lives, what RtAudio and RtMidi print to std::cerr themselves is
// dropped (their errors still reach the program as messages).
struct StandaloneQuietErrors {
    StandaloneQuietErrors();
    ~StandaloneQuietErrors();
    std::streambuf* saved;
};
// ALSA and PulseAudio with their output devices, on standard output.
void StandaloneAudioList();
// Opens the output stream (stopped), with engine as the callback's work.
// Null with a message when no device could be opened.
StandaloneAudio* StandaloneAudioOpen(const StandaloneAudioChoice& choice, StandaloneEngine* engine,
                                     StandaloneAudioInfo* info, std::string* message);
bool StandaloneAudioStart(StandaloneAudio* audio, std::string* message);
// True once the running stream has failed (a write the device refused, an
// error that stopped it) or no block came for a few seconds, with the
// reason. Called from the main thread now and then.
bool StandaloneAudioLost(StandaloneAudio* audio, std::string* reason);
// Stops the stream (the callback has returned for good) and closes it.
void StandaloneAudioClose(StandaloneAudio* audio);
