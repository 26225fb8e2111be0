// What every backend of the platform seam promises its callers, built once
// per backend with that backend's user (SeamDriver.h): menus answer with the
// chosen tag or position and call nothing when closed, patch submenus are
// filled once and carry their data word, the prompt calls back on OK only,
// panels hand over an open descriptor (or a negative one) with the path,
// questions answer Yes or No in all three forms, errors are shown with their
// text, and after every answer the adapter hears that the pointer left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../../TemporaryFolder.h"
#include "SeamDriver.h"
#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

// Looked up by its unmangled name. The fixture passes a null description and creates every
// instance from the returned table.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

// What the callbacks heard, one line per call.
std::vector<std::string> heard;

// Keeps the low eight bits of each unit and turns null into an empty string. That is enough for
// the plain titles and paths compared through heard; the test with accented names compares wide
// strings instead.
std::string Narrow(const char32_t* wide) {
    std::string bytes;
    for (size_t i = 0; wide && wide[i]; i++) bytes.push_back((char)(uint8_t)wide[i]);
    return bytes;
}

// The suite is named for the backend (SeamContractHeadless, SeamContractGtk).
class SEAM_CONTRACT_SUITE : public testing::Test {
protected:
    // The backend is started once for the whole suite. If it cannot start, the reason is kept and
    // each test skips with it.
    static void SetUpTestSuite() { started = SeamDriverStart(&why); }
    static void TearDownTestSuite() { SeamDriverStop(); }
    void SetUp() override {
        if (!started) GTEST_SKIP() << why;
        const char* old = getenv("HOME");
        // An unset HOME is remembered as empty.
        savedHome = old ? old : "";
        // Changed before the instance is created, so that whatever looks up the home folder from
        // then on finds the temporary one.
        setenv("HOME", home.string().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.string() + "/.config").c_str(), 1);
        unit = MyInstrumentFactory(nullptr);
        instance = unit->create();
        plugin = InstrumentPluginOf(instance);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(SeamDriverShowEditor(plugin));
        // Anything recorded while the editor opened does not count for the test.
        heard.clear();
    }
    void TearDown() override {
        // googletest runs TearDown after a skipped SetUp as well, and then there is nothing to
        // close.
        if (!plugin) return;
        // Taken down from the outside in: the editor, then the interface state, then the instance
        // that plugin was obtained from.
        SeamDriverCloseEditor(plugin);
        UIStateDestroy(plugin);
        unit->destroy(instance);
        setenv("HOME", savedHome.c_str(), 1);
        // Problems the driver noted are collected after the editor has closed, so that those from
        // closing fail the test too.
        for (const std::string& problem : SeamDriverTakeProblems()) ADD_FAILURE() << problem;
    }
    // The pointer the adapter heard last; (-1, -1) after every answer.
    void MovePointerIn() { plugin->ui->pointerX = plugin->ui->pointerY = 5; }
    bool PointerLeft() const { return plugin->ui->pointerX == -1 && plugin->ui->pointerY == -1; }

    // Static because the suite-level start writes them and the SetUp of each test reads them.
    static bool started;
    static std::string why;
    // A member, so each test has its own folder, which is still there while TearDown runs.
    TemporaryFolder home{"tessary-seam-contract"};
    std::string savedHome;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    MyPlugin* plugin = nullptr;
};

bool SEAM_CONTRACT_SUITE::started = false;
std::string SEAM_CONTRACT_SUITE::why;

