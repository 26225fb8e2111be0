// The patch browser: its view (duplicates, order, prefixes), ratings by
// click, menu and hash, scrolling, hover stars and the reveal of the
// current patch; and a browser that is closed but allocated while another
// instance rescans.
#include "PatchEditorFixture.h"

#include <algorithm>

#include "editor/EditorCommands.h"
#include "editor/PatchBrowser.h"
#include "editor/Popups.h"
#include "library/WideString.h"
#include "ui/toolkit/UIPalette.h"

namespace {

// Design units of the page (1381 x 702): the list's right edge, its top,
// the stars' left edge and the toggles' centres.
constexpr int32_t kRight = 1381 - 17, kTop = 73, kStars = kRight - 72;
constexpr int32_t kDuplicatesX = 1381 - 252 + 60, kPrefixesX = 1381 - 126 + 60, kButtonY = 16;

class PatchBrowserTest : public PatchEditorTest {
protected:
    void TearDown() override {
        PatchBrowserGlobals = {};
        PatchEditorTest::TearDown();
    }
    void Open() {
        PatchDatabaseRebuild(plugin);
        ASSERT_EQ(EditorCommand(plugin, kEditorCommandPatchBrowser), 1);
        view = plugin->browser;
        ASSERT_NE(view, nullptr);
    }
    std::vector<std::string> Names(bool userOnly = true) {
        std::vector<std::string> names;
        for (uint64_t i = 0; i < view->count; i++)
            if (!userOnly || view->entries[i].path) names.push_back(Narrow(view->entries[i].name));
        return names;
    }
    int64_t Row(const std::string& name) {
        for (uint64_t i = 0; i < view->count; i++)
            if (Narrow(view->entries[i].name) == name) return (int64_t)i;
        return -1;
    }
    // A design point on a row that is on screen: y in the row's middle.
    int32_t RowY(int64_t row) { return kTop + 19 * (int32_t)row - view->scroll + 9; }
    // Scrolls so that row is on screen (as far as the clamp allows).
    void Reveal(int64_t row) {
        view->scroll = 19 * (int32_t)row;
        UIElement list = {};
        PopupScrollInfo info = {};
        PatchBrowserScrollQuery(&list, plugin, kPopupScrollQuery, &info);
    }
    void Sort(int32_t column, bool descending) {
        PatchBrowserGlobals.sortColumn = column;
        PatchBrowserGlobals.sortDescending = descending;
        PatchBrowserRebuildAll();
    }
    PatchBrowserState* view = nullptr;
};

PatchListEntry Entry(const char32_t* name, uint32_t sequence, uint32_t rating = 0, const char32_t* date = U"",
                     const char32_t* author = nullptr, const char32_t* folder = U"") {
    PatchListEntry entry = {};
    entry.name = const_cast<char32_t*>(name);
    entry.author = const_cast<char32_t*>(author);
    entry.folder = const_cast<char32_t*>(folder);
    std::u32string text = date;
    std::copy(text.begin(), text.end(), entry.date);
    entry.sequence = sequence;
    entry.rating = rating;
    return entry;
}

TEST(PatchBrowserOrder, ColumnsTiesAndReversal) {
    const struct {
        int32_t column;
        uint8_t descending, hidePrefixes;
        PatchListEntry a, b;
        int32_t expected;
    } cases[] = {
        // Names in natural order, case-insensitive; ties by sequence, higher first.
        {0, 0, 0, Entry(U"pad 2", 1), Entry(U"Pad 10", 2), -1},
        {0, 0, 0, Entry(U"Same", 5), Entry(U"Same", 9), 1},
        {0, 1, 0, Entry(U"Same", 5), Entry(U"Same", 9), -1}, // descending reverses ties too
        {0, 1, 0, Entry(U"A", 1), Entry(U"B", 1), 1},
        // Prefixes: hidden, "AB Zap" sorts as "Zap"; "Ab Zap" has none.
        {0, 0, 0, Entry(U"AB Zap", 1), Entry(U"Beta", 1), -1},
        {0, 0, 1, Entry(U"AB Zap", 1), Entry(U"Beta", 1), 1},
        {0, 0, 1, Entry(U"Ab Zap", 1), Entry(U"Beta", 1), -1},
        // Dates newest first; pressed again, oldest first.
        {3, 0, 0, Entry(U"x", 1, 0, U"2026/01/02, 10:00"), Entry(U"y", 1, 0, U"2025/12/31, 23:59"), -1},
        {3, 1, 0, Entry(U"x", 1, 0, U"2026/01/02, 10:00"), Entry(U"y", 1, 0, U"2025/12/31, 23:59"), 1},
        // Ratings highest first; equal ratings fall back to the names.
        {4, 0, 0, Entry(U"z", 1, 5), Entry(U"a", 1, 2), -1},
        {4, 1, 0, Entry(U"z", 1, 5), Entry(U"a", 1, 2), 1},
        {4, 0, 0, Entry(U"b", 1, 3), Entry(U"a", 1, 3), 1},
        // Author: a missing one counts as empty.
        {2, 0, 0, Entry(U"x", 1, 0, U"", nullptr), Entry(U"y", 1, 0, U"", U"Ann"), -1},
        {1, 0, 0, Entry(U"x", 1, 0, U"", nullptr, U"Pads"), Entry(U"y", 1, 0, U"", nullptr, U"Basses"), 1},
    };
    for (const auto& c : cases) {
        PatchBrowserGlobals.sortColumn = c.column;
        PatchBrowserGlobals.sortDescending = c.descending;
        PatchBrowserGlobals.hidePrefixes = c.hidePrefixes;
        EXPECT_EQ(PatchBrowserCompare(&c.a, &c.b), c.expected)
            << Narrow(c.a.name) << " / " << Narrow(c.b.name) << " column " << c.column;
    }
    PatchBrowserGlobals = {};
    EXPECT_EQ(PatchNamePrefixLength(U"BA 6502"), 3);
    EXPECT_EQ(PatchNamePrefixLength(U"BA"), 0);
    EXPECT_EQ(PatchNamePrefixLength(U"B1 x"), 0);
}

// The view is sorted on ranks worked out once per text: it must come out
// exactly as a stable sort by the comparison, for every column, direction
// and prefix setting, over texts that tie in the natural order but differ
// in bytes ("Pad 7" and "pad 07"), missing authors and repeated names.
TEST_F(PatchBrowserTest, TheViewIsInTheComparisonsOrder) {
    Open();
    PatchDatabaseFreeList();
    const struct {
        const char* name;
        const char* author; // null: none
        const char* folder;
        const char* date;
        uint32_t rating;
    } rows[] = {
        {"Pad 7", "Ann", "Pads", "2026/01/02, 10:00", 3}, {"pad 07", nullptr, "pads", "2026/01/02, 10:00", 0},
        {"BA Zap", "--", "Bass", "2025/12/31, 23:59", 5}, {"Zap", "ann", "Bass 2", "2025/12/31, 23:59", 3},
        {"Pad 10", "Bob", "Pads", "2026/01/02, 9:00", 0}, {"AB Pad 8", "Ann", "Leads", "2024/06/01, 08:30", 3},
        {"Pad 7", "Bob", "Pads", "2026/01/02, 10:00", 3}, {"", nullptr, "", "", 0},
        {"x.y", "Ann", "Pads", "2026/01/02, 10:00", 1},   {"x y", "Ann", "Pads", "2026/01/02, 10:00", 1},
    };
    uint64_t n = sizeof rows / sizeof rows[0];
    patchList.entries = (PatchListEntry*)calloc(n, sizeof(PatchListEntry));
    patchList.capacity = n;
    for (uint64_t i = 0; i < n; i++) {
        PatchListEntry& e = patchList.entries[i];
        e.name = WCharStringFromCString(rows[i].name, -1);
        e.author = rows[i].author ? WCharStringFromCString(rows[i].author, -1) : nullptr;
        e.folder = WCharStringFromCString(rows[i].folder, -1);
        for (int k = 0; rows[i].date[k]; k++) e.date[k] = (char32_t)rows[i].date[k];
        e.hash = i;
        e.sequence = (uint32_t)(i % 4); // ties beyond the sequence keep the list's order
        e.rating = rows[i].rating;
    }
    patchList.count = n;
    // Once with a date the database would not write ("9:00"), once with
    // every date in its own form.
    for (const char* date : {"2026/01/02, 9:00", "2026/01/02, 09:00"})
        for (int32_t column = 0; column <= 4; column++)
            for (uint8_t descending : {0, 1})
                for (uint8_t hide : {0, 1}) {
                    for (int k = 0; date[k]; k++) patchList.entries[4].date[k] = (char32_t)date[k];
                    PatchBrowserGlobals.hidePrefixes = hide;
                    Sort(column, descending);
                    std::vector<const PatchListEntry*> expected;
                    for (uint64_t i = 0; i < n; i++) expected.push_back(&patchList.entries[i]);
                    std::stable_sort(
                        expected.begin(), expected.end(),
                        [](const PatchListEntry* a, const PatchListEntry* b) { return PatchBrowserCompare(a, b) < 0; });
                    ASSERT_EQ(view->count, n);
                    for (uint64_t i = 0; i < n; i++)
                        EXPECT_EQ(view->entries[i].hash, expected[i]->hash)
                            << "row " << i << ", column " << column << (descending ? " descending" : "")
                            << (hide ? ", prefixes hidden" : "") << ", " << date;
                }
}

TEST_F(PatchBrowserTest, DuplicatesAreHiddenAsTheFirstOfTheirHash) {
    WritePatch("Twin A.synthpatch", 0.25f);
    WritePatch("Sub/Twin B.synthpatch", 0.25f); // the same bytes
    WritePatch("Single.synthpatch", 0.5f);
    Open();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Single", "Twin A", "Twin B"}));
    std::string first;
    for (uint64_t i = 0; i < patchList.count && first.empty(); i++)
        if (patchList.entries[i].path && Narrow(patchList.entries[i].name).rfind("Twin", 0) == 0)
            first = Narrow(patchList.entries[i].name);
    ClickAt(kDuplicatesX, kButtonY);
    EXPECT_EQ(PatchBrowserGlobals.hideDuplicates, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Single", first}));
    ClickAt(kDuplicatesX, kButtonY);
    EXPECT_EQ(Names().size(), 3u);
}

TEST_F(PatchBrowserTest, HeaderPressesSortAndReverse) {
    WritePatch("Old.synthpatch", 0.1f);
    WritePatch("New.synthpatch", 0.2f);
    auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(patches + "/Old.synthpatch", now - std::chrono::hours(48));
    Open();
    const struct {
        int32_t x; // pressed in the header
        int32_t column;
        uint8_t descending;
        std::vector<std::string> names;
    } cases[] = {
        {kRight - 150, 3, 0, {"New", "Old"}}, // Date Modified: newest first
        {kRight - 150, 3, 1, {"Old", "New"}}, // again: oldest first
        {40, 0, 0, {"New", "Old"}},           // Patch Name
        {40, 0, 1, {"Old", "New"}},
    };
    for (const auto& c : cases) {
        ClickAt(c.x, 60);
        EXPECT_EQ(PatchBrowserGlobals.sortColumn, c.column) << c.x;
        EXPECT_EQ(PatchBrowserGlobals.sortDescending, c.descending) << c.x;
        EXPECT_EQ(Names(), c.names) << c.x;
    }
}

TEST_F(PatchBrowserTest, StarsMenuAndNewHashesRate) {
    WritePatch("Rated.synthpatch", 0.3f);
    WritePatch("Copy/Rated Twin.synthpatch", 0.3f);
    WritePatch("Plain.synthpatch", 0.4f);
    Open();
    Sort(kPatchBrowserColumnRating, false);
    int64_t row = Row("Rated");
    ASSERT_GE(row, 0);
    uint64_t hash = view->entries[row].hash;
    uint64_t records = patchRatings.count;
    ASSERT_EQ(PatchRatingFind(hash), 0u);
    Reveal(row);
    // The third star: rating 3 for every entry of the hash, a new record,
    // the table still sorted, the file written, the view re-sorted.
    ClickAt(kStars + 12 * 2 + 5, RowY(row));
    EXPECT_EQ(patchRatings.count, records + 1);
    EXPECT_EQ(PatchRatingFind(hash), 3u);
    EXPECT_TRUE(std::is_sorted(patchRatings.records, patchRatings.records + patchRatings.count,
                               [](const PatchRatingRecord& a, const PatchRatingRecord& b) { return a.hash < b.hash; }));
    EXPECT_TRUE(std::filesystem::exists(patches + "/Patch Database.dat"));
    EXPECT_EQ(Row("Rated"), 0);
    EXPECT_EQ(Row("Rated Twin"), 1);
    EXPECT_EQ(view->entries[1].rating, 3u);
    // The entry menu: "Unrated" keeps the record with rating 0.
    Expect("menu \"Unrated\"");
    Reveal(0);
    ClickAt(300, RowY(0), kUIButtonRight);
    EXPECT_EQ(patchRatings.count, records + 1);
    EXPECT_EQ(PatchRatingFind(hash), 0u);
    EXPECT_TRUE(TranscriptHas("\"Rate 3 stars\"*"));
    // Its folder opens as a file:// address; a factory entry has none.
    Expect("menu \"Open containing folder\"");
    Reveal(Row("Plain"));
    ClickAt(300, RowY(Row("Plain")), kUIButtonRight);
    EXPECT_TRUE(TranscriptHas("PlatformOpenURL folder \"file://" + patches + "\""));
}

TEST_F(PatchBrowserTest, WheelScrollsAThirdAndTheQueryClamps) {
    Open();
    UIElement list = {};
    list.y = kTop;
    const struct {
        int32_t wheel, from, to;
    } cases[] = {{72, 100, 76}, {-72, 100, 124}, {2, 100, 100}, {-2, 100, 100}, {72, 10, 0}};
    for (const auto& c : cases) {
        view->scroll = c.from;
        UIPointerData pointer = {};
        pointer.wheel = c.wheel;
        PatchBrowserListMessage(&plugin->synth, ui, plugin, &list, kUIMessageWheel, &pointer);
        PopupScrollInfo info = {};
        PatchBrowserScrollQuery(&list, plugin, kPopupScrollQuery, &info);
        EXPECT_EQ(view->scroll, c.to) << c.wheel << " from " << c.from;
    }
    // Beyond the end: clamped to the last page.
    view->scroll = 1 << 30;
    PopupScrollInfo info = {};
    PatchBrowserScrollQuery(&list, plugin, kPopupScrollQuery, &info);
    EXPECT_EQ(info.visible, 702u - 73 - 20);
    EXPECT_EQ(info.total, 19u * view->count);
    EXPECT_EQ(view->scroll, (int32_t)(info.total - info.visible));
    // Through the window: one notch over the list moves it up by 24 units.
    view->scroll = 200;
    MoveTo(400, 300);
    EditorSessionWheel(&session, 1);
    Pixel(0, 0);
    EXPECT_EQ(view->scroll, 176);
}

TEST_F(PatchBrowserTest, FirstPaintCentresTheCurrentPatch) {
    Open();
    // The last factory patch in the name order is far below the first page.
    const PatchListEntry& last = view->entries[view->count - 1];
    ASSERT_EQ(last.path, nullptr);
    PatchLoadFactory(plugin, last.factoryIndex);
    EditorCommand(plugin, kEditorCommandPatchBrowser);
    view = plugin->browser;
    Pixel(0, 0);
    int32_t visible = 702 - 73 - 20, content = 19 * (int32_t)view->count;
    int64_t row = (int64_t)view->count - 1;
    int32_t centred = (int32_t)((row + 0.5) * 19 - visible / 2);
    EXPECT_EQ(view->scroll, std::min(centred, content - visible));
    // The current row's band is the selected colour.
    EXPECT_EQ(Pixel(600, RowY(row) - 8) & 0xFFFFFF, UIPaletteColour(PAL_LIST_ITEM_SELECTED) & 0xFFFFFF);
}

class PatchBrowserScaleTest : public PatchEditorScaleTest {};

TEST_P(PatchBrowserScaleTest, HoverStarsAndPrefixTags) {
    PatchDatabaseRebuild(plugin);
    ASSERT_EQ(EditorCommand(plugin, kEditorCommandPatchBrowser), 1);
    PatchBrowserState* view = plugin->browser;
    ASSERT_GT(view->count, 2u);
    ASSERT_EQ(PatchNamePrefixLength(view->entries[0].name), 3); // factory names carry their category
    int32_t y = kTop + 9;
    // Over the fourth star: four gold stars, the fifth dim.
    MoveTo(kStars + 12 * 3 + 4, y);
    EXPECT_EQ(view->highlightedRow, 0);
    EXPECT_EQ(view->hoverRating, 4);
    uint32_t gold = UIPaletteExchangeRedBlue(Pixel(kStars + 5, kTop + 4 + 4)); // as 0xRRGGBB
    EXPECT_GT((gold >> 16) & 0xFF, 0xC0u);
    EXPECT_GT((gold >> 8) & 0xFF, 0x90u);
    EXPECT_LT(gold & 0xFF, 0x60u);
    // Leaving the list resets the highlight at the next paint.
    MoveTo(600, 30);
    Pixel(0, 0);
    EXPECT_EQ(view->highlightedRow, -1);
    // The tag: an opaque box in the text colour at x + 12 .. 38, rows 3 .. 16
    // (its top edge, above the letters).
    uint32_t tag = UIPaletteColour(PAL_TXT_LIST_ITEM) & 0xFFFFFF;
    EXPECT_EQ(Pixel(25, kTop + 3) & 0xFFFFFF, tag);
    ClickAt(kPrefixesX, kButtonY);
    EXPECT_EQ(PatchBrowserGlobals.hidePrefixes, 1);
    EXPECT_NE(Pixel(25, kTop + 3) & 0xFFFFFF, tag);
    ClickAt(kPrefixesX, kButtonY);
    EXPECT_EQ(PatchBrowserGlobals.hidePrefixes, 0);
    PatchBrowserGlobals = {};
}

INSTANTIATE_TEST_SUITE_P(Scales, PatchBrowserScaleTest, ::testing::Values(100, 200));

// A second instance's browser, closed but still allocated, is rebuilt by a
// rescan in the first, so rating with the rating sort touches only live
// entries (run under the address sanitizer).
TEST_F(PatchBrowserTest, AClosedBrowserFollowsARescanInAnotherInstance) {
    WritePatch("One.synthpatch", 0.1f);
    WritePatch("Two.synthpatch", 0.2f);
    Open();
    ClickAt(5, 5); // outside everything: the close area
    EXPECT_EQ(ui->popupId, 0);
    ASSERT_NE(plugin->browser, nullptr);

    EditorSession other;
    std::string message;
    ASSERT_TRUE(EditorSessionStart(&other, EDITOR_TEST_PACK, &message)) << message;
    WritePatch("Three.synthpatch", 0.3f);
    PatchDatabaseRebuild(other.plugin);
    EXPECT_EQ(plugin->browser->count, patchList.count);
    PatchBrowserGlobals.sortColumn = kPatchBrowserColumnRating;
    int64_t row = Row("Three");
    ASSERT_GE(row, 0);
    PatchBrowserSetRating(other.plugin, &plugin->browser->entries[row], 5);
    EXPECT_EQ(Narrow(plugin->browser->entries[0].name), "Three");
    EditorSessionEnd(&other);
}

} // namespace
