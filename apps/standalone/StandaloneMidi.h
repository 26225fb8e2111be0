// tessary's MIDI inputs through RtMidi: the virtual input "Tessary in",
// always offered, and the ports named with --midi-port. Each input's thread
// writes its own ring (StandaloneMidiQueue) that the audio callback drains,
// so neither side waits for the other. RtMidi's errors are caught here and
// become warnings.
//
// Main thread, except the inputs' callbacks (RtMidi's threads).
#pragma once

#include <string>
#include <vector>

struct StandaloneEngine;
struct StandaloneMidi;

constexpr char kStandaloneVirtualPortName[] = "Tessary in";

// The MIDI inputs of the ALSA sequencer and of JACK, on standard output.
void StandaloneMidiList();
// Opens the virtual input and connects the named ports (an index or part of
// a name), with JACK MIDI first when preferJack (the audio goes through
// JACK), else the ALSA sequencer first. What could not be opened is in
// warnings; null when no MIDI system is there at all.
StandaloneMidi* StandaloneMidiOpen(bool preferJack, const std::vector<const char*>& ports, StandaloneEngine* engine,
                                   std::vector<std::string>* warnings, std::string* systemName);
// Closes every input; their threads have ended when it returns.
void StandaloneMidiClose(StandaloneMidi* midi);
// Messages dropped because an input's ring was full.
unsigned long StandaloneMidiDropped(const StandaloneMidi* midi);
