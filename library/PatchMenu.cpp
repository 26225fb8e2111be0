// Map: the string list - the folder lister - building the menus - carrying
// out a choice.
#include "library/PatchMenu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/Bank.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/Patch.h"
#include "library/PatchHistory.h"
#include "library/WideString.h"

// Owns the texts that menu items merely point to, such as folder patterns and recent titles.
// Clearing it invalidates the menus built from them.
PatchMenuStrings PatchMenuStringList;
PatchMenuHooks PatchMenuHooksTable;

static const char kPatchFileExtension[] = ".synthpatch";
static const char kFactoryPathPrefix[] = "patches/";

// Grows an array of records to the larger of count + 1 and twice its
// capacity; false when memory runs out (the array stays as it was).
template <typename T>
static bool ArrayMakeRoom(T** items, uint64_t count, uint64_t* capacity) {
    // Starting from nothing, a list that fills one by one gets capacities 1, 2, 4, 8; the count +
    // 1 term matters only for the first steps, where doubling is not enough.
    if (count < *capacity) return true;
    uint64_t grown = *capacity * 2 > count + 1 ? *capacity * 2 : count + 1;
    T* moved = (T*)realloc(*items, grown * sizeof(T));
    if (!moved) return false;
    *items = moved;
    *capacity = grown;
    return true;
}

// ---------------------------------------------------------------------------
// The string list

static const char32_t* KeepOwned(char32_t* text) {
    // Takes ownership of text whatever happens: on failure it is freed and null returned, and a
    // null text passes straight through, so callers can nest an allocation in the call.
    PatchMenuStrings& list = PatchMenuStringList;
    if (!text || !ArrayMakeRoom(&list.strings, list.count, &list.capacity)) {
        free(text);
        return nullptr;
    }
    list.strings[list.count++] = text;
    return text;
}

const char32_t* PatchMenuKeepString(const char32_t* text) { return KeepOwned(WCharStringDuplicate(text)); }

const char32_t* PatchMenuMakeFolderPattern(const char32_t* pattern, const char32_t* name) {
    size_t keep = WCharStringLength(pattern);
    keep = keep ? keep - 1 : 0;
    size_t nameLength = WCharStringLength(name);
    char32_t* made = (char32_t*)malloc((keep + nameLength + 3) * sizeof(char32_t));
    if (!made) return nullptr;
    memcpy(made, pattern, keep * sizeof(char32_t));
    memcpy(made + keep, name, nameLength * sizeof(char32_t));
    made[keep + nameLength] = U'/';
    made[keep + nameLength + 1] = U'*';
    made[keep + nameLength + 2] = 0;
    return KeepOwned(made);
}

void PatchMenuStringListClear(void) {
    PatchMenuStrings& list = PatchMenuStringList;
    for (uint64_t i = 0; i < list.count; i++) free(list.strings[i]);
    free(list.strings);
    // Resetting the count and capacity with the pointer lets the next KeepOwned start a fresh
    // array.
    list = PatchMenuStrings{};
}

// ---------------------------------------------------------------------------
// The folder lister

void FileListFree(FileList* list) {
    for (uint64_t i = 0; i < list->count; i++) free(list->items[i]);
    free(list->items);
    *list = FileList{};
}

static void FileListAdd(FileList* list, char32_t* text) {
    // Owns text from here on, as KeepOwned does; when memory runs out the name is freed and simply
    // missing from the list.
    if (!text || !ArrayMakeRoom(&list->items, list->count, &list->capacity)) {
        free(text);
        return;
    }
    list->items[list->count++] = text;
}

// a followed by b's first length units.
static char32_t* Joined(const std::u32string& a, const char32_t* b, size_t length) {
    char32_t* text = (char32_t*)malloc((a.size() + length + 1) * sizeof(char32_t));
    if (!text) return nullptr;
    memcpy(text, a.data(), a.size() * sizeof(char32_t));
    memcpy(text + a.size(), b, length * sizeof(char32_t));
    text[a.size() + length] = 0;
    return text;
}

static bool EndsWithBytes(const char32_t* name, size_t length, const char* suffix, size_t suffixLength) {
    // A name that is nothing but the extension is refused too, so a title with its extension
    // removed is never empty.
    if (length <= suffixLength) return false;
    for (size_t i = 0; i < suffixLength; i++)
        if (name[length - suffixLength + i] != WCharFromByte(suffix[i])) return false;
    return true;
}

