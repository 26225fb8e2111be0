// The patch browser.
//
// Sections
//   The view: rebuild, order, rating
//   Geometry and the current patch
//   Header, list, path line, scroll query
//   Entry menu, buttons, the page
#include "editor/PatchBrowser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/PatchMenu.h"
#include "library/WideString.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Shows the patch list as a page-wide table that can be sorted, filtered, rated and loaded from.
// An instance with a browser holds its own view, a filtered and sorted array filled from
// patchList, while the sort column, the direction and the hide flags in this global are shared.
// Changing one of them therefore rebuilds the views of all instances. The page's elements paint
// from the view and turn pointer positions back into rows and columns. A list paint runs
// PatchBrowserScrollQuery first, which settles the scroll offset that the rows are placed by.
PatchBrowserSettings PatchBrowserGlobals;

// ---------------------------------------------------------------------------
// The view: rebuild, order, rating

int32_t PatchNamePrefixLength(const char32_t* name) {
    // Two ASCII capitals and a space count as a prefix: "BA Deep" gives 3 and "Bass" gives 0. The
    // tests stop at the first mismatch, so a shorter name isn't read past its end.
    if (!name) return 0;
    bool prefix = name[0] >= U'A' && name[0] <= U'Z' && name[1] >= U'A' && name[1] <= U'Z' && name[2] == U' ';
    return prefix ? 3 : 0;
}

static int32_t Natural(const char32_t* a, const char32_t* b) {
    return StringCompareNatural32(a ? a : U"", b ? b : U"");
}

// The column decides first, then the name, then the higher sequence number. ViewSort has to reach
// the same order with its number keys, so a change to a rule here belongs there too.
int32_t PatchBrowserCompare(const PatchListEntry* a, const PatchListEntry* b) {
    const PatchBrowserSettings& settings = PatchBrowserGlobals;
    int32_t c = 0;
    switch (settings.sortColumn) {
        case kPatchBrowserColumnFolder: c = Natural(a->folder, b->folder); break;
        case kPatchBrowserColumnAuthor: c = Natural(a->author, b->author); break;
        case kPatchBrowserColumnDate: c = -Natural(a->date, b->date); break; // newest first
        case kPatchBrowserColumnRating: c = a->rating > b->rating ? -1 : a->rating < b->rating ? 1 : 0; break;
        default: break;
    }
    if (c == 0) {
        const char32_t* nameA = a->name ? a->name : U"";
        const char32_t* nameB = b->name ? b->name : U"";
        if (settings.hidePrefixes) {
            nameA += PatchNamePrefixLength(nameA);
            nameB += PatchNamePrefixLength(nameB);
        }
        c = Natural(nameA, nameB);
        if (c == 0) c = a->sequence > b->sequence ? -1 : a->sequence < b->sequence ? 1 : 0;
    }
    // Descending turns the ties round as well as the column. Dates and ratings start with the
    // newest and the highest, so for them it means oldest or lowest first.
    return settings.sortDescending ? -c : c;
}

// The natural order of texts as ranks: equal texts (by the natural
// comparison, so "a7" and "A07" too) share a rank. Each distinct text is
// measured once and compared only with distinct texts: the columns repeat a
// lot (authors, folders, names in many folders).
static void NaturalRanks(const std::vector<const char32_t*>& texts, std::vector<uint32_t>* ranks) {
    // The texts "Bass 10", "Bass 2", "Bass 10" get the slots 0, 1, 0; sorting the slots gives 1,
    // 0, so the ranks are 1, 0, 1. The keys are views into the caller's texts, which must stay in
    // place during the call.
    std::unordered_map<std::u32string_view, uint32_t> slots;
    std::vector<std::u32string_view> distinct;
    std::vector<uint32_t> slotOf(texts.size());
    slots.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        // The slot offered is the next free index of distinct. It is taken when the text is new,
        // and the push_back then fills that index; a repeated text yields the slot it got first.
        auto [it, added] = slots.try_emplace(std::u32string_view(texts[i]), (uint32_t)distinct.size());
        if (added) distinct.push_back(it->first);
        slotOf[i] = it->second;
    }
    auto compare = [&](uint32_t a, uint32_t b) {
        return StringCompareNatural32Length(distinct[a].data(), distinct[a].size(), distinct[b].data(),
                                            distinct[b].size());
    };
    std::vector<uint32_t> order(distinct.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    std::vector<uint32_t> rankOfSlot(distinct.size());
    uint32_t rank = 0;
    for (size_t k = 0; k < order.size(); k++) {
        // Slots tell texts apart by their exact characters, ranks by the natural comparison. After
        // the sort equal texts lie side by side, so comparing with the one before is enough.
        if (k > 0 && compare(order[k - 1], order[k]) != 0) rank++;
        rankOfSlot[order[k]] = rank;
    }
    ranks->resize(texts.size());
    for (size_t i = 0; i < texts.size(); i++) (*ranks)[i] = rankOfSlot[slotOf[i]];
}

