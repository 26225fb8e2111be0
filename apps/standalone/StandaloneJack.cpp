/*
 * Registers a JACK client with two audio outputs and a MIDI input, and renders the engine inside
 * JACK's process callback. Opening registers the ports and reports rate and buffer, the caller
 * prepares the engine with these, and starting then activates the client and makes the
 * connections. The callbacks reach the engine through one heap object passed as their user
 * pointer. The shutdown callback leaves its reason there and raises an atomic flag, which the main
 * thread polls. Playback clients and MIDI sources are picked from the same ordered lists that are
 * printed with numbers.
 */
#include "apps/standalone/StandaloneJack.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/standalone/StandaloneMidi.h"
#include "apps/standalone/StandaloneRender.h"

// The callbacks hold this object's address, so it must live until jack_client_close has returned.
// The engine is borrowed and is not freed here.
struct StandaloneJack {
    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] = {};
    jack_port_t* midiInput = nullptr;
    StandaloneEngine* engine = nullptr;
    // Set once jack_activate has succeeded, so that StandaloneJackClose knows whether there is
    // something to deactivate.
    bool active = false;
    // Written by the shutdown callback, then published by lost.
    char reason[256] = {};
    std::atomic<bool> lost{false};
};

namespace {

constexpr char kOutputNames[2][16] = {"outport 0", "outport 1"};

// The cast to unsigned char matters: tolower is undefined for the negative values that bytes above
// 127 have where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

// JACK names a port as client:port, so "system:playback_1" gives "system". Without a colon, find
// returns npos and the whole text comes back.
std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }

// The ports JACK lists for a pattern of type and flags, in its order.
std::vector<std::string> Ports(jack_client_t* client, const char* type, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    // jack_get_ports returns null when nothing matches, which ends here as an empty list. The
    // names are copied, so the array can be freed right after.
    for (int i = 0; ports && ports[i]; i++) names.push_back(ports[i]);
    if (ports) jack_free(ports);
    return names;
}

// The other clients with audio inputs, in the order their ports are listed.
std::vector<std::string> PlaybackClients(jack_client_t* client) {
    std::string self = jack_get_client_name(client);
    std::vector<std::string> clients;
    for (const std::string& port : Ports(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)) {
        std::string owner = ClientOf(port);
        if (owner == self) continue;
        bool known = false;
        // A client is listed once however many inputs it has: system:playback_1 and
        // system:playback_2 give one "system". Its position is the number StandaloneJackList
        // prints and Find accepts.
        for (const std::string& seen : clients) known |= seen == owner;
        if (!known) clients.push_back(owner);
    }
    return clients;
}

// The MIDI outputs of the other clients.
std::vector<std::string> MidiSources(jack_client_t* client) {
    std::string self = jack_get_client_name(client);
    std::vector<std::string> sources;
    for (const std::string& port : Ports(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput))
        if (ClientOf(port) != self) sources.push_back(port);
    return sources;
}

// The entry of names wanted names: an index, or the first that contains it
// without regard to case; -1 when none.
int Find(const std::vector<std::string>& names, const char* wanted) {
    char* end = nullptr;
    unsigned long index = std::strtoul(wanted, &end, 10);
    // Only text that is a number to its very end is an index. With three names, "1" gives 1 and
    // "7" gives -1 without a search by name, while "2i2" stops at the "i" and is searched for as
    // text.
    if (end != wanted && !*end) return index < names.size() ? (int)index : -1;
    for (size_t i = 0; i < names.size(); i++)
        if (Lower(names[i]).find(Lower(wanted)) != std::string::npos) return (int)i;
    return -1;
}

bool Connect(jack_client_t* client, const std::string& from, const std::string& to) {
    int status = jack_connect(client, from.c_str(), to.c_str());
    // EEXIST means the two ports are already connected, which is the result wanted.
    return status == 0 || status == EEXIST;
}