// With tags the callback hears the tag of the chosen item, without them its position. Separators
// and empty items count as positions, so "Harmonic levels" is tag 13 but position 5.
TEST_F(SEAM_CONTRACT_SUITE, MenusAnswerTheChosenTagOrPositionAndNothingWhenClosed) {
    struct Case {
        const char* answer;
        bool useTags;
        const char* expected; // what the callback heard, or "" for no call
    } cases[] = {
        {"menu \"Harmonic levels\"", true, "chose 13 data 77"},
        {"menu \"Harmonic levels\"", false, "chose 5 data 77"},
        {"menu \"(invalid)\"", true, "chose 11 data 77"},
        {"menu Sine", false, "chose 0 data 77"},
        {"menu-cancel", true, ""},
    };
    for (const Case& c : cases) {
        // One byte in each wide unit. The second half does not continue the first, and the menu
        // has to show the title as "(invalid)" instead of dropping the item.
        char32_t invalid[] = {0xC3, 0x28, 0}; // not UTF-8
        // Built anew for each row, because showing a menu uses up the owned title.
        MenuItem items[6] = {};
        items[0].ownedTitle = WCharStringFromCString("Sine", -1); // the show frees it
        items[0].tag = 10;
        items[1].separator = 1;
        items[2].title = invalid;
        items[2].tag = 11;
        items[3].tag = 12; // neither title: an empty item
        items[4].title = U"Off";
        items[4].disabled = 1;
        items[5].title = U"Harmonic levels";
        items[5].checked = 1;
        items[5].tag = 13;
        heard.clear();
        MovePointerIn();
        // The answer is scripted before the call that needs it, here and in the tests below.
        SeamDriverAnswer(c.answer);
        PlatformMenuShow2(
            plugin, nullptr, items, 6,
            [](MenuContext* context) {
                heard.push_back("chose " + std::to_string(context->chosen) + " data " +
                                std::to_string((uintptr_t)context->data));
            },
            (void*)77, c.useTags, false);
        EXPECT_TRUE(SeamDriverSettle()) << c.answer;
        // The owned title is taken and its pointer cleared even when the menu is closed without a
        // choice.
        EXPECT_EQ(items[0].ownedTitle, nullptr) << c.answer;
        if (*c.expected) {
            EXPECT_EQ(heard, std::vector<std::string>{c.expected}) << c.answer;
            EXPECT_TRUE(PointerLeft()) << c.answer;
        } else {
            EXPECT_TRUE(heard.empty()) << c.answer;
        }
    }
}

// Outside the test because the hook is a plain function pointer, and a lambda that captures cannot
// become one.
int submenuBuilds = 0;

TEST_F(SEAM_CONTRACT_SUITE, PatchSubmenusAreFilledOnceAndTheChoiceCarriesItsDataWord) {
    // The hook table is shared by the whole process, so it is put back at the end for the tests
    // that follow.
    PlatformMenuHooks saved = PlatformMenuHooksTable;
    // Hands back a calloc'd array with owned titles. The data word of the submenu is added to the
    // tags, so a tag proves which word arrived: 40 + 7 = 47 for "Warm Pad".
    PlatformMenuHooksTable.submenuBuild = [](void*, MyPlugin*, uint64_t data, MenuItem** items, uint64_t* count) {
        submenuBuilds++;
        *count = 2;
        *items = (MenuItem*)calloc(2, sizeof(MenuItem));
        (*items)[0].ownedTitle = WCharStringFromCString("Warm Pad", -1);
        (*items)[0].tag = 40 + data;
        (*items)[1].ownedTitle = WCharStringFromCString("Glass", -1);
        (*items)[1].tag = 50 + data;
    };
    struct Case {
        const char* answer;
        const char* expected;
    } cases[] = {
        {"menu Factory \"Warm Pad\"", "Warm Pad tag 47 data 7"},
        {"menu Save", "Save tag 1 data 3"}, // the top menu: the default data word
    };
    for (const Case& c : cases) {
        MenuItem items[2] = {};
        items[0].title = U"Factory";
        items[0].hasSubmenu = 1;
        items[0].submenuData = 7;
        items[1].title = U"Save";
        items[1].tag = 1;
        heard.clear();
        // Counted for each row, so the limit below applies to one showing of the menu.
        submenuBuilds = 0;
        SeamDriverAnswer(c.answer);
        ShowPatchMenuWithData(
            plugin, nullptr, items, 2,
            [](MenuContext* context, const char32_t* title) {
                heard.push_back(Narrow(title) + " tag " + std::to_string(context->chosen) + " data " +
                                std::to_string((uintptr_t)context->data));
            },
            3);
        EXPECT_TRUE(SeamDriverSettle()) << c.answer;
        EXPECT_EQ(heard, std::vector<std::string>{c.expected}) << c.answer;
        // At most one and not exactly one: choosing "Save" never needs the submenu, so a backend
        // may leave it unbuilt.
        EXPECT_LE(submenuBuilds, 1) << c.answer;
    }
    PlatformMenuHooksTable = saved;
}

