// tessary: the instrument as a Linux application. It creates one instance,
// plays it through its own JACK client or through RtAudio with notes from
// RtMidi, shows its editor in a GTK window, and keeps its state between
// runs with --state.
//
//   tessary [--audio-api alsa|pulse|jack] [--audio-device N|NAME] [--rate HZ] [--buffer FRAMES]
//           [--midi-port N|NAME]... [--patch FILE] [--state FILE] [--no-audio] [--no-window]
//           [--exit-after-ms N] [--dump-framebuffer FILE.png]
//   tessary --list-devices
//
// The files named are checked before anything starts. No audio device or
// no MIDI system is a warning: the editor runs alone, and the sound is
// tried again every few seconds; a sound lost while playing (the JACK
// server gone, the device unplugged) is said in the title and the terminal
// and tried again the same way. An xrun is counted and shown in the
// window's title (without the window, summed up every ten seconds), never
// fatal. Escape in the window is the panic: all sound off. Teardown runs in
// a fixed order: stop the audio, close MIDI, close the editor, save the
// state, destroy the instance. SIGINT, SIGTERM and SIGHUP end the program
// through that same teardown.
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
#include "apps/standalone/StandaloneJack.h"
#include "apps/standalone/StandaloneLive.h"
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
constexpr guint kStatusIntervalMs = 500;  // how often the title follows the xruns and the sound
constexpr uint64_t kXrunReportMs = 10000; // without the window, xruns are summed up this often

struct Session {
    StandaloneOptions options;
    bool window = false;
    GMainLoop* loop = nullptr; // without the window
    MyPlugin* plugin = nullptr;
    StandaloneEngine engine;
    StandaloneLive* live = nullptr; // null with --no-audio
    std::string noAudioReason;      // while the sound is not there
    uint64_t nextAttemptMs = 0;     // when to try opening it again
    std::string shownTitle;
    uint64_t reportedXruns = 0; // at the last summary
    uint64_t xrunReportAtMs = 0;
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

uint64_t Milliseconds() { return StandaloneNanoseconds() / 1000000; }

std::string Xruns(uint64_t count) { return std::to_string(count) + (count == 1 ? " xrun" : " xruns"); }

std::string Title() {
    std::string title = "Tessary";
    if (!session.live || !StandaloneLivePlaying(session.live)) {
        title += " \u2014 no audio";
        if (!session.noAudioReason.empty()) title += ": " + session.noAudioReason;
        return title;
    }
    uint64_t xruns = session.engine.xruns.load();
    if (xruns) title += " \u2014 " + Xruns(xruns);
    return title;
}

// Opens the sound and says what it opened; at start, says why it is not
// there (the attempts after that are quiet).
void OpenSound(bool first) {
    std::string status;
    std::vector<std::string> warnings;
    bool playing = StandaloneLiveOpen(session.live, &status, &warnings);
    for (const std::string& warning : warnings) AppWarn(kProgram, warning);
    if (playing) {
        session.noAudioReason.clear();
        std::fprintf(stderr, "%s: %s\n", kProgram, status.c_str());
        return;
    }
    session.nextAttemptMs = Milliseconds() + kStandaloneLiveRetryMilliseconds;
    if (!first) return;
    session.noAudioReason = status;
    AppWarn(kProgram, "no audio: " + status + "; trying again every " +
                          std::to_string(kStandaloneLiveRetryMilliseconds / 1000) + " s");
}

gboolean OnStatusTimer(gpointer) {
    if (session.live) {
        std::string reason;
        if (StandaloneLiveLost(session.live, &reason)) {
            session.noAudioReason = reason;
            session.nextAttemptMs = Milliseconds() + kStandaloneLiveRetryMilliseconds;
            AppWarn(kProgram, "no audio: " + reason + "; trying again every " +
                                  std::to_string(kStandaloneLiveRetryMilliseconds / 1000) + " s");
        } else if (!StandaloneLivePlaying(session.live) && Milliseconds() >= session.nextAttemptMs) {
            OpenSound(false);
        }
    }
    if (session.window) {
        std::string title = Title();
        if (title != session.shownTitle) StandaloneHostSetTitle(title.c_str());
        session.shownTitle = title;
    } else if (Milliseconds() >= session.xrunReportAtMs + kXrunReportMs) {
        // Without the window, a line now and then rather than one per xrun.
        uint64_t xruns = session.engine.xruns.load();
        if (xruns != session.reportedXruns)
            AppWarn(kProgram, Xruns(xruns - session.reportedXruns) + " in the last " +
                                  std::to_string(kXrunReportMs / 1000) + " s (" + std::to_string(xruns) + " in all)");
        session.reportedXruns = xruns;
        session.xrunReportAtMs = Milliseconds();
    }
    return G_SOURCE_CONTINUE;
}

void OnEscape(void*) { StandaloneEnginePanic(&session.engine); }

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
        StandaloneJackList();
        StandaloneAudioList();
        StandaloneMidiList();
        return kAppExitSuccess;
    }
    // A state that could not be saved at exit would lose the session's work.
    if (!StandaloneCheckFiles(options, &message)) return AppFail(kProgram, message);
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

    // The instrument is prepared for the default format; the sound, once
    // open, prepares it again for its own when they differ.
    const char* why = nullptr;
    if (!StandaloneEngineStart(&session.engine, unit, instance, options.rate ? options.rate : kDefaultRate,
                               options.buffer, &why)) {
        unit->destroy(instance);
        return AppFail(kProgram, why);
    }
    if (options.noAudio) {
        std::fprintf(stderr, "%s: no audio (--no-audio)\n", kProgram);
    } else {
        session.live = StandaloneLiveCreate(options, &session.engine, unit, instance);
        OpenSound(true);
    }
    session.xrunReportAtMs = Milliseconds();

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
        StandaloneHostSetEscapeCallback(OnEscape, nullptr);
        StandaloneHostInitialise(session.plugin, 0);
        StandaloneHostMessageLoop(0);
    } else {
        session.loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(session.loop);
        g_main_loop_unref(session.loop);
        session.loop = nullptr;
    }

    // Teardown, in order.
    StandaloneLiveDestroy(session.live);
    session.live = nullptr;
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
    if (xruns) AppWarn(kProgram, Xruns(xruns) + " while playing");
    unit->uninitialise(instance);
    unit->destroy(instance);
    return exitStatus;
}
