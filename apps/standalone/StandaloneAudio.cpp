/*
 * Plays the engine's sound through RtAudio on ALSA or PulseAudio. StandaloneAudioOpen chooses the
 * backend and device and opens the stream, StandaloneAudioStart sets it running, and RtAudio's
 * thread then calls Callback, which has StandaloneRenderBlock fill each block. Meanwhile the main
 * thread polls StandaloneAudioLost to learn of a failed or stalled stream, and ends with
 * StandaloneAudioClose. The threads share the engine's block counter and the failure flag and text
 * that OnError sets for the whole process, so only one stream may be open at a time.
 */
#include "apps/standalone/StandaloneAudio.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "apps/standalone/StandaloneRender.h"

// RtAudio holds this object's address as the callback's user pointer, so it must stay in place
// while the stream is open. The engine is borrowed and has to outlive the stream.
struct StandaloneAudio {
    std::unique_ptr<RtAudio> audio;
    StandaloneEngine* engine;
    // The main thread's watch over the blocks.
    uint64_t blocksSeen = 0;
    // The StandaloneNanoseconds time at which blocksSeen last changed.
    uint64_t blocksSeenAt = 0;
};

namespace {

// A stream that took no block for this long has stopped.
constexpr uint64_t kStallNanoseconds = 3000000000;

const char* ApiName(RtAudio::Api api) {
    switch (api) {
        case RtAudio::LINUX_ALSA: return "alsa";
        case RtAudio::LINUX_PULSE: return "pulse";
        default: return "other";
    }
}

// What stopped the open stream, set by RtAudio's thread (one stream is
// open at a time; the error callback has no user pointer).
std::atomic<bool> streamFailed{false};
// Plain memory guarded by streamFailed: written before the flag is set with release order, and
// read only after an acquire load has seen it set.
char streamFailure[256];

// RtAudio's warnings would go to standard error as they happen; the
// program reports what matters itself. A write the device refused (it is
// gone, or the sound server is) ends the stream; an underrun is an xrun
// that the callback counts.
void OnError(RtAudioError::Type type, const std::string& text) {
    bool fatal = type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING;
    // A warning with both "write error" and "underrun" passes; "write error" alone ends the
    // stream.
    bool refused = text.find("write error") != std::string::npos && text.find("underrun") == std::string::npos;
    // The first failure wins. Later ones return here, so the text cannot change while the main
    // thread reads it.
    if ((!fatal && !refused) || streamFailed.load(std::memory_order_acquire)) return;
    // No allocation: this may be the audio thread.
    size_t length = text.copy(streamFailure, sizeof streamFailure - 1);
    // std::string::copy adds no terminator; at most 255 characters were copied, which leaves room
    // for it.
    streamFailure[length] = 0;
    streamFailed.store(true, std::memory_order_release);
}

std::string Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values, which bytes of UTF-8
    // names can be where char is signed.
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

int Callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus status, void* user) {
    StandaloneAudio* audio = (StandaloneAudio*)user;
    float* left = (float*)output;
    // The stream is opened non-interleaved, so the right channel follows the whole left one: with
    // 256 frames it starts at sample 256. OpenOn insists on two channels, so the second half
    // exists.
    StandaloneRenderBlock(audio->engine, left, left + frames, frames, (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0,
                          StandaloneNanoseconds());
    // Zero tells RtAudio to keep the stream running.
    return 0;
}

// The output device named by text (an index, or part of a name without
// regard to case), or -1 with a message.
int FindDevice(RtAudio* audio, const char* text, std::string* message) {
    unsigned int count = audio->getDeviceCount();
    char* end = nullptr;
    unsigned long index = std::strtoul(text, &end, 10);
    // Only text that is a number to its end counts as an index: "2" is one, "2i2" is searched as a
    // name. Whether the indexed device has outputs is checked later, in OpenOn.
    if (end != text && !*end) {
        if (index < count) return (int)index;
        *message = std::string("there is no audio device ") + text + " (--list-devices lists them)";
        return -1;
    }
    std::string wanted = Lower(text);
    for (unsigned int i = 0; i < count; i++) {
        RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
        // The first match in device order wins when several names contain the text.
        if (info.probed && info.outputChannels > 0 && Lower(info.name).find(wanted) != std::string::npos) return (int)i;
    }
    *message = std::string("no audio output device is called '") + text + "' (--list-devices lists them)";
    return -1;
}

} // namespace

