// tessary's MIDI inputs through RtMidi, beside ALSA or PulseAudio output
// (with JACK, MIDI comes through tessary's own JACK client): the virtual
// input "Tessary in", always offered, and the ports named with --midi-port.
// Each input's thread stamps a message with its arrival time and writes it
// to its own ring (StandaloneMidiQueue) that the audio callback drains, so
// neither side waits for the other. RtMidi's errors are caught here and
// become warnings.
//
// Main thread, except the inputs' callbacks (RtMidi's threads).
#pragma once

#include <string>
#include <vector>

struct StandaloneEngine;
struct StandaloneMidi;

constexpr char kStandaloneVirtualPortName[] = "Tessary in";

// The MIDI inputs of the ALSA sequencer, on standard output.
void StandaloneMidiList();
// Opens the virtual input and connects the named ports (an index or part of
// a name), on the ALSA sequencer, else JACK MIDI, and adds their rings to
// the engine. description says what was opened (the MIDI system, the
// virtual input and its client). What could not be opened is in warnings;
// null when no MIDI system is there at all.
StandaloneMidi* StandaloneMidiOpen(const std::vector<const char*>& ports, StandaloneEngine* engine,
                                   std::vector<std::string>* warnings, std::string* description);
// Closes every input; their threads have ended when it returns. The engine
// keeps their rings until StandaloneEngineClearInputs.
void StandaloneMidiClose(StandaloneMidi* midi);
// Messages dropped because an input's ring was full.
unsigned long StandaloneMidiDropped(const StandaloneMidi* midi);
