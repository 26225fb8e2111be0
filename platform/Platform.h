// The platform seam: every native service the rest of the system asks for,
// declared once as plain C functions. Two backends implement all of it and a
// program links exactly one of them (a build choice, never a run-time one):
//   platform/headless/  tests, tools and CI: answers come from a script and
//                       every call is written to a transcript;
//   platform/gtk/       the real window, menus, dialogs and choosers.
// The backend-neutral pieces (the view factory's instance check, the menu
// context) live in platform/PlatformCommon.cpp and serve both.
//
// Map:
//   types           MenuItem, MenuContext, callback shapes
//   editor view     per-instance view with its framebuffer and refresh timer
//   view factory    the instance behind an Audio Unit, checked
//   dialogs         error, questions, text prompt, file and folder panels
//   menus           pop-up menus with lazily filled submenus
//   pointer, URLs   cursor shape, pointer warps, focus rings, URL opening
//
// Threads: everything belongs to the main thread except
// DialogShowQuestionFromWorkerThread, which a worker thread calls and which
// blocks that thread until the main thread has the answer.
//
// Answers: menus and the modal question return when the user has chosen.
// Prompts, panels and the callback question are sheets: the call returns at
// once and the callback runs later on the main thread (or never, on Cancel).
// After every menu choice, prompt answer and panel answer the backend tells
// the window adapter that the pointer is at pixel (-1, -1) (UIMouseMoved) and
// redisplays the view.
//
// Texts: the message of DialogShowError and of DialogShowTextPrompt, the
// prompt's initial and answered text and the extensions of DialogBrowseFile2
// are UTF-8 bytes; every other text is a wide string whose units hold UTF-8
// bytes one per unit, so paths survive the round trip unchanged.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;
struct AUInstance;
struct AUPluginInterface;

// ---------------------------------------------------------------------------
// Types

// One entry of a menu's item array.
struct MenuItem {
    const char32_t* title; // shown when not null; borrowed, never freed by the menu code
    char32_t* ownedTitle;  // shown when title is null; malloc'd, freed by the menu show
    uint8_t hasSubmenu;    // a submenu filled from submenuData when first opened
    uint8_t separator;     // a separator line; the other fields are ignored
    uint8_t columnBreak;   // starts a new column where the platform has columns
    uint8_t disabled;
    uint8_t checked;
    uint64_t submenuData; // handed to the submenu builder
    uint64_t tag;         // handed back when the show asked for tags, else the position is
};

// What a menu, prompt or folder callback receives. Build pass of an editor
// menu: chosen is 0xFFFFFFFF and data points at the growing item array.
// Dispatch pass (everything the platform calls back): chosen is the chosen
// tag or position and data is the caller's word.
struct MenuContext {
    MyPlugin* instance;
    UIElement* element; // the element the menu belongs to, or null
    uint32_t chosen;
    UIState* ui;
    SynthState* synth;
    void* data;
};

constexpr uint32_t kMenuContextBuildPass = 0xFFFFFFFFu;

typedef void (*PlatformMenuCallback)(MenuContext* context);
typedef void (*PlatformPatchMenuCallback)(MenuContext* context, const char32_t* chosenTitle);
typedef void (*PlatformTextCallback)(MenuContext* context, const char* text);
typedef void (*PlatformFolderCallback)(MenuContext* context, const char32_t* path);
// The callback owns descriptor: negative when the chosen file could not be
// opened, otherwise a counted descriptor it closes with FileClose.
typedef void (*PlatformFileCallback)(MyPlugin* instance, void* user, int descriptor, const char32_t* path);
typedef void (*PlatformQuestionCallback)(MyPlugin* instance, bool yes, void* user);

// Fills a submenu's items for its data word (the patch-folder lister).
// *items is malloc'd by the builder and freed by the menu code with the
// items' ownedTitles. Main thread.
typedef void (*PlatformSubmenuBuildFunction)(void* user, MyPlugin* instance, uint64_t data, MenuItem** items,
                                             uint64_t* count);

struct PlatformMenuHooks {
    PlatformSubmenuBuildFunction submenuBuild; // null: submenus stay empty
    void* user;
};

// Installed by whoever can list submenus (the patch menu), before the first
// menu opens. Main thread.
extern PlatformMenuHooks PlatformMenuHooksTable;