static void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Without a buffer std::cerr drops its output and goes into an error state, which the destructor
// clears as it restores the buffer. This affects the whole process, and nested guards must end in
// reverse order.
StandaloneQuietErrors::StandaloneQuietErrors() : saved(std::cerr.rdbuf(nullptr)) {}

StandaloneQuietErrors::~StandaloneQuietErrors() {
    std::cerr.rdbuf(saved);
    std::cerr.clear();
}

// These libraries print without going through std::cerr, so StandaloneQuietErrors cannot silence
// them. The handlers are global to each library; install them before the first device is queried.
void StandaloneAudioQuietLibraries() {
    snd_lib_error_set_handler(QuietAlsa);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

void StandaloneAudioList() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis) {
        if (api != RtAudio::LINUX_ALSA && api != RtAudio::LINUX_PULSE) continue;
        std::printf("audio api %s\n", ApiName(api));
        StandaloneQuietErrors quiet;
        // The try is inside the loop, so a backend that cannot be reached is reported and the next
        // one is still listed.
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            unsigned int count = audio.getDeviceCount();
            if (count == 0) std::printf("  (no devices)\n");
            for (unsigned int i = 0; i < count; i++) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                // Skipped devices still use up their number, so the numbers printed may have gaps
                // but remain the indices FindDevice accepts. They count from 0 in each api and
                // mean something only together with it.
                if (!info.probed || info.outputChannels == 0) continue;
                std::printf("  %u: %s (%u outputs%s)\n", i, info.name.c_str(), info.outputChannels,
                            info.isDefaultOutput ? ", default" : "");
            }
        } catch (const RtAudioError& error) {
            std::printf("  (unavailable: %s)\n", error.getMessage().c_str());
        }
    }
}

// Opens the chosen device of api; null with a message.
static StandaloneAudio* OpenOn(RtAudio::Api api, const StandaloneAudioChoice& choice, StandaloneEngine* engine,
                               StandaloneAudioInfo* info, std::string* message) {
    // Owned here until release at the end, so that each early return or exception also destroys
    // the RtAudio object.
    std::unique_ptr<StandaloneAudio> result(new StandaloneAudio{nullptr, engine});
    StandaloneQuietErrors quiet;
    try {
        result->audio.reset(new RtAudio(api));
        RtAudio* audio = result->audio.get();
        audio->showWarnings(false);
        // RtAudio falls back to another backend when the one asked for was not compiled in, so the
        // result has to be compared.
        if (audio->getCurrentApi() != api) {
            *message = std::string("this build of RtAudio has no ") + ApiName(api);
            return nullptr;
        }
        if (audio->getDeviceCount() == 0) {
            *message = std::string("no audio output device (") + ApiName(api) + ")";
            return nullptr;
        }
        int device = choice.device ? FindDevice(audio, choice.device, message) : (int)audio->getDefaultOutputDevice();
        if (device < 0) return nullptr;
        RtAudio::DeviceInfo deviceInfo = audio->getDeviceInfo((unsigned int)device);
        if (!deviceInfo.probed || deviceInfo.outputChannels == 0) {
            *message = "the audio device " + deviceInfo.name + " has no output";
            return nullptr;
        }
        unsigned int rate = choice.rate;
        // A rate chosen by the caller comes first, then the device's preferred one, then 48000.
        if (!rate) rate = deviceInfo.preferredSampleRate ? deviceInfo.preferredSampleRate : 48000;
        RtAudio::StreamParameters output;
        output.deviceId = (unsigned int)device;
        output.nChannels = deviceInfo.outputChannels >= 2 ? 2 : 1;
        if (output.nChannels < 2) {
            *message = "the audio device " + deviceInfo.name + " has only one output channel";
            return nullptr;
        }
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = "Tessary";
        // In and out: openStream may change the size to one the device accepts, and info reports
        // that value.
        unsigned int frames = choice.buffer;
        // Cleared before opening, since a failure left from an earlier stream would make
        // StandaloneAudioLost report the new one as lost at once.
        streamFailed.store(false);
        audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, Callback, result.get(), &options, OnError);
        info->apiName = ApiName(api);
        info->deviceName = deviceInfo.name;
        info->rate = audio->getStreamSampleRate();
        info->buffer = frames;
    } catch (const RtAudioError& error) {
        *message = error.getMessage();
        return nullptr;
    } catch (const std::exception& error) {
        *message = error.what();
        return nullptr;
    }
    return result.release();
}

