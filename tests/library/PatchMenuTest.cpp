// The patch menu and the folder lister: item lists dumped as text, the
// column breaks, the recent patches, and what each choice opens.
#include "PatchTestSupport.h"

#include <unistd.h>

#include <filesystem>

#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "library/Bank.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/PatchDatabase.h"
#include "library/PatchHistory.h"
#include "library/PatchMenu.h"
#include "library/SampleIndex.h"
#include "library/Settings.h"
#include "library/WideString.h"

// Cuts each char32_t to its low byte; a null pointer gives an empty string. Wide widens byte by
// byte, so Narrow(Wide(text)) returns the same bytes, even above 127.
static std::string Narrow(const char32_t* wide) {
    std::string text;
    for (size_t i = 0; wide && wide[i]; i++) text += (char)wide[i];
    return text;
}

// One line per menu: titles in order, "-" a separator, " >" a submenu,
// " (disabled)", " |" a column break, "[tag]" for non-zero tags.
static std::string Dump(const PatchMenuItems& menu) {
    std::string text;
    for (uint64_t i = 0; i < menu.count; i++) {
        const MenuItem& item = menu.items[i];
        if (i) text += ", ";
        if (item.separator) {
            text += "-";
            continue;
        }
        if (item.columnBreak) text += "| ";
        text += Narrow(item.title ? item.title : item.ownedTitle);
        if (item.tag) text += "[" + std::to_string(item.tag) + "]";
        if (item.hasSubmenu) text += " >";
        if (item.disabled) text += " (disabled)";
    }
    return text;
}

// Releases each owned title before the array that holds the pointers. An item without one passes
// null to free, which does nothing; title itself is left alone.
static void Free(PatchMenuItems* menu) {
    for (uint64_t i = 0; i < menu->count; i++) free(menu->items[i].ownedTitle);
    free(menu->items);
    *menu = PatchMenuItems{};
}

// Records what the menu asks of the layers above it.
struct MenuHookRecorder {
    // The member initialiser copies the table before the constructor body changes it, so the
    // destructor can put the earlier hooks back.
    PatchMenuHooks saved = PatchMenuHooksTable;
    std::vector<std::string> calls;
    std::vector<int32_t> commands;
    PlatformFileCallback callback = nullptr;
    void* callbackUser = nullptr;

    MenuHookRecorder() {
        // Lambdas without captures convert to plain function pointers, so they reach the recorder
        // through user. The table holds this object's address until the destructor runs.
        PatchMenuHooksTable.user = this;
        PatchMenuHooksTable.editorCommand = [](void* user, MyPlugin*, int32_t number) -> int32_t {
            auto* self = (MenuHookRecorder*)user;
            self->commands.push_back(number);
            // Claims 1, 5 and 14 as handled. For other numbers it returns 0, which leaves the
            // action to PatchMenuCommand: 3 then opens the folder, 4 and 6 the file panel.
            return number == 1 || number == 5 || number == 14;
        };
        PatchMenuHooksTable.openURL = [](void* user, const char32_t* url) {
            ((MenuHookRecorder*)user)->calls.push_back("open " + Narrow(url));
        };
        PatchMenuHooksTable.browseFile = [](void* user, MyPlugin*, const char* extension, const char*,
                                            const char* description, uint32_t flags, PlatformFileCallback callback,
                                            void* callbackUser) {
            auto* self = (MenuHookRecorder*)user;
            self->calls.push_back(std::string("browse ") + extension + " " + description + " " + std::to_string(flags));
            // Kept, not called, so a test can change state first and then answer in the panel's
            // place. A later browse overwrites it.
            self->callback = callback;
            self->callbackUser = callbackUser;
        };
    }
    ~MenuHookRecorder() { PatchMenuHooksTable = saved; }
};