void FileListFolder(const char32_t* pattern, const char* extension, FileList* folders, FileList* files,
                    bool fullPaths) {
    size_t patternLength = WCharStringLength(pattern);
    std::u32string prefix(pattern, patternLength >= 2 ? patternLength - 2 : 0);
    prefix += U'/';
    size_t extensionLength = extension ? strlen(extension) : 0;
    FileDirectoryIterator iterator;
    FileDirectoryOpen(&iterator, pattern);
    char32_t* name;
    bool isFolder, isFile;
    while (FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) {
        // Passes over hidden entries, and with them "." and "..", which would make a folder list
        // itself or its parent.
        if (name[0] == U'.') continue;
        size_t length = WCharStringLength(name);
        if (isFolder && folders) {
            FileListAdd(folders, fullPaths ? Joined(prefix, name, length) : WCharStringDuplicate(name));
        } else if (isFile && files && EndsWithBytes(name, length, extension, extensionLength)) {
            // Full paths keep the extension, while short names lose it: "Lead.synthpatch" is
            // listed as "Lead", and PatchMenuOpenItem adds the extension again when it is chosen.
            FileListAdd(files, fullPaths ? Joined(prefix, name, length)
                                         : Joined(std::u32string(), name, length - extensionLength));
        }
    }
    FileDirectoryClose(&iterator);
    // Each list is sorted on its own, as the directory gives no useful order; a list the caller
    // did not ask for is null and skipped.
    for (FileList* list : {folders, files})
        if (list && list->count > 1) qsort(list->items, list->count, sizeof(char32_t*), CompareWideStringPointers);
}

// ---------------------------------------------------------------------------
// Building the menus

static MenuItem* ItemAdd(PatchMenuItems* menu, const char32_t* title, uint64_t tag) {
    // The returned pointer goes into a growing array, so it holds only until the next item is
    // added, when realloc may move the records.
    if (!ArrayMakeRoom(&menu->items, menu->count, &menu->capacity)) return nullptr;
    MenuItem* item = &menu->items[menu->count++];
    // Flags, submenu data and owned title start at zero, so callers set only what differs. The
    // title is borrowed and has to outlive the menu.
    memset(item, 0, sizeof *item);
    item->title = title;
    item->tag = tag;
    return item;
}

// Never two in a row (a factory list without rows adds none between).
static void SeparatorAdd(PatchMenuItems* menu) {
    if (menu->count && menu->items[menu->count - 1].separator) return;
    if (MenuItem* item = ItemAdd(menu, nullptr, 0)) item->separator = 1;
}

// An item that owns its title (a name from the lister); the title is freed
// when no item takes it.
static MenuItem* OwnedItemAdd(PatchMenuItems* menu, char32_t* title) {
    MenuItem* item = ItemAdd(menu, nullptr, kPatchMenuTagItem);
    if (item)
        item->ownedTitle = title;
    else
        free(title);
    return item;
}

// The factory category prefix "patches/<category>/".
static std::string CategoryPrefix(uint64_t category) {
    // Categories count from 1, so 0 would read before the name table; callers keep to 1 up to
    // kFactoryCategoryCount. The cast narrows each character, which suits ASCII names only.
    std::string prefix = kFactoryPathPrefix;
    for (const char32_t* c = FactoryCategoryNames[category - 1]; *c; c++) prefix += (char)*c;
    return prefix + '/';
}

static bool RowInCategory(const FactoryFileRow* row, const std::string& prefix) {
    // The slash ending the prefix makes the whole folder name count: "patches/Pad/" does not match
    // a path in "patches/Pads/".
    return row && row->path && strncmp(row->path, prefix.c_str(), prefix.size()) == 0;
}

static bool CategoryHasRows(uint64_t category) {
    std::string prefix = CategoryPrefix(category);
    for (uint64_t row = 0; row < FactoryFileCount(); row++)
        if (RowInCategory(FactoryFileRowGet(row), prefix)) return true;
    return false;
}

// Of columns 28-33 the length that leaves the largest last column (28
// against 32 first, 32 winning a tie; later lengths win only by more).
static uint64_t FactoryColumnLength(uint64_t count) {
    // The remainder is the height of the last column. For 90 names, 28 leaves 6 and 32 leaves 26,
    // so 32 leads; 31 then leaves 28 and wins, giving columns of 31, 31 and 28. An exact fit
    // counts as remainder 0 and so ranks lowest.
    uint64_t length = count % 28 > count % 32 ? 28 : 32;
    for (uint64_t c = 29; c <= 33; c++)
        if (count % c > count % length) length = c;
    return length;
}