// Cursor shapes of PlatformCursorSet.
enum PlatformCursor : int32_t {
    kPlatformCursorArrow = 0,
    kPlatformCursorCrosshair = 1,
    kPlatformCursorPointingHand = 2,
    kPlatformCursorArrowAlternate = 3,
};

// Flags of DialogBrowseFile2.
enum : uint32_t {
    kPlatformBrowseOpen = 1,          // an open panel; else a save panel
    kPlatformBrowseInPatchFolder = 2, // start in "UserPatches"; a save panel proposes the patch's name
};

// ---------------------------------------------------------------------------
// Editor view. A view belongs to one instance; its record sits in the
// instance's platform slot (MyPlugin::platform). The framebuffer is
// window size × backing scale pixels and is handed to the UI with
// UISetFramebuffer. The refresh timer runs while the view is visible and
// calls UITimerTick every "UIRefresh" milliseconds.

// Creates the record, the view (backing scale 1) and its framebuffer, and
// resolves the user folders. Called by the editor's open.
void PlatformGraphicsInitialiseInstance(MyPlugin* instance);
// Stops the timer, frees the framebuffer and the record, clears the slot.
void PlatformGraphicsDestroyInstance(MyPlugin* instance);
// Shows or hides the view; the timer runs exactly while it is shown.
void PlatformGraphicsSetInstanceVisible(MyPlugin* instance, bool visible);
// The window size or skin changed: a new framebuffer, a full repaint.
void ScaleAndSkinChanged(MyPlugin* instance);
// "UIRefresh" changed: a running timer restarts with the new interval.
void RefreshChanged(MyPlugin* instance);
// Closes the window that holds the view.
void ClosePluginWindow(MyPlugin* instance);
// Moves the view into parent (a native container), or out of any with null.
void SetPluginWindowParent(MyPlugin* instance, void* parent);
// The native view, or null without one.
void* PlatformGetEditorHandle(MyPlugin* instance);
// The largest UI scale in percent the platform offers.
int32_t PlatformCalculateMaximumScale(MyPlugin* instance);

// ---------------------------------------------------------------------------
// View factory. A host asks for the editor of an Audio Unit; the instance is
// read from the unit's private property -101 and accepted only when the
// answer is exactly 8 bytes and names an instance of this process. Null
// otherwise. Main thread.
MyPlugin* PlatformInstanceFromAudioUnit(const AUPluginInterface* host, AUInstance* unit);
// The unit's private property that answers its instance block's address.
constexpr int32_t kPlatformInstanceProperty = -101;
// The factory itself: the checked instance, the editor opened on it (through
// the toolkit's editor-open hook), and its native view; null on any failure.
void* PlatformViewForAudioUnit(const AUPluginInterface* host, AUInstance* unit);

// ---------------------------------------------------------------------------
// Dialogs

// An alert with one "OK" button: a sheet on the instance's editor, or
// application-modal without an instance.
void DialogShowError(MyPlugin* instance, const char* message);
// Application-modal "Yes" / "No"; true for Yes.
bool DialogShowQuestion(MyPlugin* instance, const char32_t* message);
// DialogShowQuestion asked on behalf of a worker thread: the question is
// posted (PlatformQuestionPost) and the calling thread waits until it is
// answered or cancelled (No). No at once when nothing can show questions.
bool DialogShowQuestionFromWorkerThread(MyPlugin* instance, const char32_t* message);

// Questions from worker threads. Each lives in a request record on the main
// thread's queue, never in a view: the main thread shows them one at a time,
// application-modal, whether or not the instance's editor is open, and calls
// answer(user, yes) exactly once on the main thread (or, for a cancel, on the
// cancelling thread).
typedef void (*PlatformAnswerFunction)(void* user, bool yes);
// Any thread; never waits for the main thread. Copies message. False, and
// answer is never called, when this program cannot show questions (no
// display).
bool PlatformQuestionPost(MyPlugin* instance, const char32_t* message, PlatformAnswerFunction answer, void* user);
// Teardown (main thread): every request of instance, queued or on screen, is
// answered No now and its alert closed. Null instance: every request.
void PlatformQuestionsCancel(MyPlugin* instance);
// A "Yes" / "No" sheet; callback(instance, yes, user) when it is answered.
void DialogShowQuestionWithCallback(MyPlugin* instance, const char32_t* message, PlatformQuestionCallback callback,
                                    void* user);
