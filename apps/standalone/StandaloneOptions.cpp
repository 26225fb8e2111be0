/*
 * Turns the command line into StandaloneOptions and checks the files it names. Parsing takes one
 * argument at a time from the shared cursor, matches it against a table whose positions are the
 * Option values, and stops at the first wrong one; rules that join several options wait until the
 * loop is over. The result tells the caller to run, to end, or to report a usage error with the
 * message. The file check is a separate step that takes the filled options and touches the disk.
 */
#include "apps/standalone/StandaloneOptions.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/common/AppCommandLine.h"

namespace {

const char kProgram[] = "tessary";

const char kUsage[] =
    "usage: tessary [OPTIONS]\n"
    "\n"
    "Plays the instrument live: the editor in a window, sound through ALSA,\n"
    "PulseAudio or JACK, notes from any MIDI keyboard or sequencer. A virtual MIDI\n"
    "input, \"Tessary in\", is always offered.\n"
    "\n"
    "  --list-devices        list the audio APIs, their output devices and the\n"
    "                        MIDI inputs, then exit\n"
    "  --audio-api API       alsa, pulse or jack (default: the first that has a\n"
    "                        device, JACK first)\n"
    "  --audio-device DEV    an output device by number or name (default: the\n"
    "                        API's default output)\n"
    "  --rate HZ             sample rate, 8000-384000 (default: the device's;\n"
    "                        with JACK, the server's)\n"
    "  --buffer FRAMES       frames per audio block, 16-8192 (default 256; with\n"
    "                        JACK, the server's)\n"
    "  --midi-port PORT      also listen to this MIDI input, by number or name;\n"
    "                        may be given again\n"
    "  --patch FILE          load a .synthpatch file at start\n"
    "  --state FILE          load the instrument's state from FILE at start and\n"
    "                        save it there at exit\n"
    "  --no-audio            run without audio (the editor alone)\n"
    "  --no-window           run without the editor window\n"
    "  --exit-after-ms N     quit after N milliseconds\n"
    "  --dump-framebuffer FILE.png\n"
    "                        write the editor's first frame on screen as a PNG\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "\n"
    "No audio device or no MIDI system is a warning: the editor runs alone, and\n"
    "tessary tries again every few seconds. Escape in the window silences every\n"
    "note (all sound off).\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The values are positions in kOptions, so both lists must keep the same order. An option added
// here without its table entry still compiles: the missing entries at the end are zero-filled, and
// the later options answer to the wrong names.
enum Option {
    kOptionHelp,
    kOptionVersion,
    kOptionListDevices,
    kOptionAudioApi,
    kOptionAudioDevice,
    kOptionRate,
    kOptionBuffer,
    kOptionMidiPort,
    kOptionPatch,
    kOptionState,
    kOptionNoAudio,
    kOptionNoWindow,
    kOptionExitAfter,
    kOptionDumpFramebuffer,
    kOptionCount
};

// Each entry holds the long name, the short letter or 0, and whether a value follows.
const AppOption kOptions[kOptionCount] = {
    {"--help", 'h', false},       {"--version", 0, false},         {"--list-devices", 0, false},
    {"--audio-api", 0, true},     {"--audio-device", 0, true},     {"--rate", 0, true},
    {"--buffer", 0, true},        {"--midi-port", 0, true},        {"--patch", 0, true},
    {"--state", 0, true},         {"--no-audio", 0, false},        {"--no-window", 0, false},
    {"--exit-after-ms", 0, true}, {"--dump-framebuffer", 0, true},
};

// Takes plain decimal text that lies within the limits and leaves value untouched otherwise. The
// text must be used up to its end: "48000" passes, "48k" stops at the k and fails. The limits are
// compared in unsigned long, before the cast to 32 bits could cut a large number down to one that
// seems to fit.
bool ParseUnsigned(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    unsigned long parsed = std::strtoul(text, &end, 10);
    // strtoul accepts a sign and wraps negative numbers round to large ones, hence the test of the
    // first character.
    if (errno || end == text || *end || text[0] == '-' || text[0] == '+' || parsed < minimum || parsed > maximum)
        return false;
    *value = (uint32_t)parsed;
    return true;
}

std::string Range(uint32_t minimum, uint32_t maximum) {
    return std::to_string(minimum) + "-" + std::to_string(maximum);
}

} // namespace