// The audio thread: the cycle's MIDI, in the order JACK keeps it (by
// frame), then the render.
int Process(jack_nframes_t frames, void* user) {
    StandaloneJack* jack = (StandaloneJack*)user;
    StandaloneEngine* engine = jack->engine;
    float* left = (float*)jack_port_get_buffer(jack->outputs[0], frames);
    float* right = (float*)jack_port_get_buffer(jack->outputs[1], frames);
    void* midi = jack_port_get_buffer(jack->midiInput, frames);
    uint32_t waiting = jack_midi_get_event_count(midi), count = 0;
    for (uint32_t i = 0; i < waiting; i++) {
        jack_midi_event_t event;
        uint32_t message;
        // Events that cannot be read or packed are passed over and do not count as dropped.
        if (jack_midi_event_get(&event, midi, i) != 0 || !StandaloneMidiPack(event.buffer, event.size, &message))
            continue;
        // The loop goes on past the limit so that the counter is exact: three usable messages too
        // many add 3 to midiDropped, and the earliest ones are kept.
        if (count == kStandaloneMidiPerBlock) {
            engine->midiDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // event.time is the frame offset within this cycle, so a message can take effect at its
        // own frame and not at the start of the block.
        engine->events[count++] = StandaloneMidiEvent{event.time, message};
    }
    StandaloneRenderEvents(engine, left, right, frames, engine->events, count, false);
    return 0;
}

// Relaxed order is enough, since the counter publishes no other data.
int OnXrun(void* user) {
    ((StandaloneJack*)user)->engine->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Runs as a signal handler would: copies the reason and raises the flag.
void OnShutdown(jack_status_t, const char* reason, void* user) {
    StandaloneJack* jack = (StandaloneJack*)user;
    size_t length = 0;
    // Stops at 255 characters to leave room for the terminator. A null reason leaves an empty
    // string, which StandaloneJackLost replaces with its own text.
    while (reason && reason[length] && length + 1 < sizeof jack->reason) {
        jack->reason[length] = reason[length];
        length++;
    }
    jack->reason[length] = 0;
    // Must come after the text is complete: the release store pairs with the acquire load in
    // StandaloneJackLost, so whoever sees the flag also sees the whole reason.
    jack->lost.store(true, std::memory_order_release);
}

} // namespace

void StandaloneJackList() {
    // With JackNoStartServer, asking for the list does not launch a server as a side effect.
    jack_client_t* client = jack_client_open("Tessary list", JackNoStartServer, nullptr);
    std::printf("audio api jack\n");
    if (!client) {
        std::printf(
            "  (unavailable: no JACK server is running)\nmidi jack\n  (unavailable: no JACK server is running)\n");
        return;
    }
    std::vector<std::string> clients = PlaybackClients(client);
    std::vector<std::string> physical = Ports(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
    if (clients.empty()) std::printf("  (no devices)\n");
    for (size_t i = 0; i < clients.size(); i++) {
        size_t inputs = 0;
        for (const std::string& port : Ports(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
            inputs += ClientOf(port) == clients[i];
        // The default is the owner of the first physical input, because StandaloneJackStart
        // without a device feeds the physical ports from the first one on.
        bool isDefault = !physical.empty() && ClientOf(physical[0]) == clients[i];
        std::printf("  %zu: %s (%zu inputs%s)\n", i, clients[i].c_str(), inputs, isDefault ? ", default" : "");
    }
    std::printf("midi jack\n");
    std::vector<std::string> sources = MidiSources(client);
    if (sources.empty()) std::printf("  (no inputs)\n");
    for (size_t i = 0; i < sources.size(); i++) std::printf("  %zu: %s\n", i, sources[i].c_str());
    jack_client_close(client);
}

StandaloneJack* StandaloneJackOpen(StandaloneEngine* engine, StandaloneJackInfo* info, std::string* message) {
    jack_status_t status;
    jack_client_t* client = jack_client_open(kStandaloneJackClientName, JackNoStartServer, &status);
    if (!client) {
        *message = status & JackServerFailed ? "no JACK server is running" : "the JACK server refused the client";
        return nullptr;
    }
    StandaloneJack* jack = new StandaloneJack;
    jack->client = client;
    jack->engine = engine;
    for (int i = 0; i < 2; i++)
        jack->outputs[i] = jack_port_register(client, kOutputNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack->midiInput =
        jack_port_register(client, kStandaloneVirtualPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!jack->outputs[0] || !jack->outputs[1] || !jack->midiInput) {
        *message = "the JACK server refused tessary's ports";
        // active is still false, so this closes the client without deactivating it, and any ports
        // that were made go with it.
        StandaloneJackClose(jack);
        return nullptr;
    }
    // JACK wants its callbacks set before the client is activated.
    jack_set_process_callback(client, Process, jack);
    jack_set_xrun_callback(client, OnXrun, jack);
    jack_on_info_shutdown(client, OnShutdown, jack);
    *info = StandaloneJackInfo{};
    info->client = jack_get_client_name(client);
    for (int i = 0; i < 2; i++) info->outputs[i] = jack_port_name(jack->outputs[i]);
    info->midiInput = jack_port_name(jack->midiInput);
    info->rate = jack_get_sample_rate(client);
    info->buffer = jack_get_buffer_size(client);
    return jack;
}

bool StandaloneJackStart(StandaloneJack* jack, const char* device, const std::vector<const char*>& midiPorts,
                         StandaloneJackInfo* info, std::vector<std::string>* warnings, std::string* message) {
    // The process callback can run from this call on, so the engine must be prepared by now. The
    // connections follow because JACK does not connect the ports of an inactive client.
    if (jack_activate(jack->client) != 0) {
        *message = "the JACK server did not start tessary's client";
        return false;
    }
    jack->active = true;
    std::vector<std::string> targets;
    if (device) {
        std::vector<std::string> clients = PlaybackClients(jack->client);
        int found = Find(clients, device);
        if (found < 0)
            warnings->push_back(std::string("no JACK client with audio inputs is called '") + device +
                                "' (--list-devices lists them)");
        else
            for (const std::string& port : Ports(jack->client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
                if (ClientOf(port) == clients[(size_t)found]) targets.push_back(port);
    } else {
        targets = Ports(jack->client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
        if (targets.empty()) warnings->push_back("the JACK server has no playback ports: connect tessary's outputs");
    }
    info->playback.clear();
    for (size_t i = 0; i < 2 && !targets.empty(); i++) {
        // The last port stands in when there are too few: with one target both outputs feed port
        // 0, with four they feed ports 0 and 1. With no target the loop does not run and the
        // outputs stay unconnected.
        const std::string& target = targets[std::min(i, targets.size() - 1)];
        if (Connect(jack->client, info->outputs[i], target))
            info->playback.push_back(target);
        else
            warnings->push_back("could not connect " + info->outputs[i] + " to " + target);
    }
    info->midiSources.clear();
    std::vector<std::string> sources = MidiSources(jack->client);
    for (const char* wanted : midiPorts) {
        int found = Find(sources, wanted);
        if (found < 0) {
            warnings->push_back(std::string("no JACK MIDI output is called '") + wanted +
                                "' (--list-devices lists them)");
            continue;
        }
        const std::string& source = sources[(size_t)found];
        if (Connect(jack->client, source, info->midiInput))
            info->midiSources.push_back(source);
        else
            warnings->push_back("could not connect " + source + " to " + info->midiInput);
    }
    // Missing or failed connections are only warnings, as the client is running and can still be
    // connected from outside.
    return true;
}

bool StandaloneJackLost(StandaloneJack* jack, std::string* reason) {
    // The flag is not cleared, so this stays true on each later call until the client is closed.
    if (!jack->lost.load(std::memory_order_acquire)) return false;
    *reason = jack->reason[0] ? jack->reason : "the JACK server shut the client down";
    return true;
}

void StandaloneJackClose(StandaloneJack* jack) {
    if (!jack) return;
    // After a shutdown the client is only closed: the server is gone.
    if (jack->active && !jack->lost.load(std::memory_order_acquire)) jack_deactivate(jack->client);
    jack_client_close(jack->client);
    // Freed only after the client is closed, since the callbacks use it until then.
    delete jack;
}
