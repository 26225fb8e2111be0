// The sample slot, the sample library panel and the sample import panel.
#include <filesystem>
#include <fstream>

#include "editor/Editor.h"
#include "editor/Popups.h"
#include "editor/SampleImportPanel.h"
#include "editor/SampleLibraryPanel.h"
#include "library/SampleIndex.h"
#include "tests/editor/PagesFixture.h"
#include "tests/library/WavTestFiles.h"
#include "ui/toolkit/UIPopup.h"

// Takes sample files through the import and library pages by drops, clicks and scripted answers,
// then reads back the slot, the list's rows and the sample index. A drop on the slot opens the
// import page, finishing it puts the sample's id in the slot, and the library page lists samples
// by name. Answers are queued with Expect before the click that asks for them, and a prompt needs
// HeadlessPump after that click before its result is read. Elements are looked up again for each
// click, since a popup changes what is on the page.
class SamplePanelsTest : public PagesTest {
protected:
    // A short mono WAV whose samples depend on seed, written under HOME.
    std::string WriteWav(const std::string& name, int16_t seed) {
        std::vector<int16_t> samples;
        // Seed 100 gives a ramp from -3200 to 3100. Different seeds give different bytes, which
        // keeps one test's files from counting as duplicates of each other; seeds up to 1024 fit
        // in 16 bits.
        for (int i = 0; i < 64; i++) samples.push_back((int16_t)(seed * (i - 32)));
        std::string path = home.string() + "/" + name;
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before anyone drops it.
        std::ofstream(path, std::ios::binary)
            << WavFile(WavFormat(1, 1, 44100, 16) + WavChunk("data", WavSamples16(samples)));
        return path;
    }
    // A file of nothing but 'x' has no WAV header, so one that passes the size checks fails on its
    // format.
    std::string WriteBytes(const std::string& name, size_t size) {
        std::string path = home.string() + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }
    UIElement* Slot() { return FindHandler(SampleSlotMessage); }
    uint64_t SlotId() { return SampleSlotId(plugin, 0); }
    SamplePanelState* Panel() { return &ui->editor->samples; }
    std::string ImportName() {
        std::string out;
        for (const char32_t* c = Panel()->importName; *c; c++) out += (char)*c;
        return out;
    }
    // Drops path on the slot and finishes the import with name and root note.
    uint64_t Import(const std::string& path, const char* name = nullptr) {
        Drop(Slot(), path);
        // 0 means the drop was refused before the import page opened. The root note is whatever
        // the editor holds at the time; Import does not set it.
        if (ui->popupId != kPopupSampleImport) return 0;
        if (name) {
            Expect(std::string("prompt \"") + name + "\"");
            Click(FindHandler(PopupButtonMessage, 2)); // "Rename sample"
            HeadlessPump();
        }
        Click(FindHandler(PopupButtonMessage, 1)); // "Finish import"
        return SlotId();
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (uint64_t i = 0; i < Panel()->rowCount; i++) {
            std::string row;
            for (const char32_t* c = Panel()->rows[i]; *c; c++) row += (char)*c;
            rows.push_back(row);
        }
        return rows;
    }
    // The list is recognised by its size alone. Away from the library page this gives null, which
    // ClickAt reports as a failure.
    UIElement* List() {
        for (UIElement* e : EditorSessionElements(&session))
            if (e->parentList == ui->pageList && e->w == kSampleListW && e->h == kSampleListH) return e;
        return nullptr;
    }
};