static void FactoryCategoryBuild(PatchMenuItems* menu, uint64_t category) {
    std::string prefix = CategoryPrefix(category);
    uint64_t rows = FactoryFileCount();
    // Room for at least one pointer, because malloc may answer a zero size with null, which would
    // look like a failure. The array is temporary; the display names in it belong to the factory
    // table.
    const char32_t** names = (const char32_t**)malloc((rows ? rows : 1) * sizeof(char32_t*));
    if (!names) return;
    uint64_t count = 0;
    for (uint64_t row = 0; row < rows; row++) {
        const FactoryFileRow* file = FactoryFileRowGet(row);
        if (RowInCategory(file, prefix) && file->displayName) names[count++] = file->displayName;
    }
    if (count > 1) qsort(names, count, sizeof(char32_t*), CompareWideStringPointers);
    // Zero stands for a list short enough for a single column and also keeps the modulo below from
    // dividing by zero.
    uint64_t column = count >= kPatchMenuFactoryColumnsFrom ? FactoryColumnLength(count) : 0;
    for (uint64_t i = 0; i < count; i++) {
        MenuItem* item = ItemAdd(menu, names[i], kPatchMenuTagItem);
        // A break goes in front of the first item of each later column: with a length of 31, at
        // indexes 31 and 62.
        if (item && column && i > 0 && i % column == 0) item->columnBreak = 1;
    }
    free(names);
}

static void RecentBuild(PatchMenuItems* menu, MyPlugin* instance) {
    for (int i = 0; i < kPatchHistoryLength; i++) {
        const ByteBuffer& entry = instance->history.entries[i];
        if (!entry.data) break;
        char head[16];
        // The number is more than decoration: PatchMenuOpenItem reads it back from the title to
        // find the history entry.
        int headLength = snprintf(head, sizeof head, "%d ", i + 1);
        // The snapshot begins with the name and its zero; the bound keeps the search inside the
        // buffer. Shortening the name affects the title alone, as the choice goes by number.
        size_t nameLength = strnlen((const char*)entry.data, entry.length);
        if (nameLength > kPatchMenuRecentTitleLimit) nameLength = kPatchMenuRecentTitleLimit;
        std::string title(head, (size_t)headLength);
        title.append((const char*)entry.data, nameLength);
        char32_t* wide = WCharStringFromCString(title.data(), (int64_t)title.size());
        ItemAdd(menu, KeepOwned(wide), kPatchMenuTagItem);
    }
}

// A folder's sub-folders (submenus) and patch files, each group breaking
// into a new column every 32 items.
static void FolderBuild(PatchMenuItems* menu, const char32_t* pattern, const char32_t* emptyText, bool withExport) {
    FileList folders = {}, files = {};
    // A null pattern leaves both lists empty, which ends in the disabled placeholder item below.
    if (pattern) FileListFolder(pattern, kPatchFileExtension, &folders, &files, false);
    for (uint64_t i = 0; i < folders.count; i++) {
        // Built before the item, because OwnedItemAdd takes the name and frees it when no item can
        // be made.
        const char32_t* sub = PatchMenuMakeFolderPattern(pattern, folders.items[i]);
        MenuItem* item = OwnedItemAdd(menu, folders.items[i]);
        // The menu item owns the name now, or it is already freed; clearing the slot stops
        // FileListFree from freeing it again.
        folders.items[i] = nullptr;
        if (!item) continue;
        item->hasSubmenu = 1;
        // The address of the pattern serves as the submenu's data, so the string list must not be
        // cleared while this submenu can still be opened.
        item->submenuData = (uint64_t)(uintptr_t)sub;
        item->columnBreak = i > 0 && i % kPatchMenuColumnLength == 0;
        // Without its pattern the folder cannot be listed: shown, not opened.
        item->disabled = sub == nullptr;
    }
    for (uint64_t i = 0; i < files.count; i++) {
        MenuItem* item = OwnedItemAdd(menu, files.items[i]);
        files.items[i] = nullptr;
        if (item) item->columnBreak = i > 0 && i % kPatchMenuColumnLength == 0;
    }
    if (folders.count == 0 && files.count == 0) {
        // Disabled, since the text is a notice and choosing it would otherwise be taken for a
        // patch of that name.
        if (MenuItem* item = ItemAdd(menu, emptyText, kPatchMenuTagItem)) item->disabled = 1;
    } else if (withExport) {
        // Reached only when the folder holds something; sub-folders alone are enough.
        SeparatorAdd(menu);
        ItemAdd(menu, U"Export as bank...", kPatchMenuTagExportBank);
    }
    FileListFree(&folders);
    FileListFree(&files);
}