// A date as the database writes it ("2026/01/02, 10:00") as the number
// 202601021000 + 1, an empty one as 0: for these the natural order is the
// order of the numbers. False for any other text.
static bool DateNumber(const char32_t* text, uint64_t* number) {
    // A zero in the pattern stands for any digit, and the other characters must match exactly. A
    // shorter text fails at its ending zero, so nothing past it is read. After a false result
    // number may hold a partial value and must not be used.
    static const char32_t pattern[] = U"0000/00/00, 00:00";
    *number = 0;
    // An empty date keeps 0, which is below the 1 that even a date of all zeros gets from the
    // addition at the end.
    if (!text[0]) return true;
    for (size_t i = 0; i < sizeof pattern / sizeof pattern[0] - 1; i++) {
        char32_t c = text[i];
        if (pattern[i] == U'0') {
            if (c < U'0' || c > U'9') return false;
            *number = *number * 10 + (uint64_t)(c - U'0');
        } else if (c != pattern[i]) {
            return false;
        }
    }
    *number += 1;
    return text[sizeof pattern / sizeof pattern[0] - 1] == 0;
}

// The order of PatchBrowserCompare, found on ranks: an entry's column and
// name become numbers once, so the sort compares integers. Names are ranked
// only where the column ties (dates rarely do). Entries are large (their
// date text is inline), so they are moved once, into a new array.
static void ViewSort(PatchBrowserState* view) {
    uint64_t n = view->count;
    if (n < 2) return;
    const PatchBrowserSettings& settings = PatchBrowserGlobals;
    // Smaller values sort first when ascending, so a value that should start with its largest is
    // stored as the maximum minus itself. index leads back to the entry once the keys have moved.
    struct Key {
        uint64_t column;
        uint32_t name, sequence, index;
    };
    std::vector<Key> keys(n);
    std::vector<const char32_t*> texts;
    std::vector<uint32_t> ranks;
    auto text = [](const char32_t* t) { return t ? t : U""; };
    int32_t column = settings.sortColumn;
    bool textColumn =
        column == kPatchBrowserColumnFolder || column == kPatchBrowserColumnAuthor || column == kPatchBrowserColumnDate;
    // Dates as the database writes them sort as numbers, newest first.
    bool dateNumbers = column == kPatchBrowserColumnDate;
    // One date in another form ends the loop with dateNumbers false, and the whole column falls
    // back to text ranks, since numbers and ranks can't be compared with each other. Column keys
    // written before that are overwritten below.
    for (uint64_t i = 0; i < n && dateNumbers; i++) {
        uint64_t number;
        dateNumbers = DateNumber(view->entries[i].date, &number);
        keys[i].column = UINT64_MAX - number;
    }
    if (textColumn && !dateNumbers) {
        texts.resize(n);
        for (uint64_t i = 0; i < n; i++) {
            const PatchListEntry& e = view->entries[i];
            texts[i] = text(column == kPatchBrowserColumnFolder   ? e.folder
                            : column == kPatchBrowserColumnAuthor ? e.author
                                                                  : e.date);
        }
        NaturalRanks(texts, &ranks);
    }
    for (uint64_t i = 0; i < n; i++) {
        const PatchListEntry& e = view->entries[i];
        // The number is read out before the whole key is replaced. When sorting by name no branch
        // below applies, so all columns stay 0 and all entries tie.
        uint64_t rank = dateNumbers ? keys[i].column : 0;
        if (textColumn && !dateNumbers)
            rank = column == kPatchBrowserColumnDate ? UINT64_MAX - ranks[i] : ranks[i]; // newest first
        if (column == kPatchBrowserColumnRating) rank = UINT64_MAX - e.rating;           // highest first
        keys[i] = {rank, 0, UINT32_MAX - e.sequence, (uint32_t)i};
    }
    // Names for the entries whose column ties with another's.
    std::vector<uint32_t> byColumn(n);
    for (uint32_t i = 0; i < n; i++) byColumn[i] = i;
    std::sort(byColumn.begin(), byColumn.end(),
              [&](uint32_t a, uint32_t b) { return keys[a].column < keys[b].column; });
    std::vector<uint32_t> tied;
    // An entry is tied when a neighbour in column order has the same key. With the columns 3, 7, 3
    // that order is 0, 2, 1, so entries 0 and 2 are tied. Entry 1 keeps name 0, which never
    // matters because names are compared after equal columns alone.
    for (uint64_t k = 0; k < n; k++) {
        uint64_t c = keys[byColumn[k]].column;
        if ((k > 0 && keys[byColumn[k - 1]].column == c) || (k + 1 < n && keys[byColumn[k + 1]].column == c))
            tied.push_back(byColumn[k]);
    }
    texts.resize(tied.size());
    for (size_t k = 0; k < tied.size(); k++) {
        const char32_t* name = text(view->entries[tied[k]].name);
        texts[k] = settings.hidePrefixes ? name + PatchNamePrefixLength(name) : name;
    }
    NaturalRanks(texts, &ranks);
    for (size_t k = 0; k < tied.size(); k++) keys[tied[k]].name = ranks[k];

    bool descending = settings.sortDescending;
    // Comparing with != descending turns the order round. Equal values have to be passed over
    // first: for them it would claim that each comes before the other, which std::stable_sort
    // doesn't allow. Keys that are equal throughout keep the order they had in the view.
    std::stable_sort(keys.begin(), keys.end(), [descending](const Key& a, const Key& b) {
        if (a.column != b.column) return (a.column < b.column) != descending;
        if (a.name != b.name) return (a.name < b.name) != descending;
        if (a.sequence != b.sequence) return (a.sequence < b.sequence) != descending;
        return false;
    });
    PatchListEntry* sorted = (PatchListEntry*)malloc(n * sizeof(PatchListEntry));
    // Without memory for the new array, the old one stays complete, in its old order.
    if (!sorted) return;
    for (uint64_t i = 0; i < n; i++) sorted[i] = view->entries[keys[i].index];
    free(view->entries);
    view->entries = sorted;
    view->capacity = n;
}

