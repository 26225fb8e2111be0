/*
 * Chooses, starts and watches one sound output at a time, either the JACK client or an RtAudio
 * stream with separate MIDI inputs. Both paths open the output first to learn its rate and block
 * size, prepare the engine with them, and only then start the callback. The output is recorded
 * once it has started, so a set pointer means playing. A loss closes the output and clears the
 * pointer, after which opening again takes the same path. The API that first succeeded replaces
 * the default in the stored options.
 */
#include "apps/standalone/StandaloneLive.h"

#include <algorithm>

#include "apps/standalone/StandaloneAudio.h"
#include "apps/standalone/StandaloneJack.h"
#include "apps/standalone/StandaloneMidi.h"
#include "apps/standalone/StandaloneRender.h"

// At most one of jack and audio is set. Those two and midi are closed here, while engine, unit and
// instance belong to the caller.
struct StandaloneLive {
    StandaloneOptions options;
    StandaloneEngine* engine = nullptr;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    StandaloneJack* jack = nullptr;
    StandaloneAudio* audio = nullptr;
    StandaloneMidi* midi = nullptr; // with RtAudio; kept while the audio is away
    std::string midiSystem;
    bool optionsNoted = false; // --rate and --buffer under JACK are said once
};

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "a", "a and b".
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    // Three names give "a, b and c": the last one is joined by " and ", those between by a comma.
    for (size_t i = 0; i < names.size(); i++) text += (i ? (i + 1 == names.size() ? " and " : ", ") : "") + names[i];
    return text;
}

void CloseMidi(StandaloneLive* live) {
    StandaloneMidiClose(live->midi);
    live->midi = nullptr;
    // Cleared after the inputs are closed, so that they can no longer feed the engine.
    StandaloneEngineClearInputs(live->engine);
}

bool OpenJack(StandaloneLive* live, std::string* status, std::vector<std::string>* warnings) {
    StandaloneJackInfo info;
    std::string message;
    StandaloneJack* jack = StandaloneJackOpen(live->engine, &info, &message);
    if (!jack) {
        *status = message;
        return false;
    }
    const StandaloneOptions& options = live->options;
    if (!live->optionsNoted) {
        // Set at the first server reached, even if a later step fails, so repeated attempts do not
        // repeat these warnings.
        live->optionsNoted = true;
        if (options.rate && options.rate != info.rate)
            warnings->push_back("--rate " + std::to_string(options.rate) + " is not used: the JACK server runs at " +
                                std::to_string(info.rate) + " Hz");
        if (options.bufferGiven)
            warnings->push_back("--buffer is not used with JACK: the server's buffer of " +
                                std::to_string(info.buffer) + " frames is");
    }
    // MIDI comes through the client's own port now: RtMidi's inputs go.
    if (live->midi) CloseMidi(live);
    const char* why = nullptr;
    // Must precede StandaloneJackStart, whose activation lets the callback render at once.
    if (!StandaloneEngineStart(live->engine, live->unit, live->instance, info.rate, info.buffer, &why)) {
        StandaloneJackClose(jack);
        *status = why;
        return false;
    }
    if (!StandaloneJackStart(jack, options.audioDevice, options.midiPorts, &info, warnings, &message)) {
        StandaloneJackClose(jack);
        *status = message;
        return false;
    }
    live->jack = jack;
    // Once played through, the API is kept: another would hold the sound
    // card a JACK server coming back needs.
    live->options.audioApi = kStandaloneApiJack;
    *status = "playing through jack (client " + Quoted(info.client) + ", " + std::to_string(info.rate) + " Hz, " +
              std::to_string(info.buffer) + " frames): outputs " + Quoted(info.outputs[0]) + " and " +
              Quoted(info.outputs[1]) +
              (info.playback.empty() ? std::string(", not connected") : " to " + Listed(info.playback)) +
              "; MIDI input " + Quoted(info.midiInput);
    if (!info.midiSources.empty()) status->append(" from " + Listed(info.midiSources));
    return true;
}