StandaloneAudio* StandaloneAudioOpen(const StandaloneAudioChoice& choice, StandaloneEngine* engine,
                                     StandaloneAudioInfo* info, std::string* message) {
    if (choice.api == kStandaloneApiAlsa) return OpenOn(RtAudio::LINUX_ALSA, choice, engine, info, message);
    if (choice.api == kStandaloneApiPulse) return OpenOn(RtAudio::LINUX_PULSE, choice, engine, info, message);
    // With no api chosen ALSA is tried first and PulseAudio second, each with its own message, so
    // message is set only when both fail. choice.device is used for both attempts, and one index
    // can mean different devices in the two.
    std::string alsa;
    StandaloneAudio* audio = OpenOn(RtAudio::LINUX_ALSA, choice, engine, info, &alsa);
    if (audio) return audio;
    std::string pulse;
    audio = OpenOn(RtAudio::LINUX_PULSE, choice, engine, info, &pulse);
    if (!audio) *message = "alsa: " + alsa + "; pulse: " + pulse;
    return audio;
}

bool StandaloneAudioStart(StandaloneAudio* audio, std::string* message) {
    try {
        audio->audio->startStream();
    } catch (const RtAudioError& error) {
        *message = error.getMessage();
        return false;
    }
    // The baseline is taken after the start, so time spent between opening and starting does not
    // count as a stall.
    audio->blocksSeen = audio->engine->blocks.load();
    audio->blocksSeenAt = StandaloneNanoseconds();
    return true;
}

// Has to be polled from one thread, as blocksSeen and blocksSeenAt are not atomic. The failure
// flag is checked first because it carries the more exact reason.
bool StandaloneAudioLost(StandaloneAudio* audio, std::string* reason) {
    if (streamFailed.load(std::memory_order_acquire)) {
        *reason = streamFailure;
        return true;
    }
    uint64_t blocks = audio->engine->blocks.load(), now = StandaloneNanoseconds();
    if (blocks != audio->blocksSeen) {
        audio->blocksSeen = blocks;
        audio->blocksSeenAt = now;
        return false;
    }
    // The time runs from the call that last saw a new block: if that was at 10 s, a call at 12.9 s
    // returns false and one at 13 s reports the loss.
    if (now - audio->blocksSeenAt < kStallNanoseconds) return false;
    *reason = "the audio device stopped taking sound";
    return true;
}

void StandaloneAudioClose(StandaloneAudio* audio) {
    if (!audio) return;
    try {
        // A failed stream is aborted: draining a device that is gone could wait.
        if (audio->audio->isStreamRunning()) {
            if (streamFailed.load())
                audio->audio->abortStream();
            else
                audio->audio->stopStream();
        }
        if (audio->audio->isStreamOpen()) audio->audio->closeStream();
    } catch (const RtAudioError&) {
        // Closing is best effort; the process ends next.
    }
    // Reached after a caught error as well, so the object is freed either way; the engine stays
    // with the caller.
    delete audio;
}