// Starts again from patchList, so row numbers and entry pointers taken earlier no longer hold. If
// the allocation fails, the view is left empty with a null array and a count of 0, which the row
// loops can handle.
void PatchBrowserRebuildView(MyPlugin* instance) {
    PatchBrowserState* view = instance->browser;
    if (!view) return;
    free(view->entries);
    view->entries = nullptr;
    view->count = view->capacity = 0;
    const PatchList& list = patchList;
    if (list.count) {
        view->entries = (PatchListEntry*)malloc(list.count * sizeof(PatchListEntry));
        if (!view->entries) return;
        view->capacity = list.count;
    }
    for (uint64_t i = 0; i < list.count; i++) {
        // The list is sorted by hash: the first of each run of one hash stays.
        if (PatchBrowserGlobals.hideDuplicates && i > 0 && list.entries[i].hash == list.entries[i - 1].hash) continue;
        view->entries[view->count++] = list.entries[i];
    }
    ViewSort(view);
    // Asks the next scroll query to bring the loaded patch into view, since its row may have
    // moved.
    view->revealCurrent = 1;
}

// Calls visit for every instance with a browser state, open or closed.
template <typename Visit>
static void ForEachBrowser(Visit visit) {
    const PluginInstanceList& instances = PluginProcess.instanceList;
    for (uint64_t i = 0; i < instances.count; i++)
        if (instances.items[i]->browser) visit(instances.items[i]);
}

void PatchBrowserRebuildAll(void) {
    ForEachBrowser([](MyPlugin* instance) { PatchBrowserRebuildView(instance); });
}

// Frees the array and the state, but not the texts the entries point to. Clearing the pointer
// makes the handlers' null checks work and lets this be called twice.
void PatchBrowserStateFree(MyPlugin* instance) {
    if (!instance->browser) return;
    free(instance->browser->entries);
    free(instance->browser);
    instance->browser = nullptr;
}

// Opening starts from a zeroed state, so the scroll offset of an earlier browser doesn't carry
// over. The view is built before the popup opens because painting and scrolling read it. Without
// memory for the state no popup opens.
void PatchBrowserOpen(MyPlugin* instance) {
    PatchBrowserStateFree(instance);
    instance->browser = (PatchBrowserState*)calloc(1, sizeof(PatchBrowserState));
    if (!instance->browser) return;
    PatchBrowserRebuildView(instance);
    PopupOpen(instance->ui, kPopupPatchBrowser);
}

// entry may be a row of a view or the copy kept for the entry menu. The rating is written there
// first, then to rows with the same hash in all views, so duplicates agree. Sorting by rating
// replaces the array a row lies in, so a caller must not use such a pointer afterwards.
void PatchBrowserSetRating(MyPlugin* instance, PatchListEntry* entry, uint32_t rating) {
    if (rating > kPatchBrowserRatingLimit) return;
    entry->rating = rating;
    uint64_t hash = entry->hash;
    ForEachBrowser([&](MyPlugin* owner) {
        PatchBrowserState* view = owner->browser;
        for (uint64_t i = 0; i < view->count; i++)
            if (view->entries[i].hash == hash) view->entries[i].rating = rating;
    });
    // The patch list, the rating table (a record appended when the hash has
    // none) and the database file.
    PatchDatabaseRate(instance, hash, (uint8_t)rating);
    // Sorting without a rebuild leaves revealCurrent alone, so rating a patch doesn't make the
    // list jump to the loaded one.
    if (PatchBrowserGlobals.sortColumn == kPatchBrowserColumnRating)
        ForEachBrowser([](MyPlugin* owner) { ViewSort(owner->browser); });
}

// ---------------------------------------------------------------------------
// Geometry and the current patch

