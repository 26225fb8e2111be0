// The headless platform backend: the script of expected interactions, the
// transcript, sheets answered on the next pump, a question from a worker
// thread, lazily filled submenus, the view and its timer, and the view
// factory's instance check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UITestHarness.h"
#include "library/File.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UIInput.h"

namespace {

// Drives the headless platform backend through the calls the editor makes for menus, dialogs,
// views and URLs, and checks what it reports back. A test queues the expected answers as script
// lines, makes the platform call, pumps where the answer is delayed, then compares the transcript
// and the callback logs. Menus answer within the call, while sheets wait for HeadlessPump.
// Failures go into this vector instead of failing the test, so tests that expect none have to
// check that it is empty. The logs are globals because the callbacks are plain functions, and
// tests clear the ones they use.
std::vector<std::string> failures;
void RecordFailure(void*, const char* text) { failures.push_back(text); }

// Tests that provoke failures on purpose record them instead of failing.
struct HeadlessTest : UITest {
    void SetUp() override {
        UITest::SetUp();
        failures.clear();
        // Installed after the base class's SetUp, so that nothing done there can replace it.
        HeadlessSetFailureHandler(RecordFailure, nullptr);
    }
    bool Contains(const std::string& line) const {
        // A plain substring search over the whole transcript: an argument of several lines also
        // demands that they follow one another with nothing between.
        std::string transcript = HeadlessTranscript();
        return transcript.find(line) != std::string::npos;
    }
};

std::vector<std::string> contextLog;

// Records the fields as text so that one comparison covers them all; the ui and synth pointers
// appear only as set or not.
void MenuChosen(MenuContext* context) {
    contextLog.push_back("chosen " + std::to_string(context->chosen) + " data " +
                         std::to_string((uintptr_t)context->data) + (context->ui ? " ui" : "") +
                         (context->synth ? " synth" : ""));
}

void PatchChosen(MenuContext* context, const char32_t* title) {
    std::string text;
    // Narrowing to char is enough for the ASCII titles used here.
    for (; *title; title++) text += (char)*title;
    contextLog.push_back("patch " + text + " tag " + std::to_string(context->chosen) + " data " +
                         std::to_string((uintptr_t)context->data));
}

int submenuBuilds = 0;
// Fills a submenu from its data value alone, so the log tells which level was opened. 7 gives
// "Warm Pad" with tag 107 and a "Deeper" submenu with data 8; that one gives "Other" with tag 108.
// The array and the owned title are handed to the caller and not freed here.
void BuildSubmenu(void*, MyPlugin*, uint64_t data, MenuItem** items, uint64_t* count) {
    submenuBuilds++;
    *count = 2;
    *items = (MenuItem*)calloc(2, sizeof(MenuItem));
    (*items)[0].ownedTitle = WCharStringFromCString(data == 7 ? "Warm Pad" : "Other", -1);
    (*items)[0].tag = 100 + data;
    (*items)[1].title = U"Deeper";
    (*items)[1].hasSubmenu = 1;
    (*items)[1].submenuData = data + 1;
}

} // namespace