// An empty text confirmed with OK still calls back, giving " 9", whereas cancelling gives no call
// at all.
TEST_F(SEAM_CONTRACT_SUITE, ThePromptCallsBackOnOKOnlyEvenWithAnEmptyText) {
    struct Case {
        const char* answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"prompt \"Warm pad\"", {"Warm pad 9"}},
        {"prompt \"\"", {" 9"}},
        {"prompt-cancel", {}},
    };
    for (const Case& c : cases) {
        heard.clear();
        MovePointerIn();
        SeamDriverAnswer(c.answer);
        DialogShowTextPrompt(
            plugin, "Patch name:", "Init",
            [](MenuContext* context, const char* text) {
                heard.push_back(std::string(text) + " " + std::to_string((uintptr_t)context->data));
            },
            (void*)9, 0);
        EXPECT_TRUE(SeamDriverSettle()) << c.answer;
        EXPECT_EQ(heard, c.expected) << c.answer;
        // Checked in both directions: after a cancel the pointer must still be where MovePointerIn
        // put it.
        EXPECT_EQ(PointerLeft(), !c.expected.empty()) << c.answer;
    }
}

// The receiver owns the descriptor, so it is closed here once its mode has been written down. A
// negative one means that the file could not be opened, and the path still arrives.
void HeardFile(MyPlugin*, void* user, int descriptor, const char32_t* path) {
    std::string line = Narrow(path) + (descriptor >= 0 ? " open" : " not open") + " " + std::to_string((uintptr_t)user);
    if (descriptor >= 0) {
        // What the panel opened: read-only for an open, write-only for a save.
        int mode = fcntl(descriptor, F_GETFL) & O_ACCMODE;
        // Recorded in words so that one string comparison covers access mode, path and user word.
        line += mode == O_RDONLY ? " read" : mode == O_WRONLY ? " write" : " read-write";
        if (fcntl(descriptor, F_GETFD) & FD_CLOEXEC) line += " cloexec";
        FileClose(descriptor);
    }
    heard.push_back(line);
}

// Lead exists beforehand and Bass does not, so the rows cover opening, opening a missing file,
// saving a new file and saving over an old one, plus the two endings without a call.
TEST_F(SEAM_CONTRACT_SUITE, FilePanelsHandOverTheOpenedFileAndItsPath) {
    std::string patch = home.string() + "/Lead.synthpatch";
    std::ofstream(patch) << "old contents";
    std::string saved = home.string() + "/Bass.synthpatch";
    struct Case {
        const char* answer;
        uint32_t flags;
        std::string expected; // empty: no call
    } cases[] = {
        {"open", kPlatformBrowseOpen, patch + " open 5 read cloexec"},
        {"missing", kPlatformBrowseOpen, home.string() + "/Gone.synthpatch not open 5"},
        {"save", 0, saved + " open 5 write cloexec"},
        {"over", 0, patch + " open 5 write cloexec"},
        {"file-cancel", kPlatformBrowseOpen, ""},
        {"file-remote", kPlatformBrowseOpen, ""}, // refused with an error, nothing called
    };
    for (const Case& c : cases) {
        std::string kind = c.answer;
        std::string path = kind == "open" || kind == "over" ? patch
                           : kind == "missing"              ? home.string() + "/Gone.synthpatch"
                                                            : saved;
        heard.clear();
        MovePointerIn();
        // True when the name does not begin with "file-". Those two rows go to the driver as they
        // stand, the others as a path to pick.
        bool chosen = kind.rfind("file-", 0) != 0;
        SeamDriverAnswer(chosen ? "file \"" + path + "\"" : kind);
        // A remote file leads to a second dialog, the error, which needs an answer of its own.
        if (kind == "file-remote")
            SeamDriverAnswer("error \"This file could not be accessed. Try selecting a file on a local drive.\"");
        DialogBrowseFile2(plugin, ".synthpatch", nullptr, "Patch", c.flags, HeardFile, (void*)5);
        EXPECT_TRUE(SeamDriverSettle()) << kind;
        if (c.expected.empty()) {
            EXPECT_TRUE(heard.empty()) << kind;
            continue;
        }
        EXPECT_EQ(heard, std::vector<std::string>{c.expected}) << kind;
        EXPECT_TRUE(PointerLeft()) << kind;
    }
    // A save made its file 0644 and a save over a file kept it whole (the
    // saver replaces it atomically).
    struct stat info;
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // The mask still applies to a new file: 022 leaves 0644 as it is, 077 turns it into 0600.
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
    std::ifstream over(patch);
    // The panel opened the old file for writing without truncating it, and HeardFile wrote
    // nothing.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(over), {}), "old contents");
}