namespace {

// The page's rectangles, in design units, from the main page's size.
struct BrowserGeometry {
    int32_t width, height;
    int32_t listX, listY, listW, listH;
    int32_t right; // the list's right edge: the columns are placed from it
};

BrowserGeometry Geometry() {
    BrowserGeometry g;
    g.width = kUIDesignWidth;
    g.height = kUIDesignHeight;
    g.listX = 0;
    g.listY = kPatchBrowserListTop;
    g.listW = g.width - kPatchBrowserScrollbarWidth;
    g.listH = g.height - kPatchBrowserListTop - kPatchBrowserPathLineHeight;
    g.right = g.listX + g.listW;
    return g;
}

// Columns from the right edge R of the list or the header.
constexpr int32_t kColumnAuthor = 732, kColumnFolder = 532, kColumnDate = 232, kColumnRating = 72;
// A width is the distance to the next offset: 732 - 532 = 200, 532 - 232 = 300, 232 - 72 = 160.
// The stars take 60 of their 72 units, which leaves 12 free at the right edge. Change an offset
// and its neighbours' widths together.
constexpr int32_t kWidthAuthor = 200, kWidthFolder = 300, kWidthDate = 160, kWidthRating = 60;
constexpr int32_t kNameInset = 12, kNameAfterTag = 43, kTagWidth = 26, kTagHeight = 13, kTagRadius = 3;

bool InStars(int32_t x, int32_t right) {
    return right - kColumnRating <= x && x < right - kColumnRating + kWidthRating;
}

// Counts from 1 at the left edge of the stars. InStars has to be tested first: division rounds
// towards zero, so a point just left of the stars would give 1 as well.
int32_t StarsAt(int32_t x, int32_t right) { return (x - (right - kColumnRating)) / kPatchBrowserStarStep + 1; }

bool WideEqual(const char32_t* a, const char32_t* b) {
    size_t n = WCharStringLength(a);
    return n == WCharStringLength(b) && memcmp(a, b, n * sizeof(char32_t)) == 0;
}

} // namespace

// An entry with a path is a user file and one without is a factory row; the two kinds never match
// each other. Matching goes by the path's text and not its address, so a separate copy of the same
// path still counts.
bool PatchBrowserEntryIsCurrent(const MyPlugin* instance, const PatchListEntry* entry) {
    const void* reference = instance->currentPatchRef;
    if (!reference) return false;
    const char* factoryPath = PatchReferenceFactoryPath(reference);
    if (entry->path) return !factoryPath && WideEqual(entry->path, (const char32_t*)reference);
    if (!factoryPath) return false;
    const FactoryFileRow* row = FactoryFileRowGet(entry->factoryIndex);
    return row && row->path && strcmp(row->path, factoryPath) == 0;
}

// ---------------------------------------------------------------------------
// Header, list, path line, scroll query

static void DrawWide(UIState* ui, const char32_t* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                     int32_t alignment, int32_t variant, const UIRectangle* clip) {
    // The narrowed text is freed here on both ways out. Cutting the clip to the box keeps a long
    // text out of the next column, and with nothing left to show the drawing is skipped.
    char* bytes = UINarrow(text);
    if (!bytes) return;
    UIRectangle box = {x, x + w, y, y + h};
    UIRectangle cut = clip ? UIRectangleIntersection(box, *clip) : box;
    if (cut.left < cut.right && cut.top < cut.bottom)
        TextDraw(&ui->framebuffer, bytes, x, y, w, h, colour, alignment, variant, &cut);
    free(bytes);
}

static const char* const kColumnTitles[] = {"Patch Name", "Author", "Bank Folder", "Date Modified", "Rating"};

// The columns in the order of kColumnTitles: x and width from the left edge
// x and the right edge R.
static void Columns(int32_t x, int32_t right, int32_t columnX[5], int32_t columnW[5]) {
    columnX[0] = x + kNameInset;
    columnW[0] = right - kColumnAuthor - columnX[0];
    columnX[1] = right - kColumnAuthor, columnW[1] = kWidthAuthor;
    columnX[2] = right - kColumnFolder, columnW[2] = kWidthFolder;
    columnX[3] = right - kColumnDate, columnW[3] = kWidthDate;
    columnX[4] = right - kColumnRating, columnW[4] = kWidthRating;
}

// Title position of a sort column (the titles run Name, Author, Folder).
static int32_t TitleOfColumn(int32_t column) {
    // The titles put Author before Folder while the sort column numbers run the other way, so 1
    // and 2 swap. A number outside 0 to 4 gives the name title, just as PatchBrowserCompare falls
    // back to names.
    static const int32_t titles[] = {0, 2, 1, 3, 4};
    return column >= 0 && column < 5 ? titles[column] : 0;
}

// With right = 1000, author covers 268 to 467, folder 468 to 767, date 768 to 927 and rating 928
// to 987. The rest, including the strip right of the stars, counts as the name.
static int32_t ColumnAt(int32_t x, int32_t right) {
    if (right - kColumnAuthor <= x && x < right - kColumnFolder) return kPatchBrowserColumnAuthor;
    if (right - kColumnFolder <= x && x < right - kColumnDate) return kPatchBrowserColumnFolder;
    if (right - kColumnDate <= x && x < right - kColumnRating) return kPatchBrowserColumnDate;
    if (InStars(x, right)) return kPatchBrowserColumnRating;
    return kPatchBrowserColumnName;
}

