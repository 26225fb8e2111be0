// Editor commands (what each number does and returns) and the patch author
// button with its prompt.
#include "PatchEditorFixture.h"

#include <algorithm>

#include "editor/EditorCommands.h"
#include "editor/PatchBrowser.h"
#include "editor/Popups.h"
#include "engine/ParameterTable.h"
#include "library/File.h"
#include "library/PatchHistory.h"

namespace {

// Adds to the patch fixture a way to compare the instrument before and after a command, and a
// reader for the author text.
class EditorCommandTest : public PatchEditorTest {
protected:
    // What a command could disturb: the parameter values, the patch name, the depth of the history
    // and the length of the headless transcript. A dialog that opens shows up as extra transcript
    // lines.
    struct Snapshot {
        std::vector<float> values;
        std::string name;
        int history;
        uint64_t lines;
    };
    // The values and the name are copied out of the plugin, so a snapshot stays as it was when a
    // later command changes the patch in place.
    Snapshot Take() {
        return {std::vector<float>(plugin->patch.values, plugin->patch.values + kParameterCount), plugin->patch.name,
                PatchHistoryCount(plugin), HeadlessTranscriptLineCount()};
    }
    std::string Author() {
        // The author field is 40 bytes; strnlen stops there even if no terminator is found.
        return std::string(plugin->synth.shapes->author, strnlen(plugin->synth.shapes->author, 40));
    }
};

TEST_F(EditorCommandTest, NumbersThatAreNoCommandsDoNothing) {
    Snapshot before = Take();
    for (int32_t number : {0, 2, 3, 4, 6, 8, 9, 13, 15, -1, INT32_MIN}) {
        // The return value tells a known number (1) from an unknown one (0).
        EXPECT_EQ(EditorCommand(plugin, number), 0) << number;
        Snapshot after = Take();
        EXPECT_EQ(after.values, before.values) << number;
        EXPECT_EQ(after.name, before.name) << number;
        EXPECT_EQ(after.history, before.history) << number;
        EXPECT_EQ(after.lines, before.lines) << number;
    }
    EXPECT_EQ(ui->popupId, 0);
}

TEST_F(EditorCommandTest, WholePatchCommandsPushTheHistoryFirst) {
    // A fixed seed makes whatever draws from rand() repeat from run to run.
    srand(7);
    const struct {
        int32_t number;
        const char* name;   // the patch name afterwards, or null: unchanged
        bool changesValues; // some value differs afterwards
    } cases[] = {
        {kEditorCommandRandomise, "random", true},
        {kEditorCommandVary, nullptr, true},
        {kEditorCommandInitialisePatch, "init", true},
    };
    for (const auto& c : cases) {
        // Moves one value off its initial setting, so initialising has something to change. It
        // must come before Take(), or the snapshot would miss it.
        if (c.number == kEditorCommandInitialisePatch) plugin->patch.values[kParameterFilterCutoff] = 0.123f;
        Snapshot before = Take();
        EXPECT_EQ(EditorCommand(plugin, c.number), 1) << c.number;
        Snapshot after = Take();
        // The history holds at most 100 entries: a count of 0 becomes 1, while a full 100 stays at
        // 100.
        EXPECT_EQ(after.history, std::min(before.history + 1, 100)) << c.number;
        EXPECT_EQ(after.values != before.values, c.changesValues) << c.number;
        EXPECT_EQ(after.name, c.name ? c.name : before.name) << c.number;
    }
}

// A message only: nothing is written to the disk or anywhere else.
TEST_F(EditorCommandTest, TheBugReportIsAMessageOnly) {
    // Lists each regular file under the temporary home with its size. Directory iteration has no
    // guaranteed order, so the list is sorted before two of them are compared.
    auto files = [&] {
        std::vector<std::pair<std::string, uintmax_t>> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            if (entry.is_regular_file()) found.push_back({entry.path().string(), entry.file_size()});
        std::sort(found.begin(), found.end());
        return found;
    };
    auto before = files();
    // Taken before the command, so a file handle opened and not closed again would show as a
    // difference.
    int32_t handles = outstandingFileHandleCount.load();
    Expect("error \"The bug reporter is not yet available on this platform.\"");
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandBugReport), 1);
    HeadlessPump();
    EXPECT_EQ(outstandingFileHandleCount.load(), handles);
    EXPECT_EQ(files(), before);
}

