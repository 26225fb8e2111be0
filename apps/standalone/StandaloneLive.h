// tessary's live sound: the audio output with the MIDI that comes with it,
// either tessary's own JACK client (audio and MIDI in one process callback)
// or RtAudio for ALSA or PulseAudio with RtMidi's inputs. It is opened at
// start, watched while it plays, and after a loss (the JACK server gone, the
// device unplugged) the program opens it again until it is back, through
// the same API it played through.
//
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/standalone/StandaloneOptions.h"
#include "platform/au/AUHost.h"

struct StandaloneEngine;
struct StandaloneLive;

// How long the program waits between two attempts to open the sound.
constexpr uint32_t kStandaloneLiveRetryMilliseconds = 2000;

// Plays the instrument through the engine, which StandaloneLiveOpen
// prepares for the output's rate and block size.
StandaloneLive* StandaloneLiveCreate(const StandaloneOptions& options, StandaloneEngine* engine,
                                     const AUPluginInterface* unit, AUInstance* instance);
// Opens and starts the sound: true when it plays, with the line that says
// what was opened (the API, the client and ports registered, the rate and
// block size, the MIDI inputs) in status; else the reason in status. What
// was asked for and not used is in warnings.
bool StandaloneLiveOpen(StandaloneLive* live, std::string* status, std::vector<std::string>* warnings);
bool StandaloneLivePlaying(const StandaloneLive* live);
// While it plays: true once the sound is lost, with the reason; it is then
// closed, ready to be opened again.
bool StandaloneLiveLost(StandaloneLive* live, std::string* reason);
// Stops the sound (the callback has returned for good), closes MIDI, frees.
void StandaloneLiveDestroy(StandaloneLive* live);
