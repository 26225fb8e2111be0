// tessary: the instrument as a Linux application. It creates one instance,
// plays it through RtAudio with notes from RtMidi, shows its editor in a
// GTK window, and keeps its state between runs with --state.
//
//   tessary [--audio-api alsa|pulse|jack] [--audio-device N|NAME] [--rate HZ] [--buffer FRAMES]
//           [--midi-port N|NAME]... [--patch FILE] [--state FILE] [--no-audio] [--no-window]
//           [--exit-after-ms N] [--dump-framebuffer FILE.png]
//   tessary --list-devices
//
// No audio device or no MIDI system is a warning: the editor runs alone. An
// xrun is counted and shown in the window's title, never fatal. Teardown
// runs in a fixed order: stop the audio, close MIDI, close the editor, save
// the state, destroy the instance. SIGINT, SIGTERM and SIGHUP end the
// program through that same teardown.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/common/AppCommandLine.h"
#include "apps/standalone/StandaloneAudio.h"
#include "apps/standalone/StandaloneEditor.h"
#include "apps/standalone/StandaloneMidi.h"
#include "apps/standalone/StandaloneOptions.h"
#include "apps/standalone/StandaloneRender.h"
#include "apps/standalone/StandaloneState.h"
#include "engine/PluginInstance.h"
#include "library/Patch.h"
#include "library/WideString.h"
#include "platform/gtk/PlatformGtk.h"
#include "plugin/Instrument.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/toolkit/UIState.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

const char kProgram[] = "tessary";
constexpr uint32_t kDefaultRate = 48000;
constexpr guint kStatusIntervalMs = 500; // how often the title follows the xrun count

struct Session {
    StandaloneOptions options;
    bool window = false;
    bool audioRunning = false;
    GMainLoop* loop = nullptr; // without the window
    MyPlugin* plugin = nullptr;
    StandaloneEngine engine;
    uint64_t shownXruns = UINT64_MAX; // the first status tick sets the title
    bool dumpScheduled = false;
    bool dumpWritten = false;
    bool dumpFailed = false;
};

Session session;

void Quit() {
    if (session.window)
        StandaloneHostQuit();
    else if (session.loop)
        g_main_loop_quit(session.loop);
}

gboolean OnSignal(gpointer) {
    Quit();
    return G_SOURCE_CONTINUE;
}

gboolean OnExitTimer(gpointer) {
    Quit();
    return G_SOURCE_REMOVE;
}

std::string Title() {
    std::string title = "Tessary";
    if (!session.audioRunning) title += " \u2014 no audio";
    uint64_t xruns = session.engine.xruns.load();
    if (xruns) title += " \u2014 " + std::to_string(xruns) + (xruns == 1 ? " xrun" : " xruns");
    return title;
}

gboolean OnStatusTimer(gpointer) {
    uint64_t xruns = session.engine.xruns.load();
    if (xruns == session.shownXruns) return G_SOURCE_CONTINUE;
    session.shownXruns = xruns;
    if (session.window)
        StandaloneHostSetTitle(Title().c_str());
    else if (xruns)
        AppWarn(kProgram, std::to_string(xruns) + (xruns == 1 ? " xrun" : " xruns") + " so far");
    return G_SOURCE_CONTINUE;
}

// --dump-framebuffer: the first frame on screen, once the display has it.
gboolean DumpFramebuffer(gpointer) {
    gdk_display_sync(gdk_display_get_default());
    const UIFramebuffer& frame = session.plugin->ui->framebuffer;
    uint8_t* bytes = nullptr;
    uint64_t count = 0;
    const char* why = "the editor has no frame";
    std::string message;
    bool written = frame.pixels &&
                   ImageEncodePNG(frame.pixels, frame.width, frame.height, frame.width, kImageOrderFramebuffer, &bytes,
                                  &count, &why) &&
                   AppWriteFile(session.options.dumpFramebufferPath, bytes, count, &message);
    free(bytes);
    session.dumpWritten = written;
    if (!written) {
        AppFail(kProgram, message.empty() ? std::string(session.options.dumpFramebufferPath) + ": " + why : message);
        session.dumpFailed = true;
    }
    return G_SOURCE_REMOVE;
}

void OnFrameDrawn(void*, MyPlugin*) {
    if (session.dumpScheduled || !session.options.dumpFramebufferPath) return;
    session.dumpScheduled = true;
    // Right after this frame's paint, before the next timer tick can change it.
    g_idle_add_full(G_PRIORITY_DEFAULT, DumpFramebuffer, nullptr, nullptr);
}

bool LoadPatch(const char* path, std::string* message) {
    char32_t* wide = WCharStringFromCString(path, -1);
    bool loaded = wide && PatchLoadFromPath(session.plugin, wide, false);
    free(wide);
    if (!loaded) *message = std::string(path) + ": not a patch the instrument can load";
    return loaded;
}

} // namespace