uint64_t PatchBrowserHeaderMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    int32_t right = e->x + e->w;
    if (message == kUIMessagePaint) {
        BrowserGeometry g = Geometry();
        UIFramebuffer* fb = &ui->framebuffer;
        // The fill takes the page's width and not the element's, so it also covers the strip above
        // the scrollbar.
        UIFillRectangleLogical(fb, e->x, e->y, g.width, e->h, 0xFF000000);
        UIFillRectangleLogical(fb, e->x, e->y, g.width, 1, 0xFF909090);
        int32_t columnX[5], columnW[5];
        Columns(e->x, right, columnX, columnW);
        int32_t sorted = TitleOfColumn(PatchBrowserGlobals.sortColumn);
        UIFillRectangleLogical(fb, columnX[sorted], e->y + e->h - 2, columnW[sorted], 2,
                               UIPaletteColour(PAL_ACCENT_COLOR));
        ui->textClipElement = e;
        UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
        for (int32_t i = 0; i < 5; i++)
            TextDraw(fb, kColumnTitles[i], columnX[i], e->y, columnW[i], e->h, UIPaletteColour(PAL_TXT_LIST_ITEM),
                     kTextAlignCentre, kTextMedium, &clip);
        ui->textClipElement = nullptr;
    } else if (message == kUIMessageLeftPress && data) {
        int32_t column = ColumnAt(((const UIPointerData*)data)->x, right);
        PatchBrowserSettings& settings = PatchBrowserGlobals;
        if (column == settings.sortColumn) {
            settings.sortDescending = !settings.sortDescending;
        } else {
            settings.sortColumn = column;
            settings.sortDescending = 0;
        }
        PatchBrowserRebuildAll();
    }
    return 0;
}

// Besides filling info, this settles view->scroll: it moves to the loaded patch if that was asked
// for, and then clamps the offset, which other code may have pushed out of range.
void PatchBrowserScrollQuery(UIElement*, MyPlugin* instance, uint32_t request, PopupScrollInfo* info) {
    PatchBrowserState* view = instance ? instance->browser : nullptr;
    if (request != kPopupScrollQuery || !info || !view) return;
    BrowserGeometry g = Geometry();
    int64_t visible = g.listH, content = (int64_t)kPatchBrowserRowHeight * (int64_t)view->count;
    info->visible = (uint32_t)visible;
    info->total = (uint32_t)(content > UINT32_MAX ? UINT32_MAX : content);
    // The kit moves the offset through an unsigned pointer; it keeps it in
    // 0 .. content - visible, as the clamp below does.
    info->position = (uint32_t*)&view->scroll;
    if (view->revealCurrent) {
        // The request is used up whether or not a row matches, so later scrolling by hand isn't
        // pulled back.
        view->revealCurrent = 0;
        int64_t found = -1;
        if (instance->currentPatchRef)
            for (uint64_t row = 0; row < view->count; row++)
                if (PatchBrowserEntryIsCurrent(instance, &view->entries[row])) found = (int64_t)row;
        if (found >= 0) {
            int64_t top = found * kPatchBrowserRowHeight - view->scroll;
            // A fully visible row leaves the offset as it is. Otherwise the row's middle goes to
            // the middle of the list: with rows 20 high and 400 visible, row 50 gives 50.5 * 20 -
            // 200 = 810.
            if (top < 0 || top + kPatchBrowserRowHeight > visible)
                view->scroll = (int32_t)(((double)found + 0.5) * kPatchBrowserRowHeight - (double)(visible / 2));
        }
    }
    int64_t scroll = view->scroll;
    // The upper limit has to come first: 100 units of rows in a 400-unit list give -300, which the
    // next test lifts to 0. In the other order the offset would stay negative.
    if (scroll > content - visible) scroll = content - visible;
    if (scroll < 0) scroll = 0;
    view->scroll = (int32_t)scroll;
}

