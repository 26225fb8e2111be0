// Paths with bytes above ASCII (an accented patch name, or a plain name in
// an accented user folder) through every way a path comes in from the
// platform: a pick from the patch menu, the save panel, an open panel and a
// file dropped on the sample slot. Afterwards Next loads the next user patch
// and the patch database holds one row per file.
#include "PatchEditorFixture.h"

#include "editor/EditorCommands.h"
#include "editor/Popups.h"
#include "editor/SampleLibraryPanel.h"
#include "library/SampleIndex.h"
#include "library/Settings.h"
#include "tests/library/WavTestFiles.h"
#include "ui/toolkit/UIPopup.h"

namespace {

class AccentedPathTest : public PatchEditorTest {
protected:
    UIElement* FindHandler(UIElementHandler handler, int nth = 0) {
        for (UIElement* e : EditorSessionElements(&session))
            if (e->handler == handler && nth-- == 0) return e;
        return nullptr;
    }
    // Rows of the patch database for the file at path.
    int Rows(const std::string& path) {
        int rows = 0;
        for (uint64_t i = 0; i < patchList.count; i++)
            if (patchList.entries[i].path && Narrow(patchList.entries[i].path) == path) rows++;
        return rows;
    }
};

TEST_F(AccentedPathTest, EveryWayInKeepsTheWalkAndOneDatabaseRowPerFile) {
    const struct {
        const char* layout;
        std::string folder; // the user patch folder
        std::string first, second;
        int16_t sample; // makes the dropped file's sound its own
    } layouts[] = {
        {"accented files", home.string() + "/Patches", "Caf\xC3\xA9", "Z\xC3\xA9ta", 7},
        {"accented folder", home.string() + "/j\xC3\xB6s\xC3\xA9", "Alpha", "Beta", 9},
    };
    enum Way { MenuPick, SavePanel, OpenPanel, FileDrop };
    const char* const wayNames[] = {"menu pick", "save panel", "open panel", "file drop"};
    for (const auto& layout : layouts) {
        for (Way way : {MenuPick, SavePanel, OpenPanel, FileDrop}) {
            std::string what = std::string(layout.layout) + ", " + wayNames[way];
            patches = layout.folder;
            WritePatch(layout.first + ".synthpatch", 0.1f);
            WritePatch(layout.second + ".synthpatch", 0.2f);
            ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(patches).c_str()));
            PatchDatabaseRebuild(plugin);
            std::string first = patches + "/" + layout.first + ".synthpatch";
            if (way != MenuPick) LoadUser(layout.first + ".synthpatch");
            switch (way) {
                case MenuPick:
                    Expect("menu \"" + layout.first + "\"");
                    Click(Find("button_patch_menu"));
                    break;
                case SavePanel: // saved again over its own file
                    Expect("menu \"Save patch...\"");
                    Expect("file \"" + first + "\"");
                    Click(Find("button_patch_menu"));
                    HeadlessPump();
                    break;
                case OpenPanel:
                    Expect("file \"" + patches + "/" + layout.second + ".synthpatch\"");
                    EditorCommand(plugin, kEditorCommandBlend);
                    HeadlessPump();
                    break;
                case FileDrop: {
                    std::string wav = patches + "/" + layout.first + ".wav";
                    std::ofstream(wav, std::ios::binary)
                        << WavFile(WavFormat(1, 1, 44100, 16) + WavChunk("data", WavSamples16({1, -2, 3, -4, 5, layout.sample})));
                    int32_t x, y;
                    EditorSessionElementPoint(&session, FindHandler(SampleSlotMessage), &x, &y);
                    HeadlessDropFile(plugin, x, y, wav.c_str());
                    ASSERT_EQ(ui->popupId, kPopupSampleImport) << what;
                    Click(FindHandler(PopupButtonMessage, 1)); // "Finish import"
                    const SampleIndexEntry* entry = SampleIndexFind(&sampleIndex, SampleSlotId(plugin, 0));
                    ASSERT_NE(entry, nullptr) << what;
                    EXPECT_EQ(std::string(entry->name), layout.first) << what;
                    break;
                }
            }
            EXPECT_EQ(CurrentUser(), layout.first + ".synthpatch") << what;
            EXPECT_EQ(Rows(first), 1) << what;
            EXPECT_EQ(Rows(patches + "/" + layout.second + ".synthpatch"), 1) << what;
            Click(Find("button_next_patch"));
            EXPECT_EQ(CurrentUser(), layout.second + ".synthpatch") << what;
        }
    }
}

} // namespace
