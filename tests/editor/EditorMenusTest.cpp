// Editor menus: the immediate-mode items (separators, disabled items, the
// dispatch positions), the parameter context menu, the voice, bend range,
// grid and MIDI learn menus, and the unit menu's presets.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/EditorMenus.h"
#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "library/UnitPreset.h"
#include "tests/editor/EditorFixture.h"

namespace {

// Returns the items of the menu shown last, or an empty string if there was none. In that text a
// dash is a separator and a star marks a checked item. The search runs from the newest line back,
// and the count is tested before it is lowered, so the unsigned index never wraps.
std::string LastMenuLine() {
    for (uint64_t i = HeadlessTranscriptLineCount(); i-- > 0;)
        if (strncmp(HeadlessTranscriptLine(i), "PlatformMenuShow2", 17) == 0) {
            std::string line = HeadlessTranscriptLine(i);
            return line.substr(line.find(": ") + 2);
        }
    return "";
}

// A menu with every separator case, recording what its dispatch chose.
std::string chosen;
// A menu builder runs twice: once to collect the items to show, and once to dispatch, when the add
// call returns true for the chosen position. Both runs must add the same items in the same order,
// or the choice would reach the wrong one.
void SeparatorMenu(MenuContext* menu) {
    EditorMenuAddItem(menu, nullptr, kMenuSeparator); // leading: stays
    if (EditorMenuAddItem(menu, U"&Alpha", 0)) chosen = "Alpha";
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    EditorMenuAddItem(menu, nullptr, kMenuSeparator); // collapses into the one before
    if (EditorMenuAddItem(menu, U"Beta", kMenuDisabled)) chosen = "Beta";
    if (EditorMenuAddItem(menu, U"Gamma", kMenuChecked)) chosen = "Gamma";
    EditorMenuAddItem(menu, nullptr, kMenuSeparator); // trailing: dropped by the show
}

} // namespace

TEST_F(EditorTest, SeparatorsCollapseAlikeInBothPasses) {
    chosen.clear();
    Expect("menu Gamma");
    MenuShowFromBuilder(plugin, nullptr, SeparatorMenu);
    EXPECT_EQ(LastMenuLine(), "-, \"Alpha\", -, \"Beta\" (disabled), \"Gamma\"*");
    EXPECT_EQ(chosen, "Gamma");
    // Every shown position straight through the dispatch pass.
    const char* const expected[] = {"", "Alpha", "", "", "Gamma", ""};
    // Separators and disabled items take a position but choose nothing. The shown menu has the
    // leading separator at 0, Alpha at 1, a separator at 2, Beta at 3 and Gamma at 4; 5 lies past
    // the end, because the trailing separator is gone.
    for (uint32_t position = 0; position < 6; position++) {
        chosen.clear();
        // The pending separator is kept in the editor, not in the menu context. This pass is made
        // by hand, so it has to clear what the pass before may have left, or the positions could
        // shift.
        ui->editor->menuSeparatorPending = 0;
        MenuContext dispatch = {plugin, nullptr, position, ui, &plugin->synth, nullptr};
        SeparatorMenu(&dispatch);
        EXPECT_EQ(chosen, expected[position]) << position;
    }
}

TEST_F(EditorTest, TheParameterMenuResetsCopiesAndPastes) {
    UIElement* cutoff = Find("dial", "Filter Cutoff");
    // The clipboard is global and outlives the instrument, so a value copied in an earlier test
    // could still be in it.
    parameterClipboard = 0.0f;
    Set("Filter Cutoff", 0.4f);
    Expect("menu Paste"); // nothing copied yet: 0
    RightClick(cutoff);
    EXPECT_EQ(Value("Filter Cutoff"), 0.0f);
    EXPECT_EQ(LastMenuLine(), "\"Enter in Hz...\", -, \"Reset\", \"Copy\", \"Paste\"");
    Set("Filter Resonance", 0.3f);
    // Copy takes the plain parameter value, not the displayed one, so the resonance's 0.3 can be
    // pasted into a cutoff that is shown in Hz.
    Expect("menu Copy");
    RightClick(Find("dial", "Filter Resonance"));
    Expect("menu Paste");
    RightClick(cutoff);
    EXPECT_FLOAT_EQ(Value("Filter Cutoff"), 0.3f);
    Expect("menu Reset");
    RightClick(cutoff);
    EXPECT_FLOAT_EQ(Value("Filter Cutoff"), 1.0f);
}