// Arguments count in order: --help or --version ends parsing at once, so a mistake after it goes
// unnoticed, while one before it is reported. A repeated option overwrites the earlier value,
// except --midi-port, which collects them. After an error, options holds whatever was read up to
// then.
StandaloneParse StandaloneParseOptions(int argc, char** argv, StandaloneOptions* options, std::string* message) {
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, kOptions, kOptionCount);
        if (argument.kind == kAppArgumentEnd) break;
        if (argument.kind == kAppArgumentError) {
            *message = argument.message;
            return kStandaloneParseUsageError;
        }
        if (argument.kind == kAppArgumentWord) {
            *message = std::string("unexpected argument '") + argument.value + "'";
            return kStandaloneParseUsageError;
        }
        // Only the cases whose table entry takes a value may use this.
        const char* value = argument.value;
        switch (argument.option) {
            case kOptionHelp: std::fputs(kUsage, stdout); return kStandaloneParseDone;
            case kOptionVersion: AppPrintVersion(kProgram); return kStandaloneParseDone;
            case kOptionListDevices: options->listDevices = true; break;
            case kOptionAudioApi:
                if (!std::strcmp(value, "alsa"))
                    options->audioApi = kStandaloneApiAlsa;
                else if (!std::strcmp(value, "pulse"))
                    options->audioApi = kStandaloneApiPulse;
                else if (!std::strcmp(value, "jack"))
                    options->audioApi = kStandaloneApiJack;
                else {
                    *message = std::string("--audio-api takes alsa, pulse or jack, not '") + value + "'";
                    return kStandaloneParseUsageError;
                }
                break;
            // Texts such as this one are stored as pointers, not copied, so the argument text must
            // outlive options.
            case kOptionAudioDevice: options->audioDevice = value; break;
            // The minimum keeps 0 from being entered, so a rate of 0 still means that none was
            // asked for.
            case kOptionRate:
                if (!ParseUnsigned(value, kStandaloneMinimumRate, kStandaloneMaximumRate, &options->rate)) {
                    *message = std::string("--rate takes ") + Range(kStandaloneMinimumRate, kStandaloneMaximumRate) +
                               " Hz, not '" + value + "'";
                    return kStandaloneParseUsageError;
                }
                break;
            case kOptionBuffer:
                if (!ParseUnsigned(value, kStandaloneMinimumBuffer, kStandaloneMaximumBuffer, &options->buffer)) {
                    *message = std::string("--buffer takes ") +
                               Range(kStandaloneMinimumBuffer, kStandaloneMaximumBuffer) + " frames, not '" + value +
                               "'";
                    return kStandaloneParseUsageError;
                }
                // The default is 256 too, so the number alone could not tell "--buffer 256" from
                // no option at all.
                options->bufferGiven = true;
                break;
            case kOptionMidiPort: options->midiPorts.push_back(value); break;
            case kOptionPatch: options->patchPath = value; break;
            case kOptionState: options->statePath = value; break;
            case kOptionNoAudio: options->noAudio = true; break;
            case kOptionNoWindow: options->noWindow = true; break;
            case kOptionExitAfter:
                // At least 1, since 0 stands for running until closed.
                if (!ParseUnsigned(value, 1, kStandaloneMaximumExitMilliseconds, &options->exitAfterMilliseconds)) {
                    *message = std::string("--exit-after-ms takes ") + Range(1, kStandaloneMaximumExitMilliseconds) +
                               " milliseconds, not '" + value + "'";
                    return kStandaloneParseUsageError;
                }
                break;
            case kOptionDumpFramebuffer: options->dumpFramebufferPath = value; break;
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (options->dumpFramebufferPath && options->noWindow) {
        *message = "--dump-framebuffer needs the window (it was given with --no-window)";
        return kStandaloneParseUsageError;
    }
    // With the virtual input that StandaloneMidiOpen puts first, 15 ports make 16 inputs.
    if (options->midiPorts.size() > 15) {
        *message = "--midi-port may be given at most 15 times";
        return kStandaloneParseUsageError;
    }
    return kStandaloneParseRun;
}

// The folder a file at path is in ("." for a bare name).
static std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/live" has its slash at 0, where substr would give an empty folder; "/music/live" gives
    // "/music".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Checks the patch first, then the state, and ends at the first problem. Both go through stat,
// which follows links, so a link to a folder is refused like the folder itself.
bool StandaloneCheckFiles(const StandaloneOptions& options, std::string* message) {
    struct stat info;
    if (const char* patch = options.patchPath) {
        if (stat(patch, &info) != 0) {
            *message = std::string(patch) + ": " + (errno == ENOENT ? "the file does not exist" : std::strerror(errno));
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            *message = std::string(patch) + ": is a folder, not a patch file";
            return false;
        }
    }
    if (const char* state = options.statePath) {
        std::string target = state;
        // A state file that is not there yet is no error: the first save creates it, and only its
        // folder is checked.
        if (stat(state, &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                *message = std::string(state) + ": is a folder; --state takes a file";
                return false;
            }
            // A link is saved through: the file it points at is replaced.
            if (char* resolved = realpath(state, nullptr)) {
                // The folder that matters is the real file's: if live.state links to
                // /data/live.state, the probe goes to /data. realpath allocates its result with
                // malloc, so it is released with free.
                target = resolved;
                free(resolved);
            }
        }
        // The state is saved as a new file in the folder, renamed over the
        // old one: the folder must take one now, not only at exit.
        std::string folder = FolderOf(target);
        std::string probe = folder + "/.tessary-state-XXXXXX";
        // mkstemp writes the name it chose over the X's, so probe must be writable and afterwards
        // holds the path to unlink.
        int descriptor = mkstemp(probe.data());
        if (descriptor < 0) {
            // Saved at once, because building the message may change errno.
            int error = errno;
            *message = std::string("cannot save the state in ") + state + ": the folder " + folder +
                       (error == ENOENT ? " does not exist"
                                        : std::string(" cannot be written (") + std::strerror(error) + ")");
            return false;
        }
        // The probe has done its work once it exists; it is removed so that the check leaves no
        // file behind.
        close(descriptor);
        unlink(probe.c_str());
    }
    return true;
}