// At the top level data is the address of the user folder's pattern. In a submenu it is a category
// number, kPatchMenuRecentData or a pattern address, told apart by value in that order, so the
// small numbers must be tested before anything is used as a pointer.
PatchMenuItems PatchMenuBuild(MyPlugin* instance, bool topLevel, uint64_t data, uint64_t) {
    PatchMenuItems menu = {};
    if (topLevel) {
        ItemAdd(&menu, U"Save patch...", kPatchMenuTagSave);
        ItemAdd(&menu, U"Initialise patch", kPatchMenuTagInitialise);
        if (MenuItem* recent = ItemAdd(&menu, U"Recent patches", kPatchMenuTagItem)) {
            recent->hasSubmenu = 1;
            recent->submenuData = kPatchMenuRecentData;
        }
        ItemAdd(&menu, U"Show patches folder", kPatchMenuTagShowFolder);
        ItemAdd(&menu, U"Open patch browser", kPatchMenuTagBrowser);
        ItemAdd(&menu, U"Import bank...", kPatchMenuTagImportBank);
        SeparatorAdd(&menu);
        for (uint64_t category = 1; category <= kFactoryCategoryCount; category++) {
            // Empty categories get no item, but the others keep their own number as data, so the
            // menu position must not be used as the category.
            if (!CategoryHasRows(category)) continue;
            MenuItem* item = ItemAdd(&menu, FactoryCategoryNames[category - 1], kPatchMenuTagItem);
            if (!item) continue;
            item->hasSubmenu = 1;
            item->submenuData = category;
        }
        SeparatorAdd(&menu);
        FolderBuild(&menu, (const char32_t*)(uintptr_t)data, U"(no user patches)", false);
    } else if (data >= 1 && data <= kFactoryCategoryCount) {
        FactoryCategoryBuild(&menu, data);
    } else if (data == kPatchMenuRecentData) {
        RecentBuild(&menu, instance);
    } else {
        FolderBuild(&menu, (const char32_t*)(uintptr_t)data, U"(no patches in folder)", true);
    }
    return menu;
}

MenuItem* PatchMenuBuildSubMenu(MyPlugin* instance, uint64_t, uint64_t data, uint64_t, uint64_t* count) {
    // Hands the item array over to the caller; nothing here keeps or frees it. It is null with a
    // count of 0 when no item could be added.
    PatchMenuItems menu = PatchMenuBuild(instance, false, data, 0);
    *count = menu.count;
    return menu.items;
}

// ---------------------------------------------------------------------------
// Carrying out a choice

// The folder of the last bank panel's menu, kept apart from the string list:
// the panel answers later, after a patch step may have emptied that list.
static char32_t* bankFolder;

static void BankChosen(MyPlugin* instance, void* user, int fd, const char32_t* path) {
    // The user value is a flag and no address: 1 for an export, 0 for an import.
    bool exporting = ((uintptr_t)user & 1) != 0;
    // Without a folder there is nothing to export, and BankJobStart would take the null for an
    // import, so the opened file is closed here instead.
    if (exporting && !bankFolder) {
        if (fd >= 0) FileClose(fd);
        return;
    }
    BankJobStart(instance, exporting ? bankFolder : nullptr, fd, path);
}

static void BankPanel(MyPlugin* instance, const char32_t* pattern, bool exporting) {
    const PatchMenuHooks& hooks = PatchMenuHooksTable;
    if (!hooks.browseFile) return;
    free(bankFolder);
    bankFolder = WCharStringDuplicate(pattern ? pattern : U"");
    size_t length = bankFolder ? WCharStringLength(bankFolder) : 0;
    if (length >= 2) bankFolder[length - 2] = 0; // the folder without "/*"
    hooks.browseFile(hooks.user, instance, ".synthbank", nullptr, "Bank files",
                     exporting ? 0u : (uint32_t)kPlatformBrowseOpen, BankChosen, (void*)(uintptr_t)(exporting ? 1 : 0));
}

static void SaveChosen(MyPlugin* instance, void* user, int fd, const char32_t* path) {
    // The setName flag travelled through the panel as a null or non-null user value, so there is
    // no memory to release if no answer comes.
    PatchSaveCallback(instance, user != nullptr, fd, path);
}