// Cancelling and picking a remote folder both end without a call; the remote one shows an error
// first and so needs a second answer.
TEST_F(SEAM_CONTRACT_SUITE, TheFolderPanelHandsOverThePath) {
    std::string folder = home.string() + "/Patches";
    mkdir(folder.c_str(), 0755);
    for (const char* answer : {"folder", "folder-cancel", "folder-remote"}) {
        heard.clear();
        MovePointerIn();
        SeamDriverAnswer(std::string(answer) == "folder" ? "folder \"" + folder + "\"" : answer);
        if (std::string(answer) == "folder-remote")
            SeamDriverAnswer("error \"This folder could not be accessed. Try selecting a folder on a local drive.\"");
        DialogBrowseFolder(
            plugin,
            [](MenuContext* context, const char32_t* path) {
                heard.push_back(Narrow(path) + " " + std::to_string((uintptr_t)context->data));
            },
            (void*)6);
        EXPECT_TRUE(SeamDriverSettle()) << answer;
        if (std::string(answer) == "folder") {
            EXPECT_EQ(heard, std::vector<std::string>{folder + " 6"});
            EXPECT_TRUE(PointerLeft());
        } else {
            EXPECT_TRUE(heard.empty());
        }
    }
}

// Every path and title the platform hands over is the library's own
// widening of its bytes, unit for unit: the patch walk, the database and the
// browser compare wide paths, so a path widened any other way is another
// file to them.
std::vector<std::u32string> heardWide;

// Computes the expected text with the library's own conversion and frees the string it returns. A
// failed conversion becomes an empty string, which no real path equals.
std::u32string LibraryWide(const std::string& bytes) {
    char32_t* wide = WCharStringFromCString(bytes.c_str(), (int64_t)bytes.size());
    std::u32string text = wide ? wide : U"";
    free(wide);
    return text;
}

// Says yes both to the query whether a drop is welcome and to the drop itself. The path is
// recorded for the drop alone, so a backend that asks first does not make it appear twice. Other
// messages return 0 as not handled.
uint64_t HearDrop(SynthState*, UIState*, MyPlugin*, UIElement*, uint32_t message, void* data) {
    UIPointerData* pointer = (UIPointerData*)data;
    if (!pointer || (message != kUIMessageDrop && message != kUIMessageDropQuery)) return 0;
    if (message == kUIMessageDrop && pointer->paths) heardWide.push_back(pointer->paths);
    pointer->answer = 1; // takes files, and took this one
    return 1;
}