// Gives each test a user patch folder under the temporary home and, through Factory, factory
// patches held in memory. The top menu's data word and the factory source point into these
// members, so they must not change while in use.
class PatchMenuFixture : public TemporaryHome {
protected:
    std::string patches;
    std::u32string pattern;
    std::string pack;
    std::vector<FactoryFileRow> rows;
    std::vector<uint64_t> offsets;
    std::vector<std::string> paths;
    std::vector<std::u32string> names;
    FactoryFileHooks savedFactory;
    FactoryFileSource source;

    void SetUp() override {
        TemporaryHome::SetUp();
        patches = home + "/Patches";
        std::filesystem::create_directories(patches);
        ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(patches).c_str()));
        // The folder travels as a search pattern: path, slash and star. Menus get the address of
        // this text, not a copy made here.
        pattern = Wide(patches) + U"/*";
        savedFactory = FactoryFileHooksTable;
    }
    void TearDown() override {
        FactoryFileHooksTable = savedFactory;
        PatchMenuStringListClear();
        PatchDatabaseFreeAll();
        SampleDatabaseFreeIndex();
        TemporaryHome::TearDown();
    }

    // Factory rows "patches/<category>/<name>.synthpatch", each the same
    // small patch named after its row.
    void Factory(const std::vector<std::pair<std::string, std::string>>& entries) {
        TestInstance maker;
        std::string image = PatchImage(maker.plugin);
        // The leading four bytes keep the first image off offset 0. With images of n bytes the
        // offsets are 4, 4 + n, 4 + 2n.
        pack = "PACK";
        paths.clear();
        names.clear();
        rows.clear();
        offsets.clear();
        for (const auto& [category, name] : entries) {
            paths.push_back("patches/" + category + "/" + name + ".synthpatch");
            names.push_back(Wide(name));
        }
        // A second loop, because rows keep c_str() pointers. Growing paths or names can move the
        // strings, and a short name such as "BA 9" may live inside the string object itself, so
        // the pointers are taken once both vectors are full. The source below is filled last for
        // the same reason.
        for (size_t i = 0; i < entries.size(); i++) {
            offsets.push_back(pack.size());
            pack += image;
            rows.push_back({image.size(), paths[i].c_str(), names[i].c_str()});
        }
        source = {rows.data(), offsets.data(), rows.size(), (const uint8_t*)pack.data(), pack.size()};
        FactoryFileHooksTable = FactoryFileHooksFor(&source);
    }

    // Each file gets the image of a fresh instance, so a name such as "My.Pad" seen after loading
    // comes from the file name, not from the stored one.
    void WritePatch(const std::string& relative) {
        TestInstance maker;
        WriteFileText(patches + "/" + relative, PatchImage(maker.plugin));
    }

    std::string Top(MyPlugin* plugin) {
        PatchMenuItems menu = PatchMenuBuild(plugin, true, (uint64_t)(uintptr_t)pattern.c_str(), 0);
        std::string text = Dump(menu);
        Free(&menu);
        return text;
    }
    std::string Sub(MyPlugin* plugin, uint64_t data) {
        PatchMenuItems menu = PatchMenuBuild(plugin, false, data, 0);
        std::string text = Dump(menu);
        Free(&menu);
        return text;
    }
    // The data word of the top menu's submenu item titled title.
    uint64_t SubmenuData(MyPlugin* plugin, const std::string& title) {
        PatchMenuItems menu = PatchMenuBuild(plugin, true, (uint64_t)(uintptr_t)pattern.c_str(), 0);
        // Stays 0 when no title matches; with equal titles the last one wins. A folder's data word
        // points to text outside the menu, so it stays readable after Free.
        uint64_t data = 0;
        for (uint64_t i = 0; i < menu.count; i++) {
            const MenuItem& item = menu.items[i];
            if (!item.separator && Narrow(item.title ? item.title : item.ownedTitle) == title) data = item.submenuData;
        }
        Free(&menu);
        return data;
    }
};

