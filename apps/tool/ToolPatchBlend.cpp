// tessary-tool patch blend: blends a patch file into the current patch of a
// fresh instance (the user's init patch) and saves the result, as editor
// command 11 does. --seed fixes the coin flips of the discrete parameters.
//
// Exit status: 0 success, 1 the blend or the save failed (the system's text
// on standard error, after the file it is about), 2 a usage error.
#include "apps/tool/ToolCommand.h"
#include "apps/tool/ToolDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/Patch.h"
#include "library/PatchBlend.h"
#include "library/WideString.h"

static const char kPatchBlend[] = "patch blend";
static const char kToolPatchBlendUsage[] = "patch blend FILE [--seed N] --out OUT.synthpatch";

static int ToolPatchBlend(int argc, char** argv) {
    const char* file = nullptr;
    const char* out = nullptr;
    const char* seed = nullptr;
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "--out") && i + 1 < argc && !out)
            out = argv[++i];
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc && !seed)
            seed = argv[++i];
        else if (!file && strncmp(argv[i], "--", 2))
            file = argv[i];
        else
            return ToolUsageError(kPatchBlend, std::string("unexpected \"") + argv[i] + "\"");
    }
    char* end = nullptr;
    unsigned long seedValue = seed ? strtoul(seed, &end, 10) : 0;
    if (seed && (!*seed || *end || *seed == '-'))
        return ToolUsageError(kPatchBlend, std::string("--seed takes a whole number, not \"") + seed + "\"");
    if (!file || !out)
        return ToolUsageError(kPatchBlend, !file ? "which patch file?" : "--out OUT.synthpatch is needed");
    ToolDialogInstall(kToolAnswerNo, kPatchBlend, file);
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) return ToolFail(kPatchBlend, "out of memory");
    PluginInitialiseInstance(plugin);
    PatchInitialise(plugin);
    if (seed) srand((unsigned)seedValue);
    char32_t* path = WCharStringFromCString(file, -1);
    char32_t* outPath = WCharStringFromCString(out, -1);
    // The file is handed over opened, as the open panel hands it.
    int fd = FileOpenReadBytes(file, true);
    bool ok = path && outPath && PatchBlendCallback(plugin, 0, fd, path);
    ToolDialogSetSubject(out);
    ok = ok && PatchSaveToFile(plugin, -1, outPath, false);
    free(path);
    free(outPath);
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    if (ok && !ToolDialogFailed()) return kAppExitSuccess;
    if (!ToolDialogFailed()) ToolFail(kPatchBlend, std::string(file) + ": the blend failed");
    return kAppExitFailure;
}

static ToolCommandRegistration toolPatchBlend({kPatchBlend, kToolPatchBlendUsage, ToolPatchBlend,
                                               "blend a patch file into the init patch and save the result"});
