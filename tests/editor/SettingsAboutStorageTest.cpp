// The settings menu, the about page and the storage-locations page.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "editor/AboutStorage.h"
#include "editor/SettingsMenu.h"
#include "engine/PluginProcess.h"
#include "tests/editor/PagesFixture.h"
#include "ui/toolkit/UIPopup.h"

// Opens the settings menu by its button, or by SettingsMenuShow with a chosen mask, and follows a
// choice to the places it shows: the menu line in the transcript, the key in the settings file and
// the live values in PluginProcess. Answers are queued before the click, and file and folder
// dialogs need HeadlessPump before their result is read. The storage tests instead arrange the
// settings file first, since what it says about folders decides what happens when the instrument
// starts or the editor opens.
static const char32_t* const kSkins[] = {U"Default skin", nullptr};

static bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// In the transcript's menu line a star marks a checked item and a bare dash a separator.
// Cancelling leaves the settings as they were.
TEST_P(PagesTest, SettingsButtonMenuReadsInOrder) {
    Expect("menu-cancel");
    Click(Find("button_settings"));
    EXPECT_NE(
        LastLine("PlatformMenuShow2")
            .find(
                ": -, \"Default skin\"*, \"High contrast\", \"Custom skin...\", -, \"Fast UI refresh\", "
                "\"Normal UI refresh\"*, \"Slow UI refresh\", -, \"Dial smoothing\"*, \"Change user content folders\", "
                "-, \"About\", \"User manual\", \"Visit website\""),
        std::string::npos)
        << HeadlessTranscript();
    Shot("settings-menu");
}

// The cases share one settings file and run in order: those without an initPatch expect the key to
// be still unset, so they have to come before the ones that write it. The value "e" checks the
// empty patch, any other text here the custom one.
TEST_P(PagesTest, SettingsMenuGroupsFollowTheMask) {
    struct Case {
        uint32_t mask;
        const char32_t* const* skins;
        const char32_t* initPatch; // "CustomInitPatch", or null for none
        const char* items;
    } cases[] = {
        {0, nullptr, nullptr, "\"Fast UI refresh\", \"Normal UI refresh\"*, \"Slow UI refresh\", -, \"About\""},
        {kSettingsMenuHighContrast, nullptr, nullptr, "\"Fast UI refresh\""},
        {0, kSkins, nullptr, "-, \"Default skin\"*, \"Custom skin...\", -, \"Fast UI refresh\""},
        {kSettingsMenuInitPatch, nullptr, nullptr,
         "\"Slow UI refresh\", -, \"Init to default\"*, \"Init to empty patch\", \"Custom init patch...\", -, "
         "\"About\""},
        {kSettingsMenuInitPatch, nullptr, U"e",
         "\"Init to default\", \"Init to empty patch\"*, \"Custom init patch...\","},
        {kSettingsMenuInitPatch, nullptr, U"!x",
         "\"Init to default\", \"Init to empty patch\", \"Custom init patch...\"*"},
    };
    for (const Case& c : cases) {
        if (c.initPatch) SettingsWrite(U"CustomInitPatch", c.initPatch);
        Expect("menu-cancel");
        SettingsMenuShow(plugin, nullptr, c.mask, c.skins);
        std::string line = LastLine("PlatformMenuShow2");
        EXPECT_NE(line.find(c.items), std::string::npos) << "mask " << c.mask << ": " << line;
        // Holds for the second case too: the high contrast bit adds no entry when no skin list is
        // passed.
        EXPECT_EQ(line.find("High contrast"), std::string::npos) << line;
    }
}

TEST_P(PagesTest, RefreshChoiceWritesAndRestartsEvenWhenChecked) {
    // Normal comes first because it is already checked and must still restart the refresh. Fast
    // comes last, and the checks after the loop read its 17 ms.
    for (const char* item : {"Normal UI refresh", "Slow UI refresh", "Fast UI refresh"}) {
        // Without this, the RefreshChanged of an earlier choice would satisfy the check for a
        // later one.
        HeadlessTranscriptClear();
        Expect(std::string("menu \"") + item + "\"");
        Click(Find("button_settings"));
        EXPECT_TRUE(TranscriptHas("RefreshChanged")) << item;
    }
    EXPECT_EQ(Setting(U"UIRefresh"), "17");
    EXPECT_EQ(PluginProcess.settings.refreshIntervalMs, 17u);
    // The new interval has to reach the view's running timer as well as the file and the settings
    // in memory.
    EXPECT_EQ(HeadlessViewOf(plugin)->timerIntervalMs, 17u);
}