int main(int argc, char** argv) {
    StandaloneOptions& options = session.options;
    std::string message;
    StandaloneParse parse = StandaloneParseOptions(argc, argv, &options, &message);
    if (parse == kStandaloneParseDone) return kAppExitSuccess;
    if (parse == kStandaloneParseUsageError) return AppUsageError(kProgram, message);
    StandaloneAudioQuietLibraries();
    if (options.listDevices) {
        StandaloneAudioList();
        StandaloneMidiList();
        return kAppExitSuccess;
    }
    signal(SIGPIPE, SIG_IGN);

    session.window = !options.noWindow;
    if (session.window && !PlatformGtkInitialise(&argc, &argv)) {
        if (options.dumpFramebufferPath) return AppFail(kProgram, "no display: --dump-framebuffer needs the window");
        AppWarn(kProgram, "no display: running without the window");
        session.window = false;
    }

    // The instance, as a host creates it, with the editor installed first.
    StandaloneEditorInstall();
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    AUInstance* instance = unit ? unit->create() : nullptr;
    session.plugin = InstrumentPluginOf(instance);
    if (!session.plugin) return AppFail(kProgram, "the instrument could not be created");
    bool saveState = options.statePath != nullptr;
    if (options.statePath) {
        StandaloneStateResult loaded = StandaloneStateLoad(unit, instance, options.statePath, &message);
        if (loaded == kStandaloneStateRefused) {
            AppWarn(kProgram, message + "; starting fresh, and the file will not be overwritten");
            saveState = false;
        }
    }
    if (options.patchPath && !LoadPatch(options.patchPath, &message)) {
        unit->destroy(instance);
        return AppFail(kProgram, message);
    }

    // Audio first: its rate and block size prepare the instrument.
    StandaloneAudio* audio = nullptr;
    StandaloneAudioInfo audioInfo;
    if (!options.noAudio) {
        StandaloneAudioChoice choice{options.audioApi, options.audioDevice, options.rate, options.buffer};
        audio = StandaloneAudioOpen(choice, &session.engine, &audioInfo, &message);
        if (!audio) AppWarn(kProgram, "no audio: " + message);
    }
    uint32_t rate = audio ? audioInfo.rate : (options.rate ? options.rate : kDefaultRate);
    uint32_t frames = std::max(options.buffer, audio ? audioInfo.buffer : 0u);
    const char* why = nullptr;
    if (!StandaloneEngineStart(&session.engine, unit, instance, rate, frames, &why)) {
        StandaloneAudioClose(audio);
        unit->destroy(instance);
        return AppFail(kProgram, why);
    }
    std::vector<std::string> warnings;
    std::string midiSystem;
    bool preferJack = (audio && audioInfo.apiName == "jack") || options.audioApi == kStandaloneApiJack;
    StandaloneMidi* midi = StandaloneMidiOpen(preferJack, options.midiPorts, &session.engine, &warnings, &midiSystem);
    for (const std::string& warning : warnings) AppWarn(kProgram, warning);
    if (audio && !StandaloneAudioStart(audio, &message)) {
        AppWarn(kProgram, "no audio: " + message);
        StandaloneAudioClose(audio);
        audio = nullptr;
    }
    session.audioRunning = audio != nullptr;
    std::string status = audio ? "playing through " + audioInfo.apiName + " (" + audioInfo.deviceName + ", " +
                                     std::to_string(audioInfo.rate) + " Hz, " + std::to_string(audioInfo.buffer) +
                                     " frames)"
                               : std::string("no audio");
    if (midi) status += "; MIDI from " + midiSystem + ", virtual input \"" + kStandaloneVirtualPortName + "\"";
    std::fprintf(stderr, "%s: %s\n", kProgram, status.c_str());

    // The editor and the main loop.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(number, OnSignal, nullptr);
    if (options.exitAfterMilliseconds) g_timeout_add(options.exitAfterMilliseconds, OnExitTimer, nullptr);
    g_timeout_add(kStatusIntervalMs, OnStatusTimer, nullptr);
    bool editorOpen = false;
    if (session.window) {
        editorOpen = StandaloneEditorOpen(session.plugin, &message);
        if (!editorOpen) {
            AppWarn(kProgram, message + "; running without the window");
            session.window = false;
        }
    }
    if (session.window) {
        PlatformGtkSetFrameCallback(OnFrameDrawn, nullptr);
        StandaloneHostInitialise(session.plugin, 0);
        StandaloneHostMessageLoop(0);
    } else {
        session.loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(session.loop);
        g_main_loop_unref(session.loop);
        session.loop = nullptr;
    }

    // Teardown, in order.
    StandaloneAudioClose(audio);
    StandaloneMidiClose(midi);
    if (editorOpen) StandaloneEditorClose(session.plugin);
    StandaloneHostShutdown();
    if (options.dumpFramebufferPath && session.window && !session.dumpWritten && !session.dumpFailed) {
        AppFail(kProgram, std::string(options.dumpFramebufferPath) + ": not written, the window was not drawn in time");
        session.dumpFailed = true;
    }
    int exitStatus = session.dumpFailed ? kAppExitFailure : kAppExitSuccess;
    if (saveState && !StandaloneStateSave(unit, instance, options.statePath, &message)) {
        AppFail(kProgram, message);
        exitStatus = kAppExitFailure;
    }
    uint64_t xruns = session.engine.xruns.load();
    if (xruns) AppWarn(kProgram, std::to_string(xruns) + (xruns == 1 ? " xrun" : " xruns") + " while playing");
    unit->uninitialise(instance);
    unit->destroy(instance);
    return exitStatus;
}