void PatchSaveDialog(MyPlugin* instance, bool setName) {
    const PatchMenuHooks& hooks = PatchMenuHooksTable;
    if (hooks.browseFile)
        hooks.browseFile(hooks.user, instance, kPatchFileExtension, nullptr, "Patch files",
                         kPlatformBrowseInPatchFolder, SaveChosen, (void*)(uintptr_t)(setName ? 1 : 0));
}

void PatchMenuCommand(MenuContext* context, const char32_t* title) {
    MyPlugin* instance = context->instance;
    if (!instance) return;
    const PatchMenuHooks& hooks = PatchMenuHooksTable;
    uint32_t tag = context->chosen;
    // The editor gets the first say, and a true result ends the command. Save, initialise and
    // browser have no case below, so they do nothing unless this hook takes them.
    if (hooks.editorCommand && hooks.editorCommand(hooks.user, instance, (int32_t)tag)) return;
    const char32_t* pattern = (const char32_t*)context->data;
    switch (tag) {
        // For an item the data may be a category number, so it is passed on as an integer and the
        // pattern pointer made from it must not be read here.
        case kPatchMenuTagItem: PatchMenuOpenItem(instance, (uint64_t)(uintptr_t)context->data, title); return;
        case kPatchMenuTagShowFolder: {
            if (!pattern || !hooks.openURL) return;
            char32_t* folder = WCharStringDuplicate(pattern);
            size_t length = folder ? WCharStringLength(folder) : 0;
            if (length) {
                folder[length - 1] = 0;
                hooks.openURL(hooks.user, folder);
            }
            free(folder);
            return;
        }
        case kPatchMenuTagImportBank: BankPanel(instance, pattern, false); return;
        case kPatchMenuTagExportBank: BankPanel(instance, pattern, true); return;
        default: return;
    }
}

void PatchLoadUserFile(MyPlugin* instance, const char32_t* path) {
    PatchLoadFromFile(instance, FileOpenRead(path), path, true);
    char name[kPatchNameBytes];
    // Runs after the load, so the name taken from the path replaces any name the load has set.
    PatchNameFromPath(path, name);
    GlobalParameterMutexLock();
    memcpy(instance->patch.name, name, sizeof name);
    GlobalParameterMutexUnlock();
}

const char* PatchReferenceFactoryPath(const void* reference) {
    if (!reference) return nullptr;
    uint32_t marker;
    // The pointer follows the four-byte marker without padding and may be misaligned for a direct
    // read, hence memcpy for both fields. The path returned is borrowed from whoever owns it.
    memcpy(&marker, reference, sizeof marker);
    if (marker != kPatchCurrentRefFactory) return nullptr;
    const char* path;
    memcpy(&path, (const uint8_t*)reference + 4, sizeof path);
    return path;
}

// Undoes the encoding of PatchMenuBuild: the same data values, in the same order of tests, decide
// how the title becomes a patch. Data of 0 does nothing.
void PatchMenuOpenItem(MyPlugin* instance, uint64_t data, const char32_t* title) {
    if (!title) return;
    if (data >= 1 && data <= kFactoryCategoryCount) {
        char* name = WCharStringNarrow(title);
        if (!name) return;
        // The title was the row's display name, so a row loads only if its path is exactly the
        // category prefix, that name and the extension.
        std::string path = CategoryPrefix(data) + name + kPatchFileExtension;
        free(name);
        for (uint64_t row = 0; row < FactoryFileCount(); row++) {
            const FactoryFileRow* file = FactoryFileRowGet(row);
            if (file && file->path && path == file->path) PatchLoadFactory(instance, row);
        }
    } else if (data == kPatchMenuRecentData) {
        // One unit more than the loop can fill, so the text stays terminated. atoi stops at the
        // space: "3 Lead" gives 3 and restores index 2. A title without a number gives -1, which
        // PatchHistoryRestore ignores.
        char head[17] = {};
        for (int i = 0; i < 16 && title[i]; i++) head[i] = (char)title[i];
        PatchHistoryRestore(instance, atoi(head) - 1);
    } else if (data) {
        const char32_t* pattern = (const char32_t*)(uintptr_t)data;
        size_t keep = WCharStringLength(pattern);
        std::u32string path(pattern, keep ? keep - 1 : 0);
        path += title;
        for (const char* c = kPatchFileExtension; *c; c++) path += WCharFromByte(*c);
        PatchLoadUserFile(instance, path.c_str());
    }
}