// Follows one sample from drop to deletion; each step relies on the name, category and slot the
// step before it left.
TEST_P(SamplePanelsTest, DropImportFindRenameDelete) {
    ASSERT_NE(Slot(), nullptr) << "the header carries a sample slot";
    EXPECT_EQ(ui->editor->sampleImportRootNote, 60);
    std::string wav = WriteWav("Kick.01.wav", 100);
    Drop(Slot(), wav);
    ASSERT_EQ(ui->popupId, kPopupSampleImport);
    EXPECT_EQ(ImportName(), "Kick") << "the name stops at the first dot";
    // The import goes to slot 0, yet the field reads 1: it is not the bare slot index.
    EXPECT_EQ(plugin->display.importingSlot, 1u);
    EXPECT_STREQ(SampleSlotStatusText(plugin, 1, 0), "Importing...");
    Shot("sample-import");

    // A typed line break is no part of a name.
    Expect("prompt \"Big\\nKick\"");
    Click(FindHandler(PopupButtonMessage, 2));
    HeadlessPump();
    EXPECT_EQ(ImportName(), "Big Kick");
    // Drum, then G# and octave 3.
    Click(FindHandler(SampleCategoryButtonMessage, 1));
    UIElement* gSharp = nullptr;
    UIElement* octave3 = nullptr;
    // The root note buttons are told apart by value and width: 12 is G#, 16 is octave 3. The y
    // limit leaves out the upper part of the page, and the last match wins.
    for (UIElement* e : EditorSessionElements(&session)) {
        if (e->parentList != ui->pageList || e->y < 100) continue;
        if (e->value == 12 && e->w == 22) gSharp = e;
        if (e->value == 16 && e->w == 22) octave3 = e;
    }
    ASSERT_TRUE(gSharp && octave3);
    // From the starting note 60, G# of the same octave is 68, and choosing octave 3 then keeps 68.
    Click(gSharp);
    Click(octave3);
    EXPECT_EQ(ui->editor->sampleImportRootNote, 68);
    Click(FindHandler(PopupButtonMessage, 1)); // "Finish import"
    EXPECT_EQ(ui->popupId, kPopupMain);
    uint64_t id = SlotId();
    ASSERT_NE(id, 0u);
    int32_t category = -1;
    EXPECT_STREQ(SampleIndexFindName(id, &category), "Big Kick");
    EXPECT_EQ(category, 1);
    EditorSessionDraw(&session); // the frame after the import page ends the import
    EXPECT_STREQ(SampleSlotStatusText(plugin, id, 0), "Big Kick");
    Shot("sample-slot");

    Click(Slot());
    ASSERT_EQ(ui->popupId, kPopupSampleLibrary);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Big Kick"});
    Shot("sample-library");

    // Rename with a line break: it reaches the index as a space.
    Expect("menu \"Rename in library\"");
    Expect("prompt \"Snare\\nTop\"");
    // Five units below the list's top edge is its first row. The menu answer and the prompt answer
    // are used up in the order they were queued.
    ClickAt(List(), 40, 5, kUIButtonRight);
    HeadlessPump();
    EXPECT_STREQ(SampleIndexFindName(id, nullptr), "Snare Top");
    EXPECT_EQ(Rows(), std::vector<std::string>{"Snare Top"});

    Expect("menu \"Move to Voice\"");
    ClickAt(List(), 40, 5, kUIButtonRight);
    // The panel switches to the category the sample moved to, which is why the row is still
    // listed.
    EXPECT_EQ(Panel()->category, 9);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Snare Top"});

    Expect("menu \"Delete from library\"");
    Expect("question yes");
    ClickAt(List(), 40, 5, kUIButtonRight);
    EXPECT_EQ(SampleIndexFindName(id, nullptr), nullptr);
    EXPECT_TRUE(Rows().empty());
    // The status is looked up by id, so an id that outlives its sample shows this text instead of
    // a name.
    EXPECT_STREQ(SampleSlotStatusText(plugin, id, 0), "Missing sample!");
}

// 16 bytes are too few, 5000000 are over the SFZ limit of 4 MB, and the same count as .wav gets
// past the size checks to the format error. Each case must leave the slot empty and end on the
// library page.
TEST_P(SamplePanelsTest, SizeChecksComeBeforeTheFormat) {
    struct Case {
        const char* name;
        size_t size;
        const char* error;
    } cases[] = {
        {"tiny.wav", 16, "The file is too small to import."},
        {"big.sfz", 5000000, "The file is too large to import.\r\\nOnly SFZ files less than 4 MB are supported."},
        {"big.wav", 5000000, "The file is not in the standard WAV format. (W1)"}, // past the size checks
        {"-$memory", 0, "The selected file could not be accessed."},              // a path, never bytes in memory
    };
    for (const Case& c : cases) {
        // Size 0 marks a name that is dropped as it stands, with no file written for it.
        std::string path = c.size ? WriteBytes(c.name, c.size) : std::string(c.name);
        Expect(std::string("error \"") + c.error + "\"");
        // The case before ended on the library page; the slot is dropped on from the main page
        // again.
        PopupOpen(ui, kPopupMain);
        Drop(Slot(), path);
        EXPECT_EQ(ui->popupId, kPopupSampleLibrary) << c.name << ": no panel without a preview";
        EXPECT_EQ(SlotId(), 0u);
    }
}