// Natural order compares digit runs as numbers: 9 comes before 10, where plain character order
// would put "Bass 10" first. The extension must match exactly, which rules out "A.SYNTHPATCH" and
// the ".bak" file.
TEST_F(PatchMenuFixture, TheFolderListerSkipsHiddenNamesAndSortsNaturally) {
    WritePatch("Bass 10.synthpatch");
    WritePatch("Bass 9.synthpatch");
    WritePatch(".DS_Store.synthpatch");
    WritePatch("A.SYNTHPATCH");
    WritePatch("Lead.synthpatch.bak");
    WritePatch("My.Pad.synthpatch");
    std::filesystem::create_directories(patches + "/.git");
    std::filesystem::create_directories(patches + "/Sub 2");
    std::filesystem::create_directories(patches + "/sub 10");
    FileList folders = {}, files = {};
    // With false the names come without folder and extension; with true, further down, both lists
    // hold full paths and the files keep their extension.
    FileListFolder(pattern.c_str(), ".synthpatch", &folders, &files, false);
    std::vector<std::string> listed;
    for (uint64_t i = 0; i < folders.count; i++) listed.push_back("F " + Narrow(folders.items[i]));
    for (uint64_t i = 0; i < files.count; i++) listed.push_back(Narrow(files.items[i]));
    EXPECT_EQ(listed, (std::vector<std::string>{"F Sub 2", "F sub 10", "Bass 9", "Bass 10", "My.Pad"}));
    FileListFree(&folders);
    FileListFree(&files);

    FileListFolder(pattern.c_str(), ".synthpatch", &folders, &files, true);
    ASSERT_EQ(files.count, 3u);
    EXPECT_EQ(Narrow(files.items[0]), patches + "/Bass 9.synthpatch");
    EXPECT_EQ(Narrow(folders.items[1]), patches + "/sub 10");
    FileListFree(&folders);
    FileListFree(&files);
}

TEST_F(PatchMenuFixture, TopLevelMenuWithEmptyUserFolder) {
    Factory({{"Factory Leads", "LD Saw"}, {"Factory Basses", "BA 6502"}});
    TestInstance instance;
    EXPECT_EQ(Top(instance.plugin),
              "Save patch...[1], Initialise patch[5], Recent patches >, Show patches folder[3], "
              "Open patch browser[14], Import bank...[4], -, Factory Basses >, Factory Leads >, -, "
              "(no user patches) (disabled)");
    EXPECT_EQ(SubmenuData(instance.plugin, "Recent patches"), kPatchMenuRecentData);
    // A factory category's data word is a number and not a pointer, unlike that of a user folder.
    EXPECT_EQ(SubmenuData(instance.plugin, "Factory Basses"), 2u);
    EXPECT_EQ(SubmenuData(instance.plugin, "Factory Leads"), 9u);
}

// The export doesn't need patches directly in the folder: "Only Folders" holds just "Inner" and
// still gets it, while "Empty" gets one disabled line and no export.
TEST_F(PatchMenuFixture, FolderSubmenusListFoldersFirstAndEndWithTheExport) {
    WritePatch("a.synthpatch");
    WritePatch("Only Folders/Inner/x.synthpatch");
    std::filesystem::create_directories(patches + "/Empty");
    TestInstance instance;
    EXPECT_EQ(Top(instance.plugin),
              "Save patch...[1], Initialise patch[5], Recent patches >, Show patches folder[3], "
              "Open patch browser[14], Import bank...[4], -, Empty >, Only Folders >, a");
    EXPECT_EQ(Sub(instance.plugin, SubmenuData(instance.plugin, "Empty")), "(no patches in folder) (disabled)");
    uint64_t onlyFolders = SubmenuData(instance.plugin, "Only Folders");
    EXPECT_EQ(Narrow((const char32_t*)onlyFolders), patches + "/Only Folders/*");
    EXPECT_EQ(Sub(instance.plugin, onlyFolders), "Inner >, -, Export as bank...[6]");
}