TEST_F(EditorCommandTest, SaveAndBlendOpenTheirPanelsInTheUserFolder) {
    // Save: the panel proposes the patch name; the file names the patch.
    Expect("file \"" + patches + "/Warm Pad\"");
    // The scripted answer has no extension, yet the file on disk ends in .synthpatch: saving adds
    // it, and the patch takes the name without it.
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandSavePatch), 1);
    HeadlessPump();
    EXPECT_TRUE(TranscriptHas("DialogBrowseFile2 save \".synthpatch\" in \"" + patches + "\" name \"init\""));
    EXPECT_TRUE(std::filesystem::is_regular_file(patches + "/Warm Pad.synthpatch"));
    EXPECT_STREQ(plugin->patch.name, "Warm Pad");

    // Blend: an open panel; its values are mixed into the current patch.
    WritePatch("Other.synthpatch", 0.9f);
    Expect("file \"" + patches + "/Other.synthpatch\"");
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandBlend), 1);
    HeadlessPump();
    EXPECT_TRUE(TranscriptHas("DialogBrowseFile2 open \".synthpatch\" in \"" + patches + "\""));
    Expect("file-cancel");
    // A cancelled panel still returns 1: the result says that the command was recognised, not that
    // a file was chosen.
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandBlend), 1);
    HeadlessPump();
}

TEST_F(EditorCommandTest, ThePatchBrowserOpensWithAFreshView) {
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandPatchBrowser), 1);
    ASSERT_NE(plugin->browser, nullptr);
    EXPECT_EQ(ui->popupId, kPopupPatchBrowser);
    EXPECT_EQ(plugin->browser->count, patchList.count);
    // Without this, two empty lists would satisfy the count comparison.
    EXPECT_GT(plugin->browser->count, 0u);
    // Again while open: the old view goes, a new one is built and revealed.
    plugin->browser->scroll = 500;
    // Scroll 500 and reveal 0 are both values a new view does not start with, so a view that was
    // merely kept would fail the checks below.
    plugin->browser->revealCurrent = 0;
    EXPECT_EQ(EditorCommand(plugin, kEditorCommandPatchBrowser), 1);
    ASSERT_NE(plugin->browser, nullptr);
    EXPECT_EQ(plugin->browser->scroll, 0);
    EXPECT_EQ(plugin->browser->revealCurrent, 1);
    EXPECT_EQ(plugin->browser->count, patchList.count);
}

TEST_F(EditorCommandTest, TheAuthorPromptKeepsThirtyNineCharactersAndIgnoresAnEmptyAnswer) {
    UIElement* button = Find("button_patch_author");
    ASSERT_NE(button, nullptr);
    const std::string typed = "An Author Name Of Exactly Forty-Five Letters!";
    // The text must be longer than the field for the cut to be tested: 39 characters plus the
    // terminator fill the 40 bytes, so the author ends in "Forty-Five Le".
    ASSERT_EQ(typed.size(), 45u);
    const struct {
        std::string answer;
        std::string author; // afterwards
    } cases[] = {
        {typed, typed.substr(0, 39)},
        {"", typed.substr(0, 39)}, // an empty text keeps the author
        {"Jo", "Jo"},              // a shorter one ends at its own end
    };
    // The order matters, as each case starts from the author the previous one left; the empty
    // answer is expected to keep the first case's 39 characters.
    for (const auto& c : cases) {
        // Read before the click, because the prompt opens with the current author as its initial
        // text.
        std::string initial = Author();
        Expect("prompt \"" + c.answer + "\"");
        Click(button);
        HeadlessPump();
        EXPECT_TRUE(TranscriptHas("DialogShowTextPrompt \"Enter the author of the patch:\" \"" + initial + "\""));
        EXPECT_EQ(Author(), c.author) << c.answer;
    }
    char description[100] = {};
    UIDescriptionRequest request = {description, sizeof description};
    // Calls the button's handler directly with a buffer and its size, and the handler writes the
    // description into it.
    button->handler(&plugin->synth, ui, plugin, button, kUIMessageDescription, &request);
    EXPECT_STREQ(description, "Patch author: Jo");
    // The author is kept with the patch: saved and read back.
    Expect("file \"" + patches + "/Jo's.synthpatch\"");
    EditorCommand(plugin, kEditorCommandSavePatch);
    HeadlessPump();
    // Initialising puts the author back to "author", so the "Jo" found after loading can only have
    // come from the file.
    EditorCommand(plugin, kEditorCommandInitialisePatch);
    EXPECT_EQ(Author(), "author");
    LoadUser("Jo's.synthpatch");
    EXPECT_EQ(Author(), "Jo");
}

} // namespace