static void PaintRow(UIState* ui, MyPlugin* instance, const PatchBrowserState* view, uint64_t row, int32_t top,
                     const BrowserGeometry& g, bool hovered) {
    UIFramebuffer* fb = &ui->framebuffer;
    const PatchListEntry& entry = view->entries[row];
    bool current = PatchBrowserEntryIsCurrent(instance, &entry);
    UIRectangle list = {g.listX, g.listX + g.listW, g.listY, g.listY + g.listH};
    if (current || row % 2 == 1) {
        UIRectangle band =
            UIRectangleIntersection({g.listX, g.listX + g.listW, top, top + kPatchBrowserRowHeight}, list);
        UIFillRectangleLogical(fb, band.left, band.top, band.right - band.left, band.bottom - band.top,
                               current ? UIPaletteColour(PAL_LIST_ITEM_SELECTED) : 0x20FFFFFFu);
    }
    uint32_t text = UIPaletteColour(current ? PAL_TXT_LIST_ITEM_SELECTED : PAL_TXT_LIST_ITEM);
    uint32_t opposite = UIPaletteColour(current ? PAL_TXT_LIST_ITEM : PAL_TXT_LIST_ITEM_SELECTED);
    int32_t right = g.right;

    // Stars: the rating, or the one the pointer offers.
    int32_t shown = (int32_t)entry.rating;
    // The offered rating replaces the stored one for drawing alone. hovered is tested too because
    // highlightedRow is cleared after the rows are painted and can still name a row once the
    // pointer has left.
    if ((int64_t)row == view->highlightedRow && hovered && view->hoverRating != 0) shown = view->hoverRating;
    // The offered rating in gold (given as RGB, turned into the framebuffer's order).
    uint32_t gold = UIPaletteExchangeRedBlue(current ? 0xA08000u : 0xFFCF00u);
    uint32_t rgb = shown == (int32_t)entry.rating ? (text & 0xFFFFFF) : gold;
    int32_t starTop = top + (kPatchBrowserRowHeight - kPatchBrowserStarHeight) / 2;
    for (int32_t k = 0; k < (int32_t)kPatchBrowserRatingLimit; k++) {
        // Stars below shown are opaque and the others fainter: for 3, indices 0 to 2 get 0xFF and
        // later ones 0x60. A row that shows 0 draws them all at 0x80.
        uint32_t alpha = k < shown ? 0xFFu : shown == 0 ? 0x80u : 0x60u;
        // The image call takes no clip rectangle, so stars are drawn whole or not at all.
        if (starTop >= list.top && starTop + kPatchBrowserStarHeight <= list.bottom)
            UIDrawStyleImageTinted(fb, UIStyleImageGet(kStyleSmallStar),
                                   right - kColumnRating + kPatchBrowserStarStep * k, starTop, rgb | alpha << 24);
    }

    DrawWide(ui, entry.date, right - kColumnDate, top, kWidthDate, kPatchBrowserRowHeight, text, kTextAlignLeft,
             kTextMedium, &list);
    DrawWide(ui, entry.folder, right - kColumnFolder, top, kWidthFolder, kPatchBrowserRowHeight, text, kTextAlignLeft,
             kTextMedium, &list);
    DrawWide(ui, entry.author ? entry.author : U"", right - kColumnAuthor, top, kWidthAuthor, kPatchBrowserRowHeight,
             text, kTextAlignLeft, kTextMedium, &list);

    const char32_t* name = entry.name ? entry.name : U"";
    int32_t prefix = PatchNamePrefixLength(name);
    int32_t nameX = g.listX + kNameInset;
    // The prefix is never drawn as part of the name. With prefixes shown it goes into a tag, and
    // names start after the tag's place even in rows without one, so that they line up. With
    // prefixes hidden, names start at the plain inset.
    if (!PatchBrowserGlobals.hidePrefixes) {
        if (prefix) {
            UIRectangle tag = UIRectangleIntersection({nameX, nameX + kTagWidth, top + 3, top + 3 + kTagHeight}, list);
            if (tag.top == top + 3 && tag.bottom == top + 3 + kTagHeight)
                UIFillRoundedRectangleLogical(&ui->framebuffer, nameX, top + 3, kTagWidth, kTagHeight,
                                              text | 0xFF000000u, kTagRadius);
            char32_t letters[3] = {name[0], name[1], 0};
            DrawWide(ui, letters, nameX, top, kTagWidth, kPatchBrowserRowHeight, opposite, kTextAlignCentre, kTextSmall,
                     &list);
        }
        nameX = g.listX + kNameAfterTag;
    }
    DrawWide(ui, name + prefix, nameX, top, right - kColumnAuthor - nameX, kPatchBrowserRowHeight, text, kTextAlignLeft,
             kTextMedium, &list);
}

static void PaintList(UIState* ui, MyPlugin* instance, UIElement* e) {
    PatchBrowserState* view = instance->browser;
    if (!view) return;
    PopupScrollInfo info = {};
    // Called for its effect on view->scroll, not for info: the rows below need an offset that is
    // already clamped.
    PatchBrowserScrollQuery(e, instance, kPopupScrollQuery, &info);
    BrowserGeometry g = Geometry();
    bool hovered = UIIsElementHovered(ui, e);
    ui->textClipElement = e;
    for (uint64_t row = 0; row < view->count; row++) {
        int64_t top = (int64_t)g.listY + (int64_t)kPatchBrowserRowHeight * (int64_t)row - view->scroll;
        if (top + kPatchBrowserRowHeight <= g.listY) continue;
        if (top >= g.listY + g.listH) break;
        PaintRow(ui, instance, view, row, (int32_t)top, g, hovered);
    }
    ui->textClipElement = nullptr;
    if (!hovered) view->highlightedRow = -1;
}