// A one-line text field with "OK" and "Cancel" as a sheet. OK calls
// callback(context {instance, no element, 0, ui, synth, user}, text); Cancel
// calls nothing. The last word is not used.
void DialogShowTextPrompt(MyPlugin* instance, const char* message, const char* initialText,
                          PlatformTextCallback callback, void* user, uint64_t unused);
// An open panel (flag kPlatformBrowseOpen) or a save panel for files with
// extension (with or without its leading '.') or extension2 (may be null).
// On OK the chosen file is opened, counted (read-only for open; for save
// created with mode 0644 when missing and left whole when it exists, since
// the saver writes a temporary file and renames it over the old one) and
// callback(instance, user, descriptor, path) runs. description is not used
// here.
void DialogBrowseFile2(MyPlugin* instance, const char* extension, const char* extension2, const char* description,
                       uint32_t flags, PlatformFileCallback callback, void* user);
// A folder chooser as a sheet; OK calls callback(context, path).
void DialogBrowseFolder(MyPlugin* instance, PlatformFolderCallback callback, void* user);

// Texts of the panels' refusals.
extern const char* const kPlatformFileNotLocalText;   // "This file could not be accessed. ..."
extern const char* const kPlatformFolderNotLocalText; // "This folder could not be accessed. ..."

// ---------------------------------------------------------------------------
// Menus. The menu opens at the element's bottom-left corner (at the pointer
// without an element) and the call returns when it closes. A choice calls
// callback(context {instance, element, tag or position, ui, synth, user}).
// Every item's ownedTitle is freed in every case; titles never are.

void PlatformMenuShow2(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                       PlatformMenuCallback callback, void* user, bool useTags, bool unused);
// The patch menu: tags are used, submenus are filled through
// PlatformMenuHooksTable when first opened (once each), and the context's data
// word is the submenu's data of the chosen item's menu, or defaultData when
// that is 0 or the item lies in the top menu.
void ShowPatchMenuWithData(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                           PlatformPatchMenuCallback callback, uint64_t defaultData);

// The text a menu shows for an item: title, else ownedTitle, else empty;
// "(invalid)" when its bytes are not valid UTF-8. A new malloc'd UTF-8 string.
char* PlatformMenuItemText(const MenuItem* item);
// Frees every ownedTitle of the array (and clears it).
void PlatformMenuItemsFreeOwnedTitles(MenuItem* items, uint64_t count);
// The dispatch-pass context of every callback: ui and synth from the instance.
MenuContext PlatformMenuContext(MyPlugin* instance, UIElement* element, uint32_t chosen, void* data);

// ---------------------------------------------------------------------------
// Pointer, focus rings and URLs

// Shapes 0-3 (PlatformCursor); other values change nothing.
void PlatformCursorSet(MyPlugin* instance, int32_t shape);
// Asks to move the pointer by (dx, dy) points; the platforms here leave it.
void PlatformMoveMouseRelative(MyPlugin* instance, int32_t dx, int32_t dy);
void WarpCursor(uint64_t word);
bool PlatformIsFocusRingVisible(MyPlugin* instance);
// A text starting with '/' is opened in the file manager when it names an
// existing folder; an http: or https: URL is opened in the browser; any
// other text is refused. The opener gets an argument vector, never a shell.
void PlatformOpenURL(const char32_t* url);

// What PlatformOpenURL may open, shared by the backends: a "/..." text only
// when it names an existing folder (as a file:// address), any other text
// only when it is an http: or https: address. *address (malloc'd UTF-8,
// null when refused) is what the opener is given.
enum PlatformOpenKind : int32_t { kPlatformOpenRefused, kPlatformOpenFolder, kPlatformOpenWeb };
PlatformOpenKind PlatformOpenTarget(const char32_t* url, char** address);
// Starts the desktop's opener ("xdg-open", found on PATH) with the address
// as its one argument, in an argument vector, and reaps it in the
// background. False when it could not be started.
bool PlatformOpenerLaunch(const char* address);

// Installs the seam's dialogs as the content library's (library/
// LibraryDialog.h) and the bank job page. Defined by every backend; the
// product's wiring calls it when the program links one. Main thread, before
// the first instance.
void PlatformLibraryDialogsInstall();

// Closes the instance's editor the way its host would when the view leaves
// its window: the editor's close when one is installed, the toolkit's
// UIClose otherwise. Main thread.
void PlatformEditorClose(MyPlugin* instance);
