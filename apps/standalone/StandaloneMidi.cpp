/*
 * Opens MIDI inputs through RtMidi and gives each its own ring for the engine to read. Opening
 * settles on one MIDI system by creating the virtual input there, then makes one more input on
 * that system for each port asked for, and registers the rings once the list is complete. From
 * then on messages go from RtMidi's callback into the ring, while errors gather in a string beside
 * it. RtMidi calls here report through that string rather than by return value, so it has to be
 * read after them.
 */
#include "apps/standalone/StandaloneMidi.h"

#include <RtMidi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "apps/standalone/StandaloneAudio.h"
#include "apps/standalone/StandaloneMidiQueue.h"
#include "apps/standalone/StandaloneRender.h"

namespace {

// With an error callback RtMidi reports instead of throwing; the last
// error of an input is kept here.
struct Input {
    std::unique_ptr<RtMidiIn> port;
    std::unique_ptr<StandaloneMidiQueue> queue;
    std::string error;
};

// Warnings are passed over because the opening code takes any text in error to mean that the input
// failed. A later error replaces an earlier one.
void OnError(RtMidiError::Type type, const std::string& text, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    ((Input*)user)->error = text;
}

// RtMidi's first argument is the time since the previous message, which cannot be compared between
// inputs; an absolute stamp is taken instead.
void OnMessage(double, std::vector<unsigned char>* message, void* user) {
    if (message && !message->empty())
        StandaloneMidiQueuePush((StandaloneMidiQueue*)user, message->data(), message->size(), StandaloneNanoseconds());
}

const char* SystemName(RtMidi::Api api) { return api == RtMidi::UNIX_JACK ? "JACK MIDI" : "the ALSA sequencer"; }

const char* ClientName(RtMidi::Api api) { return api == RtMidi::UNIX_JACK ? "Tessary MIDI" : "Tessary"; }

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which the bytes of a UTF-8 port name can be as
    // plain char.
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

// An input of api; null with error when the MIDI system is not there.
std::unique_ptr<Input> NewInput(RtMidi::Api api, std::string* error) {
    std::unique_ptr<Input> input(new Input);
    // The constructor runs before an error callback can be set, so its failure still arrives as an
    // exception.
    try {
        input->port.reset(new RtMidiIn(api, ClientName(api), 1024));
    } catch (const RtMidiError& failure) {
        *error = failure.getMessage();
        return nullptr;
    }
    // RtMidi keeps this raw pointer. The Input lives on the heap, so moving its unique_ptr into a
    // list leaves the address valid.
    input->port->setErrorCallback(OnError, input.get());
    input->queue.reset(new StandaloneMidiQueue);
    input->port->setCallback(OnMessage, input->queue.get());
    // Channel messages only; sysex, clock and active sensing are dropped early.
    input->port->ignoreTypes(true, true, true);
    return input;
}

} // namespace

struct StandaloneMidi {
    std::vector<std::unique_ptr<Input>> inputs;
};

void StandaloneMidiList() {
    StandaloneQuietErrors quiet;
    std::printf("midi alsa\n");
    std::string error;
    std::unique_ptr<Input> input = NewInput(RtMidi::LINUX_ALSA, &error);
    unsigned int count = input ? input->port->getPortCount() : 0;
    // Counting the ports can itself report an error, so the text is looked at only after the
    // count.
    if (!input || !input->error.empty()) {
        std::printf("  (unavailable: %s)\n", input ? input->error.c_str() : error.c_str());
        return;
    }
    if (count == 0) std::printf("  (no inputs)\n");
    for (unsigned int i = 0; i < count; i++) std::printf("  %u: %s\n", i, input->port->getPortName(i).c_str());
}

StandaloneMidi* StandaloneMidiOpen(const std::vector<const char*>& ports, StandaloneEngine* engine,
                                   std::vector<std::string>* warnings, std::string* description) {
    const RtMidi::Api order[2] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
    std::unique_ptr<StandaloneMidi> midi(new StandaloneMidi);
    StandaloneQuietErrors quiet;
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    std::string failures;
    // The virtual input decides the MIDI system: the first that offers it.
    for (RtMidi::Api candidate : order) {
        std::string error;
        std::unique_ptr<Input> input = NewInput(candidate, &error);
        if (input) {
            input->port->openVirtualPort(kStandaloneVirtualPortName);
            error = input->error;
        }
        // A system counts only if the virtual port opened without an error; otherwise this input
        // is destroyed and the next system is tried.
        if (input && error.empty()) {
            api = candidate;
            midi->inputs.push_back(std::move(input));
            break;
        }
        failures += std::string(failures.empty() ? "" : "; ") + SystemName(candidate) + ": " + error;
    }
    if (api == RtMidi::UNSPECIFIED) {
        warnings->push_back("no MIDI system (" + failures + ")");
        return nullptr;
    }
    *description = std::string(SystemName(api)) + ", virtual input \"" + kStandaloneVirtualPortName +
                   "\" of client \"" + ClientName(api) + "\"";
    for (const char* wanted : ports) {
        std::string error;
        std::unique_ptr<Input> input = NewInput(api, &error);
        if (!input) {
            warnings->push_back(std::string("MIDI port ") + wanted + ": " + error);
            continue;
        }
        unsigned int count = input->port->getPortCount();
        char* end = nullptr;
        unsigned long index = std::strtoul(wanted, &end, 10);
        // The whole text must be a number to count as an index: "2" is one, "2nd" is searched for
        // as a name.
        bool byIndex = end != wanted && !*end;
        int found = -1;
        for (unsigned int i = 0; i < count && found < 0; i++) {
            std::string name = input->port->getPortName(i);
            // Never our own virtual input: that would play every note twice.
            if (name.find(kStandaloneVirtualPortName) != std::string::npos) continue;
            // The first match wins, and names match in part and in either case: "key" finds "USB
            // Keyboard". A skipped port still advances i, so numbers remain RtMidi's own.
            if (byIndex ? i == index : Lower(name).find(Lower(wanted)) != std::string::npos) found = (int)i;
        }
        if (found < 0) {
            warnings->push_back(std::string("no MIDI input ") + (byIndex ? "number " : "called '") + wanted +
                                (byIndex ? "" : "'") + " (--list-devices lists them)");
            continue;
        }
        input->port->openPort((unsigned int)found, "Tessary from " + input->port->getPortName((unsigned int)found));
        if (!input->error.empty()) {
            warnings->push_back(std::string("MIDI port ") + wanted + ": " + input->error);
            continue;
        }
        midi->inputs.push_back(std::move(input));
    }
    // The virtual input is first in the list and so first to get a place. One that is refused
    // stays in the list, to be closed with the others.
    for (auto& input : midi->inputs)
        if (!StandaloneEngineAddInput(engine, input->queue.get()))
            warnings->push_back("too many MIDI inputs: one is not heard");
    return midi.release();
}

void StandaloneMidiClose(StandaloneMidi* midi) {
    if (!midi) return;
    // Callbacks stop before the delete below frees the rings they write to.
    for (auto& input : midi->inputs) {
        input->port->cancelCallback();
        input->port->closePort();
    }
    delete midi;
}

// Has to be called before StandaloneMidiClose, which frees the counters. They are atomic, so the
// inputs may still be running.
unsigned long StandaloneMidiDropped(const StandaloneMidi* midi) {
    unsigned long dropped = 0;
    if (!midi) return 0;
    for (const auto& input : midi->inputs) dropped += input->queue->dropped.load();
    return dropped;
}
