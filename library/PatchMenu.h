// The patch menu and the folder lister: the header bar's patch name button
// shows the patch commands, the factory patches by category, the user's
// patch folders and files, and the recent-patch history. This module builds
// that menu as MenuItem records for the platform's pop-up menu, builds each
// submenu when the platform opens it, and carries out the chosen item.
//
// Menu data words: 1-15 a factory category (its position in
// FactoryCategoryNames, from 1), 16 the recent patches, anything else the
// address of a folder pattern ("<folder>/*") kept in PatchMenuStringList.
// Item titles point to table strings and to that list, or are owned by the
// item (file and folder names), which the menu code frees.
//
// The commands that live above the library (the editor commands, the
// platform's file panels and URL opening) are reached through
// PatchMenuHooksTable, which the editor fills when it starts.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

struct MyPlugin;

// Submenu data of the recent patches; 1-15 name the factory categories.
constexpr uint64_t kPatchMenuRecentData = 16;
// Every 32nd item of a folder's folders and files starts a new column.
constexpr uint64_t kPatchMenuColumnLength = 32;
// A factory category of this many items or more is split into columns.
constexpr uint64_t kPatchMenuFactoryColumnsFrom = 33;
constexpr uint64_t kPatchMenuRecentTitleLimit = 127; // characters of a stored name in a title

// Tags of the patch menu's items (shared with the editor commands).
enum PatchMenuTag : uint64_t {
    kPatchMenuTagItem = 0, // a patch, a folder item or a recent patch
    kPatchMenuTagSave = 1,
    kPatchMenuTagShowFolder = 3,
    kPatchMenuTagImportBank = 4,
    kPatchMenuTagInitialise = 5,
    kPatchMenuTagExportBank = 6,
    kPatchMenuTagBrowser = 14,
};

// The process-wide list of strings menu items point to: emptied before each
// top-level patch menu and by every patch step, freed with the last instance.
struct PatchMenuStrings {
    char32_t** strings;
    uint64_t count;
    uint64_t capacity;
};
extern PatchMenuStrings PatchMenuStringList;

// A copy of text kept in the list; null when memory runs out.
const char32_t* PatchMenuKeepString(const char32_t* text);
// pattern without its last character, then name, then "/*"; kept in the list.
const char32_t* PatchMenuMakeFolderPattern(const char32_t* pattern, const char32_t* name);
void PatchMenuStringListClear(void);

// A growable list of new wide strings (the caller frees it with FileListFree).
struct FileList {
    char32_t** items;
    uint64_t count;
    uint64_t capacity;
};
void FileListFree(FileList* list);

// Lists one folder (pattern: the folder followed by "/*"): its sub-folders
// into folders and the regular files whose name is longer than extension and
// ends with it (case-sensitive) into files, skipping every name that begins
// with '.'. With fullPaths each entry is the folder, '/', the name (files
// keep the extension), else the bare name (files without the extension).
// Both lists are sorted in natural order. Null lists are skipped.
void FileListFolder(const char32_t* pattern, const char* extension, FileList* folders, FileList* files, bool fullPaths);

// The items of the top-level menu (topLevel, data = the "UserPatches" folder
// pattern) or of one submenu. unused is 0. The array is malloc'd; the caller
// frees it and the items' ownedTitles.
struct PatchMenuItems {
    MenuItem* items;
    uint64_t count;
    uint64_t capacity;
};
PatchMenuItems PatchMenuBuild(MyPlugin* instance, bool topLevel, uint64_t data, uint64_t unused);
// PatchMenuBuild for a submenu, in the shape of the platform's submenu filler.
MenuItem* PatchMenuBuildSubMenu(MyPlugin* instance, uint64_t topLevel, uint64_t data, uint64_t unused, uint64_t* count);

// The callback of the patch menu: context carries the instance, the chosen
// tag and the data word of the chosen item's menu.
void PatchMenuCommand(MenuContext* context, const char32_t* title);
// Loads a factory patch (data 1-15), restores a recent snapshot (16) or
// loads a user patch (a folder pattern) chosen by its item's title.
void PatchMenuOpenItem(MyPlugin* instance, uint64_t data, const char32_t* title);
// Loads the user patch file at path (opened read-only, counted; errors
// shown) and then, whether or not that succeeded, names the patch after the
// file: the menu, the patch step and the browser all load user files so.
void PatchLoadUserFile(MyPlugin* instance, const char32_t* path);
// The path text of currentPatchRef when it is a factory reference {u32
// '+', pointer to the row's path}; null for none or a user file's path.
const char* PatchReferenceFactoryPath(const void* reference);
// The save panel of editor command 1: in "UserPatches" with the patch's
// name; the saver renames the patch after the file when setName is set.
void PatchSaveDialog(MyPlugin* instance, bool setName);

// What the patch menu asks of the layers above the library: a hook table of
// the shape every seam has (engine/PluginHooks.h). Null entries are skipped
// (editorCommand then handles nothing).
struct PatchMenuHooks {
    void* user; // handed to every entry

    // EditorCommand: 1 when number is an editor command (and it ran), else 0.
    int32_t (*editorCommand)(void* user, MyPlugin* instance, int32_t number);
    // PlatformOpenURL.
    void (*openURL)(void* user, const char32_t* url);
    // DialogBrowseFile2.
    void (*browseFile)(void* user, MyPlugin* instance, const char* extension, const char* extension2,
                       const char* description, uint32_t flags, PlatformFileCallback callback, void* callbackUser);
};
extern PatchMenuHooks PatchMenuHooksTable;