// 2 is on and 1 is off. Any other value, such as 7, shows as unchecked, and choosing the item
// turns it into 2.
TEST_P(PagesTest, DialSmoothingToggles) {
    struct Case {
        uint32_t before;
        bool checked;
        uint32_t after;
    } cases[] = {{2, true, 1}, {1, false, 2}, {7, false, 2}};
    for (const Case& c : cases) {
        PluginProcess.settings.dialSmoothing = c.before;
        Expect("menu \"Dial smoothing\"");
        Click(Find("button_settings"));
        EXPECT_EQ(LastLine("PlatformMenuShow2").find("\"Dial smoothing\"*") != std::string::npos, c.checked)
            << c.before;
        EXPECT_EQ(PluginProcess.settings.dialSmoothing, c.after);
        EXPECT_EQ(Setting(U"DialSmoothing"), std::to_string(c.after));
    }
}

TEST_P(PagesTest, CustomInitPatchIsStoredOrRefused) {
    std::string patch = home.string() + "/Warm.synthpatch";
    // Text that is no patch will do: choosing the file stores its path without judging what is in
    // it.
    std::ofstream(patch) << "not read here";
    Expect("menu \"Custom init patch...\"");
    Expect("file \"" + patch + "\"");
    SettingsMenuShow(plugin, nullptr, kSettingsMenuInitPatch, nullptr);
    HeadlessPump();
    EXPECT_EQ(Setting(U"CustomInitPatch"), patch);

    Expect("error \"The selected file could not be accessed. The init patch was not changed.\"");
    // Calls the handler of the file choice directly with a path that does not exist; the error is
    // shown and the path stored before stays.
    SettingsInitPatchChosen(plugin, nullptr, -1, U"/nowhere");
    EXPECT_EQ(Setting(U"CustomInitPatch"), patch);

    Expect("menu \"Init to empty patch\"");
    SettingsMenuShow(plugin, nullptr, kSettingsMenuInitPatch, nullptr);
    EXPECT_EQ(Setting(U"CustomInitPatch"), "e");
}

// A folder with no images in it is still taken: the skin id, both settings and the change notice
// all follow.
TEST_P(PagesTest, CustomSkinFolderWithoutImagesStillSwitches) {
    std::string folder = home.string() + "/EmptySkin";
    std::filesystem::create_directory(folder);
    Expect("menu \"Custom skin...\"");
    Expect("folder \"" + folder + "\"");
    Click(Find("button_settings"));
    HeadlessPump();
    EXPECT_EQ(PluginProcess.settings.skinId, kUISkinCustom);
    EXPECT_EQ(Setting(U"CustomSkin"), folder);
    EXPECT_EQ(Setting(U"UISkin"), "65535");
    EXPECT_TRUE(TranscriptHas("ScaleAndSkinChanged"));
    Shot("custom-skin-empty");
    // The skin lives in process-wide settings, so the normal one is put back for the tests that
    // come after.
    SettingsSetScaleAndSkin(0, 1);
}

TEST_P(PagesTest, AboutPageShowsTheVersion) {
    Expect("menu \"About\"");
    Click(Find("button_settings"));
    EXPECT_EQ(ui->popupId, kPopupAbout);
    char version[64];
    AboutVersionText(version, sizeof version);
#if defined(__x86_64__)
    EXPECT_STREQ(version, "Version 1.1.0 | X64");
#elif defined(__aarch64__)
    EXPECT_STREQ(version, "Version 1.1.0 | ARM-64");
#endif
    Shot("about");
}

// Reopens the editor with its settings file gone. The base SetUp has to run first, because it
// provides the HOME in which SettingsFilePath finds the file to remove.
class FirstOpenTest : public PagesTest {
protected:
    // A HOME whose settings name no user folders, when the editor opens.
    void SetUp() override {
        PagesTest::SetUp();
        char path[SettingsPathBytes];
        ASSERT_TRUE(SettingsFilePath(path, sizeof path));
        remove(path);
        Reopen(GetParam());
    }
};