TEST_F(PatchMenuFixture, ColumnsBreakEvery32ItemsOfAFolderGroup) {
    for (int i = 1; i <= 65; i++) WritePatch("Many/p" + std::to_string(i) + ".synthpatch");
    TestInstance instance;
    PatchMenuItems menu = PatchMenuBuild(instance.plugin, false, SubmenuData(instance.plugin, "Many"), 0);
    ASSERT_EQ(menu.count, 65u + 2);
    std::vector<std::string> breaks;
    for (uint64_t i = 0; i < menu.count; i++)
        if (menu.items[i].columnBreak) breaks.push_back(Narrow(menu.items[i].ownedTitle));
    // Items count from 0, so the breaks fall on indexes 32 and 64. These are p33 and p65 because
    // natural order puts p2 before p10. The separator and the export item, at 65 and 66, start no
    // column.
    EXPECT_EQ(breaks, (std::vector<std::string>{"p33", "p65"}));
    Free(&menu);
}

TEST_F(PatchMenuFixture, FactoryCategoriesSplitIntoEvenColumns) {
    // The column length of 28-33 leaving the largest last column.
    const struct {
        int count;
        int column; // 0: no break
    } cases[] = {{32, 0}, {33, 28}, {40, 28}, {60, 31}, {64, 33}};
    // For 60 items the lengths 28 to 33 leave 4, 2, 0, 29, 28 and 27, so 31 wins. An even split
    // counts as 0 and not as a full column, which is why 30 loses. For 64 items, 33 leaves 31.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < c.count; i++) entries.push_back({"Factory Pads", "PD " + std::to_string(100 + i)});
        Factory(entries);
        TestInstance instance;
        PatchMenuItems menu = PatchMenuBuild(instance.plugin, false, 10, 0);
        ASSERT_EQ(menu.count, (uint64_t)c.count);
        for (uint64_t i = 0; i < menu.count; i++) {
            // Item 0 needs its own test since 0 % column is 0 too. The test of column comes first
            // so that a 0 never reaches the modulo.
            bool expected = c.column && i > 0 && i % c.column == 0;
            EXPECT_EQ(menu.items[i].columnBreak != 0, expected) << c.count << " items, item " << i;
        }
        Free(&menu);
    }
}

TEST_F(PatchMenuFixture, ChoosingItemsOpensFactoryUserAndRecentPatches) {
    Factory({{"Factory Basses", "BA 10"}, {"Factory Basses", "BA 9"}, {"Factory Leads", "LD 1"}});
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    DialogRecorder dialogs;
    EXPECT_EQ(Sub(plugin, 2), "BA 9, BA 10");

    PatchMenuOpenItem(plugin, 2, U"BA 10");
    EXPECT_STREQ(plugin->patch.name, "BA 10");
    // currentPatchRef holds either a factory reference that starts with a marker or, for a user
    // patch, the char32_t path. memcpy reads the marker without assuming its alignment.
    uint32_t marker;
    memcpy(&marker, plugin->currentPatchRef, 4);
    EXPECT_EQ(marker, kPatchCurrentRefFactory);

    WritePatch("Sub/My.Pad.synthpatch");
    PatchMenuOpenItem(plugin, (uint64_t)(uintptr_t)PatchMenuMakeFolderPattern(pattern.c_str(), U"Sub"), U"My.Pad");
    EXPECT_STREQ(plugin->patch.name, "My.Pad");
    EXPECT_EQ(Narrow((const char32_t*)plugin->currentPatchRef), patches + "/Sub/My.Pad.synthpatch");
    EXPECT_TRUE(dialogs.messages.empty());

    // Recent patches, newest first; "3 init" restores entry 2.
    EXPECT_EQ(Sub(plugin, kPatchMenuRecentData), "1 BA 10, 2 init");
    PatchMenuOpenItem(plugin, kPatchMenuRecentData, U"1 BA 10");
    EXPECT_STREQ(plugin->patch.name, "BA 10");
    EXPECT_EQ(Sub(plugin, kPatchMenuRecentData), "1 My.Pad, 2 BA 10, 3 init");
    PatchMenuOpenItem(plugin, kPatchMenuRecentData, U"3 init");
    EXPECT_STREQ(plugin->patch.name, "init");
    PatchMenuOpenItem(plugin, kPatchMenuRecentData, U"11 x"); // outside 0-9: nothing
    PatchMenuOpenItem(plugin, kPatchMenuRecentData, U"junk");
    // Each load stored the patch it replaced: init, BA 10, My.Pad and BA 10 again make 4. The two
    // bad titles added nothing.
    EXPECT_EQ(PatchHistoryCount(plugin), 4);

    // A vanished file: the access error, the values kept, the file's name.
    float before = plugin->patch.values[5];
    PatchMenuOpenItem(plugin, (uint64_t)(uintptr_t)pattern.c_str(), U"Gone");
    ASSERT_EQ(dialogs.messages, std::vector<std::string>{kPatchTextNotAccessed});
    // The name follows the chosen title although the load failed, so name and values no longer
    // belong together.
    EXPECT_STREQ(plugin->patch.name, "Gone");
    EXPECT_EQ(plugin->patch.values[5], before);
}