bool OpenRtAudio(StandaloneLive* live, std::string* status, std::vector<std::string>* warnings) {
    const StandaloneOptions& options = live->options;
    // A default API is passed on as it is, and StandaloneAudioOpen then tries ALSA before
    // PulseAudio.
    StandaloneAudioChoice choice{options.audioApi, options.audioDevice, options.rate, options.buffer};
    StandaloneAudioInfo info;
    std::string message;
    StandaloneAudio* audio = StandaloneAudioOpen(choice, live->engine, &info, &message);
    if (!audio) {
        *status = message;
        return false;
    }
    const char* why = nullptr;
    // The larger size is prepared: 256 asked for and 512 reported gives 512, while 256 and 128
    // gives 256.
    if (!StandaloneEngineStart(live->engine, live->unit, live->instance, info.rate,
                               std::max(options.buffer, info.buffer), &why)) {
        StandaloneAudioClose(audio);
        *status = why;
        return false;
    }
    // Inputs left open from before a loss or a failed start are used again, so MIDI is opened only
    // when there is none.
    if (!live->midi) live->midi = StandaloneMidiOpen(options.midiPorts, live->engine, warnings, &live->midiSystem);
    if (!StandaloneAudioStart(audio, &message)) {
        StandaloneAudioClose(audio);
        *status = message;
        return false;
    }
    live->audio = audio;
    // Fixes the API for later attempts, so a loss does not lead back to trying JACK. Only this
    // object's copy of the options changes.
    live->options.audioApi = info.apiName == "pulse" ? kStandaloneApiPulse : kStandaloneApiAlsa;
    *status = "playing through " + info.apiName + " (" + info.deviceName + ", " + std::to_string(info.rate) + " Hz, " +
              std::to_string(info.buffer) + " frames)";
    if (live->midi) status->append("; MIDI from " + live->midiSystem);
    return true;
}

} // namespace

StandaloneLive* StandaloneLiveCreate(const StandaloneOptions& options, StandaloneEngine* engine,
                                     const AUPluginInterface* unit, AUInstance* instance) {
    StandaloneLive* live = new StandaloneLive;
    // The device and MIDI port names are copied as pointers, so their text must outlive this
    // object.
    live->options = options;
    live->engine = engine;
    live->unit = unit;
    live->instance = instance;
    return live;
}

bool StandaloneLiveOpen(StandaloneLive* live, std::string* status, std::vector<std::string>* warnings) {
    // When already playing, status and warnings are left untouched.
    if (StandaloneLivePlaying(live)) return true;
    StandaloneAudioApi api = live->options.audioApi;
    if (api == kStandaloneApiJack) return OpenJack(live, status, warnings);
    std::string jackReason;
    // JACK comes first by default. Its failure is kept aside, because OpenRtAudio writes its own
    // text to status.
    if (api == kStandaloneApiDefault && OpenJack(live, &jackReason, warnings)) {
        *status = jackReason;
        return true;
    }
    if (OpenRtAudio(live, status, warnings)) return true;
    // Both reasons are given, as in "jack: no JACK server is running; " followed by RtAudio's
    // message.
    if (api == kStandaloneApiDefault) *status = "jack: " + jackReason + "; " + *status;
    return false;
}

bool StandaloneLivePlaying(const StandaloneLive* live) { return live->jack || live->audio; }

// Clearing the pointer makes StandaloneLivePlaying false, which StandaloneLiveOpen needs in order
// to open again. RtMidi's inputs stay open meanwhile.
bool StandaloneLiveLost(StandaloneLive* live, std::string* reason) {
    if (live->jack && StandaloneJackLost(live->jack, reason)) {
        StandaloneJackClose(live->jack);
        live->jack = nullptr;
        return true;
    }
    if (live->audio && StandaloneAudioLost(live->audio, reason)) {
        StandaloneAudioClose(live->audio);
        live->audio = nullptr;
        return true;
    }
    return false;
}

void StandaloneLiveDestroy(StandaloneLive* live) {
    if (!live) return;
    // The sound stops before MIDI is closed. CloseMidi still uses the engine, so the caller must
    // keep it alive until this returns.
    StandaloneJackClose(live->jack);
    StandaloneAudioClose(live->audio);
    CloseMidi(live);
    delete live;
}