TEST_F(HeadlessTest, ScriptLinesAreCheckedWhenWritten) {
    const struct {
        const char* line;
        bool accepted;
    } cases[] = {
        {"menu \"Factory Pads\" \"Warm \\\"Pad\\\"\"", true},
        {"menu", false},
        {"menu-cancel", true},
        {"menu-cancel x", false},
        {"prompt 'x'", true},
        {"prompt \"unclosed", false},
        {"prompt", false},
        {"question yes", true},
        {"question maybe", false},
        {"error", true},
        {"error \"text\"", true},
        {"file /tmp/a.synthpatch", true},
        {"folder-remote", true},
        {"dance", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a message from an earlier refusal cannot satisfy the check.
        const char* message = nullptr;
        EXPECT_EQ(HeadlessExpect(c.line, &message), c.accepted) << c.line;
        if (!c.accepted) {
            EXPECT_NE(message, nullptr) << c.line;
        }
    }
    const char* message = nullptr;
    // HeadlessExpect refused an empty line above, but within a loaded script blank lines, # lines
    // and leading spaces are accepted.
    EXPECT_TRUE(HeadlessScriptLoad("# answers\n\nquestion no\n  error\n", &message));
    HeadlessReset(); // nothing of this is asked for
    // Set again so that recording does not depend on the reset keeping the handler.
    HeadlessSetFailureHandler(RecordFailure, nullptr);
}

TEST_F(HeadlessTest, MenusChooseByTitlePathAndFillSubmenusOnce) {
    ASSERT_TRUE(Open(""));
    // The hook table is global, so it is cleared at the end of the test to keep BuildSubmenu out
    // of later ones.
    PlatformMenuHooksTable = {BuildSubmenu, nullptr};
    submenuBuilds = 0;
    contextLog.clear();
    MenuItem items[4] = {};
    items[0].title = U"Save";
    items[0].tag = 1;
    items[1].separator = 1;
    items[2].title = U"Factory";
    items[2].hasSubmenu = 1;
    items[2].submenuData = 7;
    items[3].ownedTitle = WCharStringFromCString("Owned", -1);
    items[3].checked = 1;
    items[3].tag = 4;

    // The answer must be queued before the menu is shown, because the choice is made inside the
    // show call.
    ASSERT_TRUE(HeadlessExpect("menu Factory \"Warm Pad\"", nullptr));
    ShowPatchMenuWithData(plugin, nullptr, items, 4, PatchChosen, 99);
    EXPECT_EQ(items[3].ownedTitle, nullptr); // freed by the show
    // Only the opened "Factory" was filled; "Deeper" was listed but not entered.
    EXPECT_EQ(submenuBuilds, 1);
    ASSERT_EQ(contextLog.size(), 1u);
    // The item carries its submenu's data, 7, and not the 99 passed to the call.
    EXPECT_EQ(contextLog[0], "patch Warm Pad tag 107 data 7");
    // In the transcript "-" is a separator, ">" marks a submenu and "*" a checked item.
    EXPECT_TRUE(
        Contains("ShowPatchMenuWithData at 0,0: \"Save\", -, \"Factory\" >, \"Owned\"*\n"
                 "  opened \"Factory\": \"Warm Pad\", \"Deeper\" >\n"
                 "  chose \"Warm Pad\" (107, data 7)\n"));

    // A top-level item gets the default data; positions without tags.
    items[3].ownedTitle = nullptr;
    ASSERT_TRUE(HeadlessExpect("menu Save", nullptr));
    ShowPatchMenuWithData(plugin, nullptr, items, 4, PatchChosen, 99);
    EXPECT_EQ(contextLog.back(), "patch Save tag 1 data 99");
    ASSERT_TRUE(HeadlessExpect("menu Owned", nullptr));
    // The earlier show freed the owned title, so the item is named by a static string from here
    // on.
    items[3].title = U"Owned";
    PlatformMenuShow2(plugin, nullptr, items, 4, MenuChosen, (void*)5, false, false);
    // chosen is the item's position, 3, although its tag is 4.
    EXPECT_EQ(contextLog.back(), "chosen 3 data 5 ui synth");

    // Two levels deep: each submenu is filled when it opens.
    submenuBuilds = 0;
    ASSERT_TRUE(HeadlessExpect("menu Factory Deeper Other", nullptr));
    ShowPatchMenuWithData(plugin, nullptr, items, 4, PatchChosen, 99);
    // One build for "Factory" with data 7 and one for "Deeper" with data 8.
    EXPECT_EQ(submenuBuilds, 2);
    EXPECT_EQ(contextLog.back(), "patch Other tag 108 data 8");
    PlatformMenuHooksTable = {};
    EXPECT_TRUE(failures.empty());
}

TEST_F(HeadlessTest, UnexpectedOrImpossibleMenuChoicesAreFailuresAndCancel) {
    ASSERT_TRUE(Open(""));
    contextLog.clear();
    MenuItem items[2] = {};
    items[0].title = U"Enabled";
    items[1].title = U"Greyed";
    items[1].disabled = 1;
    PlatformMenuShow2(plugin, nullptr, items, 2, MenuChosen, nullptr, false, false); // nothing expected
    // A choice that fails still uses up its script line: the next failure is about "Missing", not
    // "Greyed" again.
    ASSERT_TRUE(HeadlessExpect("menu Greyed", nullptr));
    PlatformMenuShow2(plugin, nullptr, items, 2, MenuChosen, nullptr, false, false);
    ASSERT_TRUE(HeadlessExpect("menu Missing", nullptr));
    PlatformMenuShow2(plugin, nullptr, items, 2, MenuChosen, nullptr, false, false);
    ASSERT_TRUE(HeadlessExpect("prompt text", nullptr));
    PlatformMenuShow2(plugin, nullptr, items, 2, MenuChosen, nullptr, false, false); // script expects a prompt
    EXPECT_TRUE(contextLog.empty());
    // One failure for each of the four shows, in order. The size is asserted first because the
    // checks below index the vector.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_NE(failures[0].find("the script is empty"), std::string::npos);
    EXPECT_NE(failures[1].find("is disabled"), std::string::npos);
    EXPECT_NE(failures[2].find("no item \"Missing\""), std::string::npos);
    EXPECT_NE(failures[3].find("the script expects: prompt \"text\""), std::string::npos);
    // Discards whatever is left of the script, as no prompt was opened to take the last line.
    HeadlessReset();
    HeadlessSetFailureHandler(RecordFailure, nullptr);
}

TEST_F(HeadlessTest, MenuTextsOfInvalidAndMissingTitles) {
    MenuItem item = {};
    // The text is a heap string that the caller must free; a missing title gives an empty string,
    // not null.
    char* text = PlatformMenuItemText(&item);
    EXPECT_STREQ(text, "");
    free(text);
    // Each char32_t holds one UTF-8 byte. 0xC3 needs a continuation byte after it and "(" is not
    // one, so the whole title is replaced.
    const char32_t invalid[] = {U'a', 0xC3, U'(', 0}; // a lone lead byte
    item.title = invalid;
    text = PlatformMenuItemText(&item);
    EXPECT_STREQ(text, "(invalid)");
    free(text);
    const char32_t accented[] = {U'c', 0xC3, 0xA9, 0}; // "cé" as UTF-8 bytes
    item.title = accented;
    text = PlatformMenuItemText(&item);
    EXPECT_STREQ(text, "c\xC3\xA9");
    free(text);
}

namespace {
std::vector<std::string> answers;
void PromptAnswered(MenuContext* context, const char* text) {
    answers.push_back(std::string("prompt [") + text + "]" + (context->ui ? " ui" : ""));
}
void FolderAnswered(MenuContext*, const char32_t* path) {
    std::string text;
    for (; *path; path++) text += (char)*path;
    answers.push_back("folder " + text);
}
// The callback receives an open descriptor and has to close it. It uses FileClose so that the
// count of outstanding handles goes down again.
void FileAnswered(MyPlugin*, void* user, int descriptor, const char32_t* path) {
    std::string text;
    for (; *path; path++) text += (char)*path;
    answers.push_back("file " + text + (descriptor >= 0 ? " open" : " failed"));
    if (descriptor >= 0) FileClose(descriptor);
}
void QuestionAnswered(MyPlugin*, bool yes, void*) { answers.push_back(yes ? "yes" : "no"); }
} // namespace

TEST_F(HeadlessTest, SheetsAnswerOnTheNextPump) {
    ASSERT_TRUE(Open(""));
    answers.clear();
    // Seven lines serve six dialogs: "folder-remote" makes the last one raise an error, and that
    // error takes the seventh line.
    ASSERT_TRUE(
        HeadlessScriptLoad("prompt \"Warm pad\"\nprompt-cancel\nprompt \"\"\nquestion yes\n"
                           "folder /tmp/samples\nfolder-remote\nerror \"This folder could not be accessed. "
                           "Try selecting a folder on a local drive.\"\n",
                           nullptr));
    DialogShowTextPrompt(plugin, "Patch name:", "Init", PromptAnswered, nullptr, 0);
    DialogShowTextPrompt(plugin, "Patch name:", "Init", PromptAnswered, nullptr, 0);
    DialogShowTextPrompt(plugin, "Patch name:", "", PromptAnswered, nullptr, 0);
    DialogShowQuestionWithCallback(plugin, U"Replace?", QuestionAnswered, nullptr);
    DialogBrowseFolder(plugin, FolderAnswered, nullptr);
    DialogBrowseFolder(plugin, FolderAnswered, nullptr);
    EXPECT_TRUE(answers.empty()); // nothing before the pump
    // The cancelled prompt and the remote folder count as answered sheets; the error raised by the
    // latter does not add a seventh.
    EXPECT_EQ(HeadlessPump(), 6u);
    // Cancel calls nothing; OK with an empty field calls back with "".
    EXPECT_EQ(answers,
              std::vector<std::string>({"prompt [Warm pad] ui", "prompt [] ui", "yes", "folder /tmp/samples"}));
    // After an answer the adapter recomputes hover and cursor at (-1, -1).
    EXPECT_TRUE(
        Contains("sheet DialogShowTextPrompt \"Patch name:\" \"Init\": answered \"Warm pad\"\n"
                 "PlatformCursorSet 0\n"
                 "sheet DialogShowTextPrompt \"Patch name:\" \"Init\": cancelled\n"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(HeadlessTest, FilePanelsOpenCountedDescriptors) {
    ASSERT_TRUE(Open(""));
    answers.clear();
    std::string path = home + "/saved.synthpatch";
    // Compared again at the end, so a descriptor left open by the panel or the callback would
    // show.
    int32_t before = outstandingFileHandleCount.load();
    ASSERT_TRUE(HeadlessExpect(("file \"" + home + "/saved\"").c_str(), nullptr)); // the panel adds the type
    // Flags of 0 mean a save panel. It leaves the file in place for the open panel below. The
    // types may be given with or without the dot, and the transcript shows the dot either way.
    DialogBrowseFile2(plugin, ".synthpatch", nullptr, "Patch", 0, FileAnswered, nullptr);
    HeadlessPump();
    ASSERT_TRUE(HeadlessExpect(("file \"" + path + "\"").c_str(), nullptr));
    DialogBrowseFile2(plugin, "synthpatch", "synthbank", "Patch", kPlatformBrowseOpen, FileAnswered, nullptr);
    HeadlessPump();
    // A remote file takes two lines: the choice itself and the error dialog that follows it.
    ASSERT_TRUE(HeadlessExpect("file-remote", nullptr));
    ASSERT_TRUE(HeadlessExpect("error", nullptr));
    DialogBrowseFile2(plugin, "synthpatch", nullptr, "Patch", kPlatformBrowseOpen, FileAnswered, nullptr);
    HeadlessPump();
    EXPECT_EQ(answers, std::vector<std::string>({"file " + path + " open", "file " + path + " open"}));
    EXPECT_EQ(outstandingFileHandleCount.load(), before);
    EXPECT_TRUE(Contains("DialogBrowseFile2 save \".synthpatch\"\n"));
    EXPECT_TRUE(Contains("DialogBrowseFile2 open \".synthpatch\" \".synthbank\"\n"));
    EXPECT_TRUE(
        Contains("DialogShowError \"This file could not be accessed. Try selecting a file on a local "
                 "drive.\" (sheet)"));
    EXPECT_TRUE(failures.empty());
}

// The save panel hands over an existing file whole: the saver replaces it
// atomically, and a save that fails must not have emptied it already.
TEST_F(HeadlessTest, TheSavePanelKeepsAnExistingFileWhole) {
    ASSERT_TRUE(Open(""));
    std::string path = home + "/kept.synthpatch";
    // The temporary stream closes at the end of this statement, so all 12 bytes are in the file
    // before the panel runs.
    std::ofstream(path) << "old contents";
    // Static because a lambda without captures, usable as a plain function pointer, can still
    // reach it. The -1 set below tells a callback that did not run from a file emptied to 0 bytes.
    static int64_t size;
    size = -1;
    ASSERT_TRUE(HeadlessExpect(("file \"" + path + "\"").c_str(), nullptr));
    DialogBrowseFile2(
        plugin, ".synthpatch", nullptr, "Patch", 0,
        [](MyPlugin*, void*, int fd, const char32_t*) {
            struct stat info;
            if (fd >= 0 && fstat(fd, &info) == 0) size = info.st_size;
            if (fd >= 0) FileClose(fd);
        },
        nullptr);
    HeadlessPump();
    EXPECT_EQ(size, 12);
    EXPECT_TRUE(failures.empty());
}

TEST_F(HeadlessTest, AQuestionFromAWorkerThreadWaitsForTheMainThread) {
    ASSERT_TRUE(Open(""));
    ASSERT_TRUE(HeadlessExpect("question yes", nullptr));
    bool answer = false;
    // The call returns the answer directly, so the worker has to wait in it while this thread
    // pumps.
    std::thread worker([&] { answer = DialogShowQuestionFromWorkerThread(plugin, U"Import 3 patches?"); });
    // Pump until the worker's question has arrived and been answered.
    uint64_t answered = 0;
    // The worker may not have asked yet when the first pumps run, so they can return 0. The limit
    // of 2000 rounds keeps this loop from running forever.
    for (int i = 0; i < 2000 && answered == 0; i++) {
        answered = HeadlessPump();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joining first makes the worker's write to answer visible here, without a race.
    worker.join();
    EXPECT_EQ(answered, 1u);
    EXPECT_TRUE(answer);
    EXPECT_TRUE(Contains("question from a worker thread \"Import 3 patches?\"\n  answered yes\n"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(HeadlessTest, ViewFramebufferFollowsTheBackingScaleAndTheTimerTicksOnlyWhenRunning) {
    ASSERT_TRUE(Open(""));
    const HeadlessView* view = HeadlessViewOf(plugin);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width, 1381u);
    EXPECT_EQ(view->height, 702u);
    EXPECT_TRUE(view->visible);
    EXPECT_TRUE(view->timerRunning);
    EXPECT_EQ(view->timerIntervalMs, 50u);
    HeadlessViewSetScreenScale(plugin, 2.0f);
    EXPECT_EQ(view->width, 1381u); // found only by the next update (an event or a tick)
    Tick();
    // Twice the 1381 x 702 seen at scale 1.
    EXPECT_EQ(view->width, 2762u);
    EXPECT_EQ(view->height, 1404u);
    // The editor must draw into the resized view's pixels, not into a buffer kept from before.
    EXPECT_EQ(ui->framebuffer.pixels, view->pixels);
    PlatformGraphicsSetInstanceVisible(plugin, false);
    EXPECT_FALSE(Tick());
    // Still the one tick from above: the call made while hidden was not counted.
    EXPECT_EQ(view->timerTicks, 1u);
    EXPECT_EQ(PlatformCalculateMaximumScale(plugin), 201);
    Close();
    // view is not used after Close; the lookup by plugin shows that the view is gone.
    EXPECT_EQ(HeadlessViewOf(plugin), nullptr);
}

namespace {
// These three values are the fake unit's reply; the table below sets them before each query.
AUStatus answerStatus = 0;
uint32_t answerSize = 8;
uint64_t answerWord = 0;
AUStatus FakeGetProperty(AUInstance*, uint32_t id, AUScopeId, uint32_t, void* data, uint32_t* size) {
    if (answerStatus) return answerStatus;
    // An answer larger than the caller's buffer is refused rather than cut.
    if (*size < answerSize) return AUStatusInvalidPropertyValue;
    memset(data, 0, answerSize);
    memcpy(data, &answerWord, sizeof answerWord);
    *size = answerSize;
    // The reply counts only for the plugin address property; any other id gets an error status.
    return id == (uint32_t)kInstrumentPropertyPluginAddress ? AUStatusNoError : AUStatusInvalidProperty;
}
} // namespace

TEST_F(HeadlessTest, ViewFactoryTrustsOnlyAnEightByteAnswerNamingALiveInstance) {
    static_assert(kPlatformInstanceProperty == kInstrumentPropertyPluginAddress, "the property the instrument answers");
    // The real instrument answers with its own block.
    EXPECT_EQ(PlatformInstanceFromAudioUnit(au, unit), plugin);
    // A copy with one function replaced, so the real interface stays intact for the last check.
    AUPluginInterface fake = *au;
    fake.getProperty = FakeGetProperty;
    // A readable object of the right type that was not opened as an instance: a valid address
    // alone must not be enough.
    MyPlugin stranger = {};
    const struct {
        AUStatus status;
        uint32_t size;
        uint64_t word;
        bool accepted;
    } cases[] = {
        {0, 8, (uint64_t)(uintptr_t)plugin, true},
        {AUStatusInvalidProperty, 8, (uint64_t)(uintptr_t)plugin, false}, // a unit without the property
        {0, 4, (uint64_t)(uintptr_t)plugin, false},                       // another size
        {0, 16, (uint64_t)(uintptr_t)plugin, false},
        {0, 8, (uint64_t)(uintptr_t)&stranger, false}, // no instance of this process
        {0, 8, 0x1234, false},
    };
    // The first row is the accepted reply, and each later row departs from it in just one of
    // status, size or word.
    for (const auto& c : cases) {
        answerStatus = c.status;
        answerSize = c.size;
        answerWord = c.word;
        EXPECT_EQ(PlatformInstanceFromAudioUnit(&fake, unit), c.accepted ? plugin : nullptr) << c.size;
    }
    // Without an editor to open, the factory has no view to give.
    EXPECT_EQ(PlatformViewForAudioUnit(au, unit), nullptr);
}

TEST_F(HeadlessTest, PointerAndURLRequestsAreRecorded) {
    // A folder opens as a file:// address only when it exists; any other
    // text only when it is a web address.
    TemporaryFolder folder("tessary-headless");
    const std::string text = folder.string();
    // Widens the path byte by byte, one byte per char32_t, as the menu titles above do.
    std::u32string path(text.begin(), text.end());
    PlatformCursorSet(plugin, 2);
    PlatformOpenURL(path.c_str());
    PlatformOpenURL(U"/home/user/Patches-that-are-not-there");
    PlatformOpenURL(U"https://example.org/");
    PlatformOpenURL(U"ftp://example.org/");
    PlatformMoveMouseRelative(plugin, 3, -4);
    // One search string covers all six requests, so their order is checked too, and refused
    // addresses must leave a line of their own.
    EXPECT_TRUE(Contains("PlatformCursorSet 2\nPlatformOpenURL folder \"file://" + folder.string() +
                         "\"\n"
                         "PlatformOpenURL refused \"/home/user/Patches-that-are-not-there\"\n"
                         "PlatformOpenURL \"https://example.org/\"\nPlatformOpenURL refused \"ftp://example.org/\"\n"
                         "PlatformMoveMouseRelative 3 -4\n"))
        << HeadlessTranscript();
}
