/*
 * Takes one snapshot from start to finish. SnapshotWrite loads an optional UI definition, switches
 * HOME to a temporary folder, writes the settings there and then hands over to ScenarioRunFile or,
 * without a script, to WriteFrame. The settings have to be on disk before an editor session
 * starts, so that order is fixed. A step that fails leaves its text in message and the later steps
 * are skipped, but the cleanup at the end of SnapshotWrite still runs. HOME and the editor
 * definition belong to the whole process, so two runs must not overlap.
 */
#include "apps/snapshot/Snapshot.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "apps/snapshot/EditorSession.h"
#include "apps/snapshot/Scenario.h"
#include "editor/Editor.h"
#include "library/File.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

namespace {

// A HOME of the snapshot's own for the run, removed afterwards; the
// previous HOME is given back.
struct TemporaryHome {
    std::string path;
    std::string saved;
    // Kept apart from saved, so that a HOME that was set but empty comes back empty and is not
    // unset.
    bool hadHome = false;
};

bool TemporaryHomeEnter(TemporaryHome* home) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array. On failure
    // path stays empty, which tells SnapshotWrite that HOME was not touched.
    char pattern[] = "/tmp/tessary-snapshot-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    home->path = pattern;
    const char* previous = getenv("HOME");
    home->hadHome = previous != nullptr;
    if (previous) home->saved = previous;
    setenv("HOME", home->path.c_str(), 1);
    return true;
}

void TemporaryHomeLeave(TemporaryHome* home) {
    if (home->hadHome)
        setenv("HOME", home->saved.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(home->path, ignored);
}

bool WriteSettings(const SnapshotOptions& options, const std::string& home, std::string* message) {
    for (const auto& setting : options.settings) {
        std::string value = setting.second;
        // The search goes on behind the inserted text, so a home that itself contained "$HOME"
        // could not loop forever. With home "/tmp/x", "$HOME/a:$HOME/b" is replaced at 0, searched
        // again from 6 and replaced at 9.
        for (size_t at = value.find("$HOME"); at != std::string::npos; at = value.find("$HOME", at + home.size()))
            value.replace(at, 5, home);
        char32_t* key = WCharStringFromCString(setting.first.c_str(), -1);
        char32_t* wide = WCharStringFromCString(value.c_str(), -1);
        // A failed conversion counts as a failed write; free accepts null, so both strings can be
        // released either way.
        bool written = key && wide && SettingsWrite(key, wide);
        free(key);
        free(wide);
        if (!written) {
            *message = "cannot write the setting " + setting.first;
            return false;
        }
    }
    return true;
}

void SectionPagePaint(MyPlugin*, SynthState*, UIState* ui) { UIDim(ui, UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND)); }

bool WriteFrame(const SnapshotOptions& options, std::string* message) {
    EditorSession session;
    // EditorSessionOpen takes no message, which is why an empty one is filled in below.
    bool ok = EditorSessionStart(&session, nullptr, message) && EditorSessionOpen(&session, options.scale);
    if (ok && options.section) {
        // The named section as a page over the main page.
        static PopupDescriptor page;
        // ui->popup keeps the address of page beyond this block, hence the static storage.
        page = {options.section, 0, nullptr, SectionPagePaint};
        UIState* ui = EditorSessionUI(&session);
        ui->popup = &page;
        ui->popupId = 1;
        UIPageBuild(ui);
        UIInvalidate(session.plugin);
        EditorSessionDraw(&session);
    }
    if (ok)
        ok = EditorSessionWritePNG(&session, options.outPath, message);
    else if (message->empty())
        *message = "the editor did not open";
    if (ok && !session.failures.empty()) {
        *message = "unexpected platform interaction: " + session.failures.front();
        ok = false;
    }
    // The popup is taken back before the session ends, so the teardown does not meet a page the
    // editor did not open itself.
    if (UIState* ui = EditorSessionUI(&session); ui && options.section) {
        ui->popup = nullptr;
        ui->popupId = 0;
    }
    EditorSessionEnd(&session);
    return ok;
}

} // namespace

bool SnapshotWrite(const SnapshotOptions& options, std::string* message) {
    if (options.scale != 100 && options.scale != 200) {
        *message = "the scale is 100 or 200";
        return false;
    }
    uint8_t* definition = nullptr;
    if (options.definitionPath) {
        uint64_t length = 0;
        definition = FileReadAllBytes(options.definitionPath, kSnapshotDefinitionLimit, &length, false);
        if (!definition) {
            *message = std::string("cannot read the definition ") + options.definitionPath;
            return false;
        }
        EditorDefinitionSet((const char*)definition, length);
    }
    TemporaryHome home;
    bool ok = TemporaryHomeEnter(&home);
    if (!ok) *message = "cannot make a temporary HOME";
    if (ok) ok = WriteSettings(options, home.path, message);
    if (ok && options.scriptPath) {
        std::error_code ignored;
        std::filesystem::create_directories(options.outPath, ignored);
        ScenarioOptions scenario;
        scenario.scale = options.scale;
        scenario.outFolder = options.outPath;
        scenario.home = home.path;
        ScenarioResult result = ScenarioRunFile(options.scriptPath, scenario);
        ok = result.ok;
        if (!ok) *message = result.message;
    } else if (ok) {
        ok = WriteFrame(options, message);
    }
    if (!home.path.empty()) TemporaryHomeLeave(&home);
    // The definition is withdrawn before its bytes are freed, which is right whether or not the
    // editor kept the pointer.
    EditorDefinitionSet(nullptr, 0);
    free(definition);
    return ok;
}