TEST_F(PatchMenuFixture, TheCommandHandsTagsToTheEditorFirst) {
    TestInstance instance;
    MenuHookRecorder hooks;
    WritePatch("Sub/x.synthpatch");
    const char32_t* sub = PatchMenuMakeFolderPattern(pattern.c_str(), U"Sub");
    auto choose = [&](uint32_t tag, const char32_t* data, const char32_t* title) {
        MenuContext context = {instance.plugin, nullptr, tag, nullptr, nullptr, (void*)data};
        PatchMenuCommand(&context, title);
    };
    choose(1, pattern.c_str(), U"Save patch...");
    choose(14, pattern.c_str(), U"Open patch browser");
    choose(3, pattern.c_str(), U"Show patches folder");
    choose(8, pattern.c_str(), U"Back");
    choose(4, pattern.c_str(), U"Import bank...");
    choose(6, sub, U"Export as bank...");
    // The editor hook sees each tag first, also those it declines. Tag 8 is declined too, yet adds
    // nothing to calls.
    EXPECT_EQ(hooks.commands, (std::vector<int32_t>{1, 14, 3, 8, 4, 6}));
    // Opening the folder drops the star but keeps the slash. The export browses last, so
    // hooks.callback now belongs to it.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"open " + patches + "/", "browse .synthbank Bank files 1",
                                                     "browse .synthbank Bank files 0"}));
    // The callback's user value is the number 1 and not a pointer to the folder text, so clearing
    // the string list can't leave it dangling.
    EXPECT_EQ(hooks.callbackUser, (void*)1);

    // The export's folder survives a patch step emptying the string list
    // before the panel answers: the job starts on "Sub", which holds a patch.
    PatchMenuStringListClear();
    DialogRecorder dialogs;
    // exchange sets 0 and returns the old linger time, which goes back once the job has finished.
    uint32_t linger = bankJobLingerMilliseconds.exchange(0);
    std::u32string bank = Wide(home + "/out.synthbank");
    hooks.callback(instance.plugin, hooks.callbackUser, FileCreate(bank.c_str()), bank.c_str());
    while (!BankJobFinish(instance.plugin)) usleep(1000);
    bankJobLingerMilliseconds = linger;
    // messages[0] is read just when the check fails, since GoogleTest evaluates the streamed part
    // on failure alone. An empty list is never indexed.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0];
    EXPECT_GT(std::filesystem::file_size(home + "/out.synthbank"), 16120u);
}