// The row under a design point, or -1 beyond the last.
static int64_t RowAt(const PatchBrowserState* view, int32_t y) {
    // Undoes the layout of PaintList. With rows 20 high, a scroll of 30 and a point 15 below the
    // list's top, 45 / 20 gives row 2.
    int64_t row = ((int64_t)y - kPatchBrowserListTop + view->scroll) / kPatchBrowserRowHeight;
    return row >= 0 && (uint64_t)row < view->count ? row : -1;
}

static void LoadEntry(MyPlugin* instance, const PatchListEntry* entry) {
    if (entry->path)
        PatchLoadUserFile(instance, entry->path);
    else
        PatchLoadFactory(instance, entry->factoryIndex);
}

uint64_t PatchBrowserListMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                 void* data) {
    PatchBrowserState* view = instance ? instance->browser : nullptr;
    const UIPointerData* pointer = (const UIPointerData*)data;
    if (!view) return 0;
    int32_t right = Geometry().right;
    switch (message) {
        case kUIMessagePaint: PaintList(ui, instance, e); return 0;
        case kUIMessageLeftPress: {
            int64_t row = pointer ? RowAt(view, pointer->y) : -1;
            if (row < 0) return 0;
            // The entry is copied: loading or rating may rebuild the view.
            PatchListEntry entry = view->entries[row];
            if (InStars(pointer->x, right))
                PatchBrowserSetRating(instance, &view->entries[row], (uint32_t)StarsAt(pointer->x, right));
            else
                LoadEntry(instance, &entry);
            return 0;
        }
        case kUIMessageRightPress: {
            int64_t row = pointer ? RowAt(view, pointer->y) : -1;
            if (row < 0) return 0;
            PatchListEntry entry = view->entries[row];
            LoadEntry(instance, &entry);
            // The menu is built from contextEntry, so it is set before the menu shows. It holds a
            // copy because the view's array may be replaced while the menu is in use.
            PatchBrowserGlobals.contextEntry = entry;
            MenuShowFromBuilder(instance, nullptr, PatchBrowserEntryMenu);
            return 0;
        }
        case kUIMessageWheel:
            // A wheel value of 120 moves the list 40 units towards its top. The offset may leave
            // its range here; the scroll query in the next paint brings it back.
            if (pointer) view->scroll -= pointer->wheel / 3;
            return 0;
        case kUIMessageHover: {
            int64_t row = pointer ? RowAt(view, pointer->y) : -1;
            if (row < 0) return 0;
            view->highlightedRow = (int32_t)row;
            view->hoverRating = InStars(pointer->x, right) ? StarsAt(pointer->x, right) : 0;
            return 0;
        }
        default: return 0;
    }
}

