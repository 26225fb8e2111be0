// tessary-host: the smallest honest host. It loads the instrument's shared
// library with dlopen, creates an instance through MyInstrumentFactory, sets
// a few parameters, plays a note over a few blocks, saves and restores the
// state (over a value set since the save, which the restore replaces: the
// host must read, and the engine play, the restored one) and prints what it
// did. Exit status 0 when every step worked.
//
// usage: tessary-host [LIBRARY] [--save FILE]
//   LIBRARY  path of libTessary.so (default: beside this program, or in the
//            library folder of the prefix it is installed in)
//   --save   also write the saved state bytes to FILE

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/common/AppCommandLine.h"
#include "engine/PluginInstance.h"
#include "platform/au/AUHost.h"

namespace {

const char kProgram[] = "tessary-host";
const char kUsage[] =
    "usage: tessary-host [LIBRARY] [--save FILE]\n"
    "\n"
    "Loads the instrument's shared library as a host does, creates an instance,\n"
    "sets a few parameters, plays a note, then saves and restores the state,\n"
    "printing each step. A developer's check that the library works.\n"
    "\n"
    "  LIBRARY       libTessary.so to load (default: beside this program, or in\n"
    "                the library folder of the prefix it is installed in)\n"
    "  --save FILE   also write the saved state to FILE\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 every step worked, 1 a step failed, 2 usage error.\n";

constexpr double kSampleRate = 48000.0;
constexpr uint32_t kBlockFrames = 512;
constexpr int kBlockCount = 8;
constexpr int kNoteOffBlock = 4;
// The instrument's private property that hands out its instance block.
constexpr int32_t kPluginAddressProperty = -101;

struct HostClock {
    double tempo;
    double sample;
};

AUStatus HostBeatAndTempo(void* user, double* beat, double* tempo) {
    const HostClock* clock = static_cast<const HostClock*>(user);
    *beat = clock->sample / kSampleRate * clock->tempo / 60.0;
    *tempo = clock->tempo;
    return 0;
}

AUStatus HostTransportState(void* user, uint8_t* playing, double* sample) {
    *playing = 1;
    *sample = static_cast<const HostClock*>(user)->sample;
    return 0;
}

int changes = 0;

void CountChange(void*, const AUEvent*, float) { changes++; }

// The library beside the program's real file (a link to the program finds
// it too), else in the installed prefix's library folder.
std::string LibraryBesideProgram() {
    char* self = realpath("/proc/self/exe", nullptr);
    if (!self) {
        return "libTessary.so";
    }
    std::string folder(self);
    free(self);
    folder = folder.substr(0, folder.rfind('/') + 1);
    std::string beside = folder + "libTessary.so";
    std::string installed = folder + "../" TESSARY_INSTALL_LIBDIR "/libTessary.so";
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

// One block into the unit's own buffers; the clock moves on. `peak` (may be
// null) receives the block's largest sample.
AUStatus RenderBlock(const AUPluginInterface* au, AUInstance* instance, HostClock* clock, float* peak = nullptr) {
    AUBufferList list{};
    list.bufferCount = 2;
    AUTimeStamp time{clock->sample, 0};
    uint32_t flags = 0;
    AUStatus status = au->render(instance, &flags, &time, kBlockFrames, &list);
    if (status == 0 && peak) {
        for (uint32_t c = 0; c < 2; c++)
            for (uint32_t i = 0; i < kBlockFrames; i++) *peak = std::fmax(*peak, std::fabs(list.buffers[c].data[i]));
    }
    clock->sample += kBlockFrames;
    return status;
}

bool Check(AUStatus status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, "tessary-host: %s failed with status %d\n", what, (int)status);
        return false;
    }
    return true;
}