TEST_F(SEAM_CONTRACT_SUITE, PathsAndTitlesArriveWidenedAsTheLibraryWidensThem) {
    // An accented file, and a plain file in an accented folder.
    std::string folder = home.string() + "/j\xC3\xB6s\xC3\xA9";
    mkdir(folder.c_str(), 0755);
    const std::string files[] = {home.string() + "/Caf\xC3\xA9.synthpatch", folder + "/Plain.synthpatch"};
    for (const std::string& file : files) std::ofstream(file) << "patch";

    auto heardFile = [](MyPlugin*, void*, int descriptor, const char32_t* path) {
        // This test compares paths only, so an open descriptor is simply closed.
        if (descriptor >= 0) FileClose(descriptor);
        heardWide.push_back(path);
    };
    for (const std::string& file : files) {
        // Flags 0 asks for a save. Both files exist already, so that is a save over them.
        for (uint32_t flags : {(uint32_t)kPlatformBrowseOpen, 0u}) {
            heardWide.clear();
            SeamDriverAnswer("file \"" + file + "\"");
            DialogBrowseFile2(plugin, ".synthpatch", nullptr, "Patch", flags, heardFile, nullptr);
            EXPECT_TRUE(SeamDriverSettle()) << file;
            EXPECT_EQ(heardWide, std::vector<std::u32string>{LibraryWide(file)}) << file << " flags " << flags;
        }
    }

    heardWide.clear();
    SeamDriverAnswer("folder \"" + folder + "\"");
    DialogBrowseFolder(plugin, [](MenuContext*, const char32_t* path) { heardWide.push_back(path); }, nullptr);
    EXPECT_TRUE(SeamDriverSettle());
    EXPECT_EQ(heardWide, std::vector<std::u32string>{LibraryWide(folder)});

    // A patch menu's title as the library made it from a file name.
    heardWide.clear();
    // A single item is enough: what matters is that its title comes back to the callback
    // unchanged.
    MenuItem items[1] = {};
    items[0].ownedTitle = WCharStringFromCString("Caf\xC3\xA9", -1);
    SeamDriverAnswer("menu \"Caf\xC3\xA9\"");
    ShowPatchMenuWithData(
        plugin, nullptr, items, 1, [](MenuContext*, const char32_t* title) { heardWide.push_back(title); }, 3);
    EXPECT_TRUE(SeamDriverSettle());
    EXPECT_EQ(heardWide, std::vector<std::u32string>{LibraryWide("Caf\xC3\xA9")});

    // A drop reaches the element under the point with its path.
    UIElement* target = UIElementCreate(plugin->ui->mainList, HearDrop);
    ASSERT_NE(target, nullptr);
    // Covers 0 to 100 in both directions, so the drop at (10, 10) lands inside it.
    target->x = target->y = 0;
    target->w = target->h = 100;
    // Built after the element has its place and before the first drop looks for a target.
    UIPageBuild(plugin->ui);
    for (const std::string& file : files) {
        heardWide.clear();
        EXPECT_TRUE(SeamDriverDrop(plugin, 10, 10, file)) << file;
        EXPECT_EQ(heardWide, std::vector<std::u32string>{LibraryWide(file)}) << file;
    }
}

TEST_F(SEAM_CONTRACT_SUITE, QuestionsAnswerYesOrNoInEveryForm) {
    for (bool yes : {true, false}) {
        const std::string answer = yes ? "question yes" : "question no";
        // Modal, on the main thread.
        SeamDriverAnswer(answer);
        // The modal form returns the answer itself, so it is already known before settling.
        EXPECT_EQ(DialogShowQuestion(plugin, U"Replace the patch?"), yes);
        EXPECT_TRUE(SeamDriverSettle());
        // A sheet with a callback.
        heard.clear();
        SeamDriverAnswer(answer);
        DialogShowQuestionWithCallback(
            plugin, U"Delete the preset?",
            [](MyPlugin*, bool said, void* user) {
                heard.push_back(std::string(said ? "yes " : "no ") + std::to_string((uintptr_t)user));
            },
            (void*)4);
        EXPECT_TRUE(SeamDriverSettle());
        EXPECT_EQ(heard, std::vector<std::string>{(yes ? "yes 4" : "no 4")});
        // From a worker thread, which waits for the main loop.
        int said = -1;
        SeamDriverAnswer(answer);
        // Settling comes before the join: the worker waits for the main loop, so joining first
        // would leave both threads waiting for each other.
        std::thread worker([&] { said = DialogShowQuestionFromWorkerThread(plugin, U"Import 3 patches?"); });
        EXPECT_TRUE(SeamDriverSettle());
        worker.join();
        // Starts at -1, which is neither answer, so a question that was never asked cannot pass
        // for a "no".
        EXPECT_EQ(said, yes ? 1 : 0);
    }
}

TEST_F(SEAM_CONTRACT_SUITE, ErrorsAreShownWithTheirTextWithOrWithoutAnEditor) {
    // The cast gives both entries one type, as the list needs. A null owner stands for an error
    // raised with no editor to attach it to.
    for (MyPlugin* owner : {plugin, (MyPlugin*)nullptr}) {
        // The text holds a percent sign, angle brackets and a two-byte character. It must be shown
        // letter for letter, neither used as a format string nor read as markup.
        SeamDriverAnswer("error \"Caf\xC3\xA9: 100% <b>full</b>\"");
        DialogShowError(owner, "Caf\xC3\xA9: 100% <b>full</b>");
        EXPECT_TRUE(SeamDriverSettle());
    }
}

} // namespace