TEST_P(SamplePanelsTest, CancelKeepsTheSlotAndDuplicatesAssignTheSampleThere) {
    ui->editor->sampleImportRootNote = 0; // no root note picked: the preview's note word
    uint64_t first = Import(WriteWav("Pad.wav", 7));
    ASSERT_NE(first, 0u);
    Drop(Slot(), WriteWav("Other.wav", 9));
    ASSERT_EQ(ui->popupId, kPopupSampleImport);
    Click(FindHandler(PopupButtonMessage, 0)); // "Cancel import"
    EXPECT_EQ(ui->popupId, kPopupSampleLibrary);
    EXPECT_EQ(SlotId(), first);

    // Control bytes of a file name become spaces in the offered name.
    PopupOpen(ui, kPopupMain);
    Drop(Slot(), WriteWav("Tab\tName.wav", 11));
    ASSERT_EQ(ui->popupId, kPopupSampleImport);
    EXPECT_EQ(ImportName(), "Tab Name");
    Click(FindHandler(PopupButtonMessage, 0));

    // The same file with the same root note: the text at the preview and at
    // the import, and the sample already there goes to the slot.
    SampleSlotWrite(plugin, 0, 0);
    PopupOpen(ui, kPopupMain);
    Expect("error \"The sample has already been imported into the library.\"");
    Drop(Slot(), home.string() + "/Pad.wav");
    ASSERT_EQ(ui->popupId, kPopupSampleImport) << "the preview found it and still opens the panel";
    Expect("error \"The sample has already been imported into the library.\"");
    Click(FindHandler(PopupButtonMessage, 1));
    EXPECT_EQ(SlotId(), first);
}

TEST_P(SamplePanelsTest, SlotMenuAndSteppingWithinACategory) {
    uint64_t a = Import(WriteWav("A 2.wav", 3));
    uint64_t b = Import(WriteWav("A 10.wav", 4));
    ASSERT_TRUE(a && b && a != b);
    // Both samples were imported without picking a category, and stepping stays within the panel's
    // current one.
    ui->editor->samples.category = 0;
    SampleSlotWrite(plugin, 0, b);
    SampleSlotStep(plugin, 0, false);
    EXPECT_EQ(SlotId(), a) << "past the last wraps to the first (natural order: 2 before 10)";
    SampleSlotStep(plugin, 0, true);
    EXPECT_EQ(SlotId(), b);

    // The clipboard is a global that outlives the editor, so the test empties it before use and
    // again at the end. While it is 0 the menu shows Paste disabled.
    sampleClipboard = 0;
    SampleSlotWrite(plugin, 0, 0);
    Expect("menu \"Copy\"");
    RightClick(Slot());
    EXPECT_NE(LastLine("PlatformMenuShow2").find("\"Paste\" (disabled)"), std::string::npos);
    SampleSlotWrite(plugin, 0, a);
    Expect("menu \"Copy\"");
    RightClick(Slot());
    // Emptying the slot between copy and paste shows that the id comes back from the clipboard.
    SampleSlotWrite(plugin, 0, 0);
    Expect("menu \"Paste\"");
    RightClick(Slot());
    EXPECT_EQ(SlotId(), a);
    sampleClipboard = 0;
}

// An octave runs from A up to G#: octave 2 is 45 to 56, octave 3 is 57 to 68. So 45 with G# picked
// becomes 45 + 11 = 56, and octave 3 then moves it to 57 + 11 = 68, keeping the note.
TEST(RootNote, PickedAndUnpicked) {
    struct Case {
        int32_t before, value, after;
    } cases[] = {
        {45, 12, 56}, // G# in octave 2
        {56, 16, 68}, // then octave 3
        {0, 12, 32},  // from nothing: G# of octave 0
        {0, 16, 57},  // from nothing: A of octave 3
        {60, 1, 57},  // A in C's octave 3
    };
    for (const Case& c : cases) EXPECT_EQ(RootNoteButtonPick(c.value, c.before), c.after) << c.before << " " << c.value;
    // A picked note lights two buttons, its name and its octave; with no note, 0, none of the
    // values 1 to 21 is lit.
    EXPECT_TRUE(RootNoteButtonChecked(12, 68) && RootNoteButtonChecked(16, 68));
    for (int32_t value = 1; value <= 21; value++) EXPECT_FALSE(RootNoteButtonChecked(value, 0)) << value;
}

INSTANTIATE_TEST_SUITE_P(Scales, SamplePanelsTest, ::testing::Values(100, 200));
