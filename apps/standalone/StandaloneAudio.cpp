#include "apps/standalone/StandaloneAudio.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "apps/standalone/StandaloneRender.h"

struct StandaloneAudio {
    std::unique_ptr<RtAudio> audio;
    StandaloneEngine* engine;
};

namespace {

const char* ApiName(RtAudio::Api api) {
    switch (api) {
        case RtAudio::LINUX_ALSA: return "alsa";
        case RtAudio::LINUX_PULSE: return "pulse";
        case RtAudio::UNIX_JACK: return "jack";
        default: return "other";
    }
}

RtAudio::Api ApiOf(StandaloneAudioApi api) {
    switch (api) {
        case kStandaloneApiAlsa: return RtAudio::LINUX_ALSA;
        case kStandaloneApiPulse: return RtAudio::LINUX_PULSE;
        case kStandaloneApiJack: return RtAudio::UNIX_JACK;
        default: return RtAudio::UNSPECIFIED;
    }
}

// RtAudio's warnings would go to standard error as they happen; the
// program reports what matters itself.
void Quiet(RtAudioError::Type, const std::string&) {}

std::string Lower(std::string text) {
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

int Callback(void* output, void*, unsigned int frames, double, RtAudioStreamStatus status, void* user) {
    StandaloneAudio* audio = (StandaloneAudio*)user;
    float* left = (float*)output;
    StandaloneRenderBlock(audio->engine, left, left + frames, frames, (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0);
    return 0;
}

// The output device named by text (an index, or part of a name without
// regard to case), or -1 with a message.
int FindDevice(RtAudio* audio, const char* text, std::string* message) {
    unsigned int count = audio->getDeviceCount();
    char* end = nullptr;
    unsigned long index = std::strtoul(text, &end, 10);
    if (end != text && !*end) {
        if (index < count) return (int)index;
        *message = std::string("there is no audio device ") + text + " (--list-devices lists them)";
        return -1;
    }
    std::string wanted = Lower(text);
    for (unsigned int i = 0; i < count; i++) {
        RtAudio::DeviceInfo info = audio->getDeviceInfo(i);
        if (info.probed && info.outputChannels > 0 && Lower(info.name).find(wanted) != std::string::npos) return (int)i;
    }
    *message = std::string("no audio output device is called '") + text + "' (--list-devices lists them)";
    return -1;
}

} // namespace

static void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

StandaloneQuietErrors::StandaloneQuietErrors() : saved(std::cerr.rdbuf(nullptr)) {}

StandaloneQuietErrors::~StandaloneQuietErrors() {
    std::cerr.rdbuf(saved);
    std::cerr.clear();
}

void StandaloneAudioQuietLibraries() {
    snd_lib_error_set_handler(QuietAlsa);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

void StandaloneAudioList() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : apis) {
        if (api != RtAudio::LINUX_ALSA && api != RtAudio::LINUX_PULSE && api != RtAudio::UNIX_JACK) continue;
        std::printf("audio api %s\n", ApiName(api));
        StandaloneQuietErrors quiet;
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            unsigned int count = audio.getDeviceCount();
            if (count == 0) std::printf("  (no devices)\n");
            for (unsigned int i = 0; i < count; i++) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (!info.probed || info.outputChannels == 0) continue;
                std::printf("  %u: %s (%u outputs%s)\n", i, info.name.c_str(), info.outputChannels,
                            info.isDefaultOutput ? ", default" : "");
            }
        } catch (const RtAudioError& error) {
            std::printf("  (unavailable: %s)\n", error.getMessage().c_str());
        }
    }
}

StandaloneAudio* StandaloneAudioOpen(const StandaloneAudioChoice& choice, StandaloneEngine* engine,
                                     StandaloneAudioInfo* info, std::string* message) {
    std::unique_ptr<StandaloneAudio> result(new StandaloneAudio{nullptr, engine});
    StandaloneQuietErrors quiet;
    try {
        result->audio.reset(new RtAudio(ApiOf(choice.api)));
        RtAudio* audio = result->audio.get();
        audio->showWarnings(false);
        if (audio->getDeviceCount() == 0) {
            *message = std::string("no audio output device (") + ApiName(audio->getCurrentApi()) + ")";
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
        unsigned int frames = choice.buffer;
        audio->openStream(&output, nullptr, RTAUDIO_FLOAT32, rate, &frames, Callback, result.get(), &options, Quiet);
        info->apiName = ApiName(audio->getCurrentApi());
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

bool StandaloneAudioStart(StandaloneAudio* audio, std::string* message) {
    try {
        audio->audio->startStream();
    } catch (const RtAudioError& error) {
        *message = error.getMessage();
        return false;
    }
    return true;
}

void StandaloneAudioClose(StandaloneAudio* audio) {
    if (!audio) return;
    try {
        if (audio->audio->isStreamRunning()) audio->audio->stopStream();
        if (audio->audio->isStreamOpen()) audio->audio->closeStream();
    } catch (const RtAudioError&) {
        // Closing is best effort; the process ends next.
    }
    delete audio;
}