TEST_F(EditorTest, TypedEntryTakesTheDisplayedUnit) {
    UIElement* cutoff = Find("dial", "Filter Cutoff");
    Expect("menu \"Enter in Hz...\"");
    Expect("prompt 2k");
    RightClick(cutoff);
    // Lets the answer to the prompt arrive before the value is read.
    HeadlessPump();
    // The dial is logarithmic from 40 to 21500 Hz. 2k is 2000 Hz, 50 times the bottom, and the
    // divisor is the logarithm of 21500 / 40, so the result is about 0.622.
    EXPECT_NEAR(Value("Filter Cutoff"), std::log(50.0f) / 6.2869287f, 1e-6f);
    // The prompt opens with the current value filled in, here the top of the range, since the
    // cutoff starts at 1.
    EXPECT_NE(std::string(HeadlessTranscript())
                  .find("DialogShowTextPrompt \"Enter value in Hz (40 to 21500):\" "
                        "\"21500Hz\""),
              std::string::npos)
        << HeadlessTranscript();
}

TEST_F(EditorTest, ATempoSyncedRateOffersTheSyncRatesAndNoEntry) {
    Set("LFO 1 Rate Tempo Sync", 1.0f);
    // The synced rate has 27 steps. The added half aims at the middle of a step, where rounding
    // cannot tip it into a neighbour: step 15 is 1/4 and step 18 is 1/8.
    Set("LFO 1 Rate", 15.5f / 27.0f); // 1/4
    Expect("menu \"Set to 1/8\"");
    RightClick(Find("dial", "LFO 1 Rate"));
    // The line was recorded when the menu was shown, so the check mark is still on 1/4 although
    // 1/8 has been chosen since.
    std::string items = LastMenuLine();
    EXPECT_EQ(items.find("Enter in"), std::string::npos);
    EXPECT_NE(items.find("\"Set to 1/4\"*"), std::string::npos);
    EXPECT_FLOAT_EQ(Value("LFO 1 Rate"), 18.5f / 27.0f);
}

TEST_F(EditorTest, TheVoiceMenuShowsAndSetsTheVoiceMode) {
    UIElement* voices = Find("polyphony");
    Expect("menu \"Mono Legato\"");
    Click(voices);
    EXPECT_EQ(LastMenuLine(),
              "\"Monophonic\", \"Mono Legato\", \"4 voices\", \"8 voices\", \"12 voices\", "
              "\"16 voices\", \"24 voices\", \"32 voices\"*");
    // One choice sets three parameters together. The voice parameter holds one more than the
    // number of voices: 2 for the single voice of Mono Legato and 17 for 16 voices.
    EXPECT_EQ(Value("Legato"), 1.0f);
    EXPECT_EQ(Value("Master Mono"), 1.0f);
    EXPECT_EQ(Value("Maximum Polyphonic Voices"), 2.0f);
    Expect("menu \"16 voices\"");
    Click(voices);
    // The second menu was shown before its own choice took effect, so it must mark the mode that
    // the first one set.
    EXPECT_NE(LastMenuLine().find("\"Mono Legato\"*"), std::string::npos);
    EXPECT_EQ(Value("Legato"), 0.0f);
    EXPECT_EQ(Value("Master Mono"), 0.0f);
    EXPECT_EQ(Value("Maximum Polyphonic Voices"), 17.0f);
}

TEST_F(EditorTest, TheBendMenuChecksAndSetsBothRanges) {
    UIElement* bend = Find("button_pitch_bend");
    Expect("menu \"1 octave down\"");
    Click(bend);
    std::string items = LastMenuLine();
    EXPECT_NE(items.find("\"2 semitones up\"*"), std::string::npos);
    EXPECT_NE(items.find("\"3 octaves up\", -, \"1 semitone down\""), std::string::npos);
    // Each range has 36 semitone steps counted from zero and aimed at their middle: 12 semitones
    // down is 11.5 / 36. The untouched up range is 1.5 / 36, or 1 / 24, which is 2 semitones.
    EXPECT_FLOAT_EQ(Value("Pitch Bend Down Range"), 11.5f / 36.0f);
    EXPECT_FLOAT_EQ(Value("Pitch Bend Up Range"), 1.0f / 24.0f);
}

TEST_F(EditorTest, TheGridMenuKeepsEachCurvesModes) {
    // The third argument picks the button by its curve. Generator 2 has curves 3 to 5, so 4 is its
    // second.
    UIElement* grid = Find("button_grid_settings", nullptr, 4.0f); // generator 2's second curve
    Expect("menu 1/4s");
    Click(grid);
    std::string items = LastMenuLine();
    EXPECT_EQ(items.find("\"No horizontal grid\", \"Binary\", \"1/2s\""), 0u);
    EXPECT_NE(items.find("\"1/16s\"*, -, \"No vertical grid\"*, \"Binary\""), std::string::npos);
    EXPECT_EQ(ui->editor->curves.grids[4].horizontal, 4u);
    EXPECT_EQ(ui->editor->curves.grids[4].vertical, 0u);
    // A neighbouring curve of the same generator keeps its sixteenths, so the grid is held per
    // curve and not per generator.
    EXPECT_EQ(ui->editor->curves.grids[3].horizontal, 16u);
    Expect("menu-cancel");
    Click(grid);
    EXPECT_EQ(ui->editor->curves.grids[4].horizontal, 4u);
}