TEST_P(FirstOpenTest, AsksForFoldersAndConfirmCreatesThem) {
    ASSERT_EQ(ui->popupId, kPopupStorageLocations);
    std::string defaults = home.string() + "/Library/Audio/Presets/Tessary Synthesizer/";
    Shot("storage");
    // Neither level of this path exists yet, so confirming has to create the parent as well.
    std::string chosen = home.string() + "/My Patches/Deep";
    Expect("folder \"" + chosen + "\"");
    Click(FindHandler(PopupButtonMessage, 0));
    HeadlessPump();
    Click(FindHandler(PopupButtonMessage, 2)); // Confirm
    EXPECT_EQ(ui->popupId, kPopupMain);
    EXPECT_EQ(Setting(U"UserPatches"), chosen);
    // Only the patch folder was chosen; the other two keep their defaults and are created all the
    // same.
    EXPECT_EQ(Setting(U"UserUnitPresets"), defaults + "Unit Presets");
    EXPECT_TRUE(IsFolder(chosen));
    EXPECT_TRUE(IsFolder(defaults + "Unit Presets"));
    // The sample library is ready without any further step.
    EXPECT_EQ(Setting(U"UserContentStore"), defaults + "Samples");
    EXPECT_TRUE(IsFolder(defaults + "Samples"));

    // Opening again without removing the file goes straight to the main page, since the folders
    // are now known.
    EditorSessionClose(&session);
    ASSERT_TRUE(EditorSessionOpen(&session, GetParam()));
    EXPECT_EQ(plugin->ui->popupId, kPopupMain) << "the settings now hold the folders";
}

// A settings file whose patch folder is not there: the instrument starts
// without an alert (there is no window yet to hold one). A folder that can
// be made is made with the patch database in it; one that cannot is
// reported once, in the editor's window, when its timer first ticks.
class StartUpFolderTest : public EditorTest {
protected:
    // Left empty so that nothing starts before the settings file is written; StartWithPatchFolder
    // calls Start itself afterwards.
    void SetUp() override {}
    void StartWithPatchFolder(const std::string& folder) {
        std::string settings = home.string() + "/Library/Preferences/oblin.audio.ini";
        std::filesystem::create_directories(home.string() + "/Library/Preferences");
        std::ofstream(settings) << "[Tessary]\nUserPatches=" << folder << "\nUserUnitPresets=" << home.string()
                                << "/Unit Presets\n";
        Start(100);
    }
    bool TranscriptHas(const std::string& text) const {
        return std::string(HeadlessTranscript()).find(text) != std::string::npos;
    }
};

TEST_F(StartUpFolderTest, AMissingPatchFolderIsMadeAtStart) {
    std::string folder = home.string() + "/New/Patches";
    StartWithPatchFolder(folder);
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/Patch Database.dat"));
    // A failure at start would be reported on the first tick, so the timer has to fire before the
    // absence of an error means anything.
    HeadlessTimerFire(plugin);
    HeadlessPump();
    EXPECT_FALSE(TranscriptHas("DialogShowError")) << HeadlessTranscript();
}

TEST_F(StartUpFolderTest, AFolderThatCannotBeMadeIsReportedOnceInTheWindow) {
    // A regular file in the middle of the path makes creating the folder fail whatever the user's
    // permissions are.
    std::ofstream(home.string() + "/file") << "a file, not a folder";
    StartWithPatchFolder(home.string() + "/file/Patches");
    // Checked before the timer fires: up to here the failure may only be remembered, not shown.
    EXPECT_FALSE(TranscriptHas("DialogShowError")) << "an alert before the window: " << HeadlessTranscript();
    Expect("error \"The patch database could not be updated (P2).\"");
    HeadlessTimerFire(plugin);
    HeadlessPump();
    EXPECT_TRUE(TranscriptHas("DialogShowError \"The patch database could not be updated (P2).\" (sheet)"))
        << HeadlessTranscript();
    // Clearing the transcript lets the last check see only what the second tick adds.
    HeadlessTranscriptClear();
    HeadlessTimerFire(plugin);
    HeadlessPump();
    EXPECT_FALSE(TranscriptHas("DialogShowError")) << "reported again: " << HeadlessTranscript();
}

TEST(FolderCreatePath, CreatesEveryLevel) {
    TemporaryFolder scratch("tessary-folders");
    // Neither a nor b exists, so both levels have to be made in one call.
    std::string base = scratch.string() + "/a/b";
    std::u32string wide(base.begin(), base.end());
    FolderCreatePath(wide.c_str());
    EXPECT_TRUE(IsFolder(scratch.string() + "/a"));
    EXPECT_TRUE(IsFolder(base));
}

INSTANTIATE_TEST_SUITE_P(Scales, PagesTest, ::testing::Values(100, 200));
INSTANTIATE_TEST_SUITE_P(Scales, FirstOpenTest, ::testing::Values(100, 200));
