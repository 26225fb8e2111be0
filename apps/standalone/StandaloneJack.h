// tessary on a JACK server: one client with the two audio outputs and the
// MIDI input "Tessary in", so that MIDI is read in the same process
// callback that renders, each message at its frame in the cycle. The
// outputs follow the input in the same cycle, so JACK's own latency
// propagation publishes the MIDI input's latency (the outputs' playback
// latency). The server's loss is noticed and reported, never fatal.
//
// Main thread, except the client's callbacks (JACK's threads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StandaloneEngine;
struct StandaloneJack;

constexpr char kStandaloneJackClientName[] = "Tessary";

// What was registered: JACK renames the client when the name is taken
// ("Tessary-01" beside another tessary), and its ports with it.
struct StandaloneJackInfo {
    std::string client;
    std::string outputs[2];
    std::string midiInput;
    uint32_t rate = 0;
    uint32_t buffer = 0;                  // frames per cycle
    std::vector<std::string> playback;    // the ports the outputs feed
    std::vector<std::string> midiSources; // the ports that feed the MIDI input
};

// The clients with audio inputs the outputs can feed and the MIDI outputs
// that can feed "Tessary in", numbered, on standard output.
void StandaloneJackList();
// Opens the client and registers its ports (not yet active). Null with a
// message when no JACK server runs or the ports cannot be made.
StandaloneJack* StandaloneJackOpen(StandaloneEngine* engine, StandaloneJackInfo* info, std::string* message);
// Activates the client, whose process callback then renders through the
// engine (prepared for info's rate and buffer), and connects the outputs
// to device (a client with audio inputs, by number or part of its name;
// null: the physical playback ports) and the named MIDI outputs (by number
// or part of a name) to the MIDI input. What could not be connected is in
// warnings. False with a message when the client could not be activated.
bool StandaloneJackStart(StandaloneJack* jack, const char* device, const std::vector<const char*>& midiPorts,
                         StandaloneJackInfo* info, std::vector<std::string>* warnings, std::string* message);
// True once the server has shut the client down, with the server's reason.
bool StandaloneJackLost(StandaloneJack* jack, std::string* reason);
// Deactivates (the callback has returned for good) and closes the client.
void StandaloneJackClose(StandaloneJack* jack);