TEST_F(EditorTest, MIDILearnTakesTheNextControllerAndRemembersIt) {
    // These settings belong to the process, not to the instrument, so a fresh fixture does not
    // reset them. Both controllers are put back at the end to keep later tests unaffected.
    uint8_t saved = PluginProcess.settings.midiLearnNextPatchController;
    Expect("menu \"MIDI learn next patch...\"");
    MenuShowFromBuilder(plugin, nullptr, MIDILearnMenu);
    EXPECT_NE(LastMenuLine().find("\"Remove assignment\" (disabled)"), std::string::npos);
    EXPECT_EQ(ui->popupId, kPopupEmpty);
    EXPECT_EQ(plugin->learnMode, 2);
    // Learning is over after the controller has arrived and the editor has ticked: the popup
    // closes, the mode returns to 0, and the number is both in memory and in the stored settings.
    EditorSessionController(&session, 21, 100);
    EditorSessionTick(&session);
    EXPECT_EQ(ui->popupId, 0);
    EXPECT_EQ(plugin->learnMode, 0);
    EXPECT_EQ(PluginProcess.settings.midiLearnNextPatchController, 21);
    EXPECT_EQ(SettingsReadInt(U"MIDILearnCCForNextPatch", false), 21);
    // Learned: the controller raises the next-patch request, which the timer takes.
    EditorSessionController(&session, 21, 0);
    // The controller was left at 100 by the learning step, so it goes down to 0 first and the next
    // 100 is a rise again.
    EditorSessionController(&session, 21, 100);
    EXPECT_EQ(plugin->nextPatchRequest, 1);
    EditorSessionTick(&session);
    EXPECT_EQ(plugin->nextPatchRequest, 0);
    // "Remove assignment" forgets a learned controller (the first item of the
    // title is the prior patch's).
    uint8_t savedPrior = PluginProcess.settings.midiLearnPriorPatchController;
    // Set in memory only, as if learned earlier, which checks the prior patch item and enables its
    // removal. A controller number of 0 stands for no assignment.
    PluginProcess.settings.midiLearnPriorPatchController = 5;
    Expect("menu \"Remove assignment\"");
    MenuShowFromBuilder(plugin, nullptr, MIDILearnMenu);
    EXPECT_NE(LastMenuLine().find("\"MIDI learn prior patch...\"*"), std::string::npos);
    EXPECT_EQ(PluginProcess.settings.midiLearnPriorPatchController, 0);
    EXPECT_EQ(SettingsReadInt(U"MIDILearnCCForPriorPatch", false), 0);
    PluginProcess.settings.midiLearnPriorPatchController = savedPrior;
    PluginProcess.settings.midiLearnNextPatchController = saved;
}