uint64_t PatchBrowserPathLineMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                     void*) {
    if (message != kUIMessagePaint) return 0;
    UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, 0xFF000000);
    const PatchBrowserState* view = instance ? instance->browser : nullptr;
    // A rebuild can shorten the view while highlightedRow keeps its old number, so it is checked
    // against the count as well as for -1.
    if (!view || view->highlightedRow < 0 || (uint64_t)view->highlightedRow >= view->count) return 0;
    const PatchListEntry& entry = view->entries[view->highlightedRow];
    UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
    if (entry.path) {
        DrawWide(ui, entry.path, e->x + 6, e->y, e->w, e->h, UIPaletteColour(PAL_TXT_LIST_ITEM), kTextAlignLeft,
                 kTextSmall, &clip);
    } else if (const FactoryFileRow* row = FactoryFileRowGet(entry.factoryIndex)) {
        TextDraw(&ui->framebuffer, row->path, e->x + 6, e->y, e->w, e->h, UIPaletteColour(PAL_TXT_LIST_ITEM),
                 kTextAlignLeft, kTextSmall, &clip);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Entry menu, buttons, the page

void PatchBrowserEntryMenu(MenuContext* menu) {
    // This is the global copy and not a row of a view, so it stays in place when a new rating
    // makes the views sort again.
    PatchListEntry* entry = &PatchBrowserGlobals.contextEntry;
    if (EditorMenuAddItem(menu, U"Open containing folder", entry->path ? 0u : (uint32_t)kMenuDisabled) && entry->path) {
        char32_t* folder = WCharStringDuplicate(entry->path);
        if (folder) {
            char32_t* slash = nullptr;
            // Finds the last slash, where "/p/Bank/x.synthpatch" is cut to "/p/Bank". The search
            // starts at the second character, so a leading slash doesn't count: cutting there
            // would leave an empty text.
            for (char32_t* c = folder + 1; *c; c++)
                if (*c == U'/') slash = c;
            if (slash) *slash = 0;
            PlatformOpenURL(folder);
            free(folder);
        }
    }
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    static const char32_t* const titles[] = {U"Unrated",      U"Rate 1 stars", U"Rate 2 stars",
                                             U"Rate 3 stars", U"Rate 4 stars", U"Rate 5 stars"};
    // The rating is also the index into titles, so the table needs a text for each value from 0 to
    // the limit.
    for (uint32_t rating = 0; rating <= kPatchBrowserRatingLimit; rating++)
        if (EditorMenuAddItem(menu, titles[rating], entry->rating == rating ? (uint32_t)kMenuChecked : 0u))
            PatchBrowserSetRating(menu->instance, entry, rating);
}

void PatchBrowserRescan(MenuContext* context) { PatchDatabaseRebuild(context->instance); }

// flag is one of the shared hide settings. The button names what the next click does, so a flag
// that has just been set gives the Show text, as in PatchBrowserPanelBuild. Without a button the
// flag still flips and the views are rebuilt.
static void Toggle(MenuContext* context, uint8_t* flag, const char32_t* showText, const char32_t* hideText) {
    *flag = !*flag;
    PopupButton* button = context->element ? (PopupButton*)context->element->context0 : nullptr;
    if (button) UIWideStringReplace(0, &button->text, *flag ? showText : hideText);
    PatchBrowserRebuildAll();
}

void PatchBrowserToggleDuplicates(MenuContext* context) {
    Toggle(context, &PatchBrowserGlobals.hideDuplicates, U"Show Duplicates", U"Hide Duplicates");
}

void PatchBrowserTogglePrefixes(MenuContext* context) {
    Toggle(context, &PatchBrowserGlobals.hidePrefixes, U"Show Prefixes", U"Hide Prefixes");
}

static UIElement* PageElement(UIState* ui, UIElementHandler handler, int32_t x, int32_t y, int32_t w, int32_t h) {
    UIElement* e = ui->pageList ? UIElementCreate(ui->pageList, handler) : nullptr;
    if (e) {
        e->x = x, e->y = y, e->w = w, e->h = h;
    }
    return e;
}

void PatchBrowserPanelBuild(UIState* ui) {
    BrowserGeometry g = Geometry();
    const PatchBrowserSettings& settings = PatchBrowserGlobals;
    UIElement* list = PageElement(ui, PatchBrowserListMessage, g.listX, g.listY, g.listW, g.listH);
    PageElement(ui, PatchBrowserHeaderMessage, 0, kPatchBrowserHeaderTop, g.listW, kPatchBrowserHeaderHeight);
    PageElement(ui, PatchBrowserPathLineMessage, 0, g.height - kPatchBrowserPathLineHeight, g.width,
                kPatchBrowserPathLineHeight);
    PopupScrollbarCreate(ui, g.listW, g.listY, kPatchBrowserScrollbarWidth, g.listH, PatchBrowserScrollQuery, list);
    // Three buttons, 120 wide, with 6 units between them and before the page's right edge: 378 -
    // 120 - 252 = 6.
    PopupButtonCreate(ui, g.width - 378, 6, 120, 21, U"Rescan Files", PatchBrowserRescan, 0, kPopupButtonCentred);
    PopupButtonCreate(ui, g.width - 252, 6, 120, 21, settings.hideDuplicates ? U"Show Duplicates" : U"Hide Duplicates",
                      PatchBrowserToggleDuplicates, 0, kPopupButtonCentred);
    PopupButtonCreate(ui, g.width - 126, 6, 120, 21, settings.hidePrefixes ? U"Show Prefixes" : U"Hide Prefixes",
                      PatchBrowserTogglePrefixes, 0, kPopupButtonCentred);
    // Last: it takes only the clicks that hit nothing else.
    PageElement(ui, PopupCloseButtonMessage, -2500, -2500, 5000, 5000);
}

void PatchBrowserPanelPaint(MyPlugin*, SynthState*, UIState* ui) {
    // The main page shows dimly behind the table.
    UIFramebuffer* fb = &ui->framebuffer;
    BrowserGeometry g = Geometry();
    uint32_t width = (uint32_t)UIScaleToPixels(g.width), height = (uint32_t)UIScaleToPixels(g.height);
    // The loop below writes with no other bounds check, so the scaled page size is cut to the
    // framebuffer.
    if (width > fb->width) width = fb->width;
    if (height > fb->height) height = fb->height;
    // The pixels are written directly and not through a drawing call, so the changed area is
    // marked here.
    UIDamageMark(fb, 0, 0, width, height);
    for (uint32_t y = 0; y < height && fb->pixels; y++) {
        uint32_t* row = fb->pixels + (size_t)y * fb->width;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = row[x];
            // Scales the channels by 31/256, about 12 percent: 255 becomes 7905 / 256 = 30. This
            // works in place on what was painted before, so a second pass over the same pixels
            // would darken them again, from 30 to 3.
            uint32_t r = ((p >> 16) & 0xFF) * 31 / 256, gr = ((p >> 8) & 0xFF) * 31 / 256, b = (p & 0xFF) * 31 / 256;
            row[x] = 0xFF000000u | r << 16 | gr << 8 | b;
        }
    }
}