int Run(const AUPluginInterface* au, const char* saveFile) {
    AUInstance* instance = au->create();
    if (!instance) {
        return AppFail(kProgram, "the factory made no instance");
    }
    bool ok = Check(au->setOutputFormat(instance, kSampleRate, 2), "setting the output format") &&
              Check(au->setMaximumFrames(instance, kBlockFrames), "setting the maximum frames") &&
              Check(au->initialise(instance), "initialising");
    std::printf("instance: %.0f Hz, 2 channels, %u frames per block\n", kSampleRate, kBlockFrames);

    HostClock clock{120.0, 0.0};
    AUHostCallbacks callbacks{&clock, HostBeatAndTempo, HostTransportState};
    au->setHostCallbacks(instance, &callbacks);
    au->addParameterListener(instance, CountChange, nullptr);

    const struct {
        uint32_t id;
        float value;
    } settings[] = {{0, 0.8f}, {1, 0.6f}, {5, 1.0f}};
    for (const auto& setting : settings) {
        AUParameterInfo info;
        if (!ok || !Check(au->getParameterInfo(instance, AUScopeGlobal, setting.id, &info), "parameter info")) {
            ok = false;
            break;
        }
        ok = Check(au->setParameter(instance, setting.id, AUScopeGlobal, 0, setting.value, 0), "setting a parameter");
        float now = 0;
        au->getParameter(instance, setting.id, AUScopeGlobal, 0, &now);
        std::printf("parameter %3u \"%s\" (%g-%g, default %g) set to %g\n", setting.id, info.name, info.minimum,
                    info.maximum, info.defaultValue, now);
        au->valueRelease(info.nameString);
    }

    AUCocoaViewInfo view{};
    uint32_t size = sizeof view;
    if (ok && au->getProperty(instance, AUPropertyCocoaUI, AUScopeGlobal, 0, &view, &size) == 0) {
        std::printf("editor view class: %s\n", au->stringText(view.className));
        au->valueRelease(view.bundleLocation);
        au->valueRelease(view.className);
    }

    // Middle C from the start, released in block 4 at frame 100.
    if (ok) {
        ok = Check(au->midiEvent(instance, 0x90, 60, 100, 0), "queuing the note-on");
        std::printf("note on: key 60, velocity 100, frame 0\n");
    }
    for (int block = 0; ok && block < kBlockCount; block++) {
        if (block == kNoteOffBlock) {
            ok = Check(au->midiEvent(instance, 0x80, 60, 0, 100), "queuing the note-off");
            std::printf("note off: key 60, block %d frame 100\n", block);
        }
        float peak = 0;
        if (!ok || !Check(RenderBlock(au, instance, &clock, &peak), "rendering")) {
            ok = false;
            break;
        }
        std::printf("block %d: %u frames, peak %.4f\n", block, kBlockFrames, peak);
    }

    // Save, change a value, restore: the saved value comes back.
    CFValue* state = nullptr;
    if (ok) {
        ok = Check(au->saveStateBytes(instance, &state), "saving the state");
    }
    if (ok) {
        std::printf("state saved: %zu bytes\n", au->dataLength(state));
        if (saveFile) {
            std::string message;
            if (AppWriteFile(saveFile, au->dataBytes(state), au->dataLength(state), &message)) {
                std::printf("state written to %s\n", saveFile);
            } else {
                AppFail(kProgram, message);
                ok = false;
            }
        }
        if (ok) {
            au->setParameter(instance, 1, AUScopeGlobal, 0, 0.1f, 0);
            ok = Check(au->restoreStateBytes(instance, au->dataBytes(state), au->dataLength(state)),
                       "restoring the state");
        }
        if (ok) {
            float cutoff = 0;
            au->getParameter(instance, 1, AUScopeGlobal, 0, &cutoff);
            ok = cutoff == 0.6f;
            if (ok) {
                std::printf("state restored: parameter 1 is %g again\n", cutoff);
            } else {
                AppFail(kProgram, "the restored state holds parameter 1 at " + std::to_string(cutoff) +
                                      " instead of the saved 0.6");
            }
        }
        if (ok) {
            // What the host reads must be what the engine plays: one more
            // render, then the value the engine rendered with (the instance
            // block's render snapshot, through the private address property).
            float played = -1;
            ok = Check(RenderBlock(au, instance, &clock), "rendering after the restore");
            MyPlugin* plugin = nullptr;
            uint32_t size = sizeof plugin;
            if (ok &&
                au->getProperty(instance, (uint32_t)kPluginAddressProperty, AUScopeGlobal, 0, &plugin, &size) == 0 &&
                plugin) {
                played = plugin->synth.snapshot[1];
            }
            ok = ok && played == 0.6f;
            if (ok) {
                std::printf("the engine plays parameter 1 at %g\n", played);
            } else {
                AppFail(kProgram,
                        "the engine plays parameter 1 at " + std::to_string(played) + " instead of the restored 0.6");
            }
        }
        au->valueRelease(state);
    }
    std::printf("host listeners heard %d parameter changes\n", changes);
    au->destroy(instance);
    std::printf("%s\n", ok ? "done" : "failed");
    return ok ? kAppExitSuccess : kAppExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    static const AppOption options[] = {{"--help", 'h', false}, {"--version", 0, false}, {"--save", 0, true}};
    std::string library;
    const char* saveFile = nullptr;
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, options, 3);
        if (argument.kind == kAppArgumentEnd) {
            break;
        }
        if (argument.kind == kAppArgumentError) {
            return AppUsageError(kProgram, argument.message);
        }
        if (argument.kind == kAppArgumentWord) {
            if (!library.empty()) {
                return AppUsageError(kProgram, "one library at a time");
            }
            library = argument.value;
        } else if (argument.option == 0) {
            std::fputs(kUsage, stdout);
            return kAppExitSuccess;
        } else if (argument.option == 1) {
            return AppPrintVersion(kProgram);
        } else {
            saveFile = argument.value;
        }
    }
    if (library.empty()) {
        library = LibraryBesideProgram();
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return AppFail(kProgram, "cannot load " + library + ": " + dlerror());
    }
    auto factory = reinterpret_cast<AUFactoryFunction>(dlsym(handle, "MyInstrumentFactory"));
    AUComponentDescription description{AUFourCharCode("aumu"), AUFourCharCode("tssy"), AUFourCharCode("Obln")};
    const AUPluginInterface* au = factory ? factory(&description) : nullptr;
    if (!au || au->version != AUPluginInterfaceVersion) {
        dlclose(handle);
        return AppFail(kProgram, library + " offers no usable MyInstrumentFactory");
    }
    std::printf("loaded %s\n", library.c_str());
    int result = Run(au, saveFile);
    dlclose(handle);
    return result;
}