namespace {

// Gives the instrument an empty user preset folder inside the temporary HOME, which the tests fill
// with files made byte by byte.
struct UnitPresetTest : EditorTest {
    std::filesystem::path folder;
    void SetUp() override {
        // The base fixture must run first: it moves HOME and opens the instrument, and the
        // settings write below depends on both being in place.
        EditorTest::SetUp();
        folder = home.path() / "Unit Presets";
        std::filesystem::create_directories(folder);
        char32_t wide[512];
        std::string text = folder.string();
        size_t n = 0;
        // Widens the path one byte to one character, which fits an ASCII path of at most 511
        // characters plus the closing zero.
        for (; n < text.size(); n++) wide[n] = (char32_t)text[n];
        wide[n] = 0;
        ASSERT_TRUE(SettingsWrite(U"UserUnitPresets", wide));
    }
    void File(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream file(folder / name, std::ios::binary);
        file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    // Builds a preset file: 8 bytes of magic, 8 of version, then the unit stream with its count
    // and values. Nine values give 20 + 36 = 56 bytes.
    static std::vector<uint8_t> Preset(uint64_t version, const std::vector<float>& values) {
        std::vector<uint8_t> bytes(16);
        uint64_t magic = kUnitPresetMagic;
        memcpy(bytes.data(), &magic, 8);
        memcpy(bytes.data() + 8, &version, 8);
        uint32_t count = 276;
        bytes.resize(20 + 4 * values.size());
        memcpy(bytes.data() + 16, &count, 4);
        memcpy(bytes.data() + 20, values.data(), 4 * values.size());
        return bytes;
    }
};

// Kind 2 is the envelopes, whose files start with 02_, and unit 9 is envelope 2. The wrapper fixes
// both because a builder receives only the menu.
void EnvelopeTwoMenu(MenuContext* menu) { UnitMenuBuild(menu, 2, 9); }

} // namespace

TEST_F(UnitPresetTest, TheMenuListsThePresetsOfItsKindAndLoadsThem) {
    std::vector<float> nine = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    File("02_Bass.DAT", Preset(1, nine));
    File("2_Lead.dat", Preset(1, nine));   // one digit
    File("02Lead.dat", Preset(1, nine));   // no underscore
    File("03_Other.dat", Preset(1, nine)); // another kind
    // One byte short of the 16 that magic and version take. The menu lists files by name alone, so
    // this one and the version 2 file still appear and are refused only when chosen.
    File("02_short.dat", std::vector<uint8_t>(15, 0));
    File("02_v2.dat", Preset(2, nine));
    // Created with 10 before 9, and expected the other way round: numbers inside names sort by
    // value, where plain text order would put 10 first.
    File("02_pad 10.dat", Preset(1, nine));
    File("02_pad 9.dat", Preset(1, nine));
    Expect("menu Bass");
    MenuShowFromBuilder(plugin, nullptr, EnvelopeTwoMenu);
    EXPECT_EQ(LastMenuLine(),
              "\"Randomize unit\", \"Save as unit preset...\", -, \"Bass\", \"pad 9\", \"pad 10\", "
              "\"short\", \"v2\"");
    EXPECT_FLOAT_EQ(Value("Envelope 2 Delay Time"), 0.1f);
    EXPECT_FLOAT_EQ(Value("Envelope 2 Release Curve"), 0.9f);
    for (const char* name : {"short", "v2"}) {
        Expect((std::string("menu \"") + name + "\"").c_str());
        Expect("error \"The selected file did not contain a unit preset.\"");
        MenuShowFromBuilder(plugin, nullptr, EnvelopeTwoMenu);
    }
    // A folder that no longer exists is no error: the menu shows one disabled line in place of the
    // presets.
    std::filesystem::remove_all(folder);
    Expect("menu-cancel");
    MenuShowFromBuilder(plugin, nullptr, EnvelopeTwoMenu);
    EXPECT_EQ(LastMenuLine(), "\"Randomize unit\", \"Save as unit preset...\", -, \"(no unit presets)\" (disabled)");
}

TEST_F(UnitPresetTest, SavingKeepsThePresetInsideItsFolder) {
    Set("Envelope 2 Attack Time", 0.25f);
    const struct {
        const char* typed;
        const char* file; // null: nothing is written
    } cases[] = {{"Warm", "02_Warm.dat"}, {"a/b", nullptr}, {".", nullptr}, {"..", nullptr}, {"../x", nullptr}};
    for (const auto& c : cases) {
        Expect("menu \"Save as unit preset...\"");
        Expect((std::string("prompt \"") + c.typed + "\"").c_str());
        MenuShowFromBuilder(plugin, nullptr, EnvelopeTwoMenu);
        HeadlessPump();
        // The names that must be refused have no file to look for here. The listing after the loop
        // covers them, since it accepts a single file in the folder.
        if (c.file) {
            EXPECT_TRUE(std::filesystem::exists(folder / c.file)) << c.typed;
        }
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files++;
        EXPECT_EQ(entry.path().filename(), "02_Warm.dat");
    }
    EXPECT_EQ(files, 1u);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "02_.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "02_.dat"));
    // What was saved loads back into another envelope of the kind.
    Expect("menu Warm");
    // Unit 10 is envelope 3. The values are stored by their place in the unit, so an attack time
    // saved from envelope 2 becomes the attack time of this one.
    MenuShowFromBuilder(plugin, nullptr, [](MenuContext* menu) { UnitMenuBuild(menu, 2, 10); });
    EXPECT_FLOAT_EQ(Value("Envelope 3 Attack Time"), 0.25f);
}

// Needs no instrument. Only the whole names "." and ".." are refused for their dots, so "..." and
// ".hidden" pass. The length is handed over separately, which lets the zero byte inside the last
// name be seen instead of ending it after the a.
TEST(UnitPresetNames, RefusedNames) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {{"Warm", true}, {"", true},    {"a/b", false},    {".", false},
                 {"..", false},  {"...", true}, {".hidden", true}, {std::string("a\0b", 3), false}};
    for (const auto& c : cases) EXPECT_EQ(UnitPresetNameAcceptable(c.name.data(), c.name.size()), c.accepted) << c.name;
}
