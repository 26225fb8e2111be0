// Headless dialogs, prompts, panels and menus, answered from the script.
//
// Menus and the modal question answer at once. Prompts, panels and the
// callback question are sheets: the request is written to the transcript
// and its script entry taken at once, the answer waits for the next pump.
#include <cstdlib>
#include <cstring>

#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/Settings.h"
#include "platform/PlatformBackend.h"
#include "platform/headless/HeadlessState.h"
#include "ui/toolkit/UIInput.h"

// Queues an answer for HeadlessPump to run. Callers build deliver with [=], so the request text is
// copied into it, while instance and user stay bare pointers that must remain valid until the
// sheet is delivered or dropped.
static void AddSheet(MyPlugin* instance, std::function<void()> deliver) {
    Headless().sheets.push_back(HeadlessSheet{instance, std::move(deliver)});
}

// Discards the waiting sheets of one instance without running them, so their callbacks are not
// called. The sheets of other instances keep their order.
void HeadlessDropSheets(MyPlugin* instance) {
    auto& sheets = Headless().sheets;
    for (size_t i = 0; i < sheets.size();) {
        // After an erase i stays put, because the next sheet has moved into its place: with two
        // matching sheets at 0 and 1, both are erased at i = 0. Advancing would skip the second.
        if (sheets[i].instance == instance)
            sheets.erase(sheets.begin() + (long)i);
        else
            i++;
    }
}

// ---------------------------------------------------------------------------
// Alerts and questions

void DialogShowError(MyPlugin* instance, const char* message) {
    std::string text = message ? message : "";
    // The suffix is only a label. Both forms are settled here at once, and no sheet is queued for
    // either.
    std::string request = "DialogShowError " + HeadlessQuote(text) + (instance ? " (sheet)" : " (modal)");
    HeadlessRecord(request);
    HeadlessEntry entry;
    if (!HeadlessTake({HeadlessKind::Error}, request, &entry)) return;
    // An error entry without a text accepts any message; one with a text must match it exactly.
    // The entry is already used up here, so a mismatch costs one failure and the script moves on.
    if (!entry.texts.empty() && entry.texts[0] != text)
        HeadlessFail(request + " (the script expects the text " + HeadlessQuote(entry.texts[0]) + ")");
}

// Takes the script's next entry for a question that needs its answer now. DialogShowQuestion and
// the worker questions in HeadlessPump share it.
static bool AnswerQuestion(const std::string& request) {
    HeadlessEntry entry;
    // Without a matching entry the answer is no, and HeadlessTake has already recorded the
    // failure.
    bool yes = HeadlessTake({HeadlessKind::Question}, request, &entry) && entry.yes;
    HeadlessRecord(yes ? "  answered yes" : "  answered no");
    return yes;
}

bool DialogShowQuestion(MyPlugin*, const char32_t* message) {
    std::string request = "DialogShowQuestion " + HeadlessQuoteWide(message);
    HeadlessRecord(request);
    return AnswerQuestion(request);
}

void DialogShowQuestionWithCallback(MyPlugin* instance, const char32_t* message, PlatformQuestionCallback callback,
                                    void* user) {
    std::string request = "DialogShowQuestionWithCallback " + HeadlessQuoteWide(message);
    HeadlessRecord(request);
    HeadlessEntry entry;
    // The answer is fixed when the question is asked, so script entries follow the order of
    // requests, not of deliveries. A missing entry still queues a sheet that answers no, so the
    // callback is not left waiting.
    bool yes = HeadlessTake({HeadlessKind::Question}, request, &entry) && entry.yes;
    AddSheet(instance, [=] {
        HeadlessRecord("sheet " + request + (yes ? ": answered yes" : ": answered no"));
        if (callback) callback(instance, yes, user);
    });
}

// ---------------------------------------------------------------------------
// Prompt and panels

void DialogShowTextPrompt(MyPlugin* instance, const char* message, const char* initialText,
                          PlatformTextCallback callback, void* user, uint64_t) {
    std::string request = "DialogShowTextPrompt " + HeadlessQuote(message ? message : "") + " " +
                          HeadlessQuote(initialText ? initialText : "");
    HeadlessRecord(request);
    HeadlessEntry entry;
    // Unlike the callback question, a prompt without a matching entry queues nothing, and its
    // callback is not called.
    if (!HeadlessTake({HeadlessKind::Prompt, HeadlessKind::PromptCancel}, request, &entry)) return;
    if (entry.kind == HeadlessKind::PromptCancel) {
        // A cancelled prompt only leaves a transcript line; neither the callback nor
        // HeadlessAfterAnswer runs.
        AddSheet(instance, [=] { HeadlessRecord("sheet " + request + ": cancelled"); });
        return;
    }
    // The text is there because HeadlessExpect accepts a prompt line only with exactly one. It may
    // be empty.
    std::string text = entry.texts[0];
    AddSheet(instance, [=] {
        HeadlessRecord("sheet " + request + ": answered " + HeadlessQuote(text));
        if (callback) {
            // The context lives only for this call and the text only as long as the sheet, so the
            // callback must copy what it wants to keep.
            MenuContext context = PlatformMenuContext(instance, nullptr, 0, user);
            callback(&context, text.c_str());
        }
        HeadlessAfterAnswer(instance);
    });
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// The comparison is case-sensitive: "A.FXP" does not end with ".fxp".
static bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Brings both spellings of an extension to one form: "fxp" and ".fxp" give ".fxp", null and ""
// give "". An empty result means no restriction to the caller.
static std::string Extension(const char* extension) {
    if (!extension || !*extension) return "";
    return extension[0] == '.' ? extension : std::string(".") + extension;
}

// Checks the scripted path against the panel's types at once, but opens the file only when the
// sheet is delivered. The file therefore has to exist, or be writable, at the pump rather than at
// the request.
void DialogBrowseFile2(MyPlugin* instance, const char* extension, const char* extension2, const char*, uint32_t flags,
                       PlatformFileCallback callback, void* user) {
    bool open = flags & kPlatformBrowseOpen;
    std::string first = Extension(extension), second = Extension(extension2);
    std::string request = std::string("DialogBrowseFile2 ") + (open ? "open " : "save ") + HeadlessQuote(first);
    if (!second.empty()) request.append(" ").append(HeadlessQuote(second));
    if (flags & kPlatformBrowseInPatchFolder) {
        // The string read from the settings belongs to this function and is freed below. When it
        // is null the request simply names no folder.
        char32_t* folder = SettingsReadString(U"UserPatches", 0);
        if (folder) {
            request.append(" in ").append(HeadlessQuoteWide(folder));
            if (!open && instance) request.append(" name ").append(HeadlessQuote(UIGetCurrentPatchName(instance)));
            free(folder);
        }
    }
    HeadlessRecord(request);
    HeadlessEntry entry;
    if (!HeadlessTake({HeadlessKind::File, HeadlessKind::FileCancel, HeadlessKind::FileRemote}, request, &entry))
        return;
    // As with prompts, cancelling does not reach the callback, so callers cannot count on being
    // told.
    if (entry.kind == HeadlessKind::FileCancel) {
        AddSheet(instance, [=] { HeadlessRecord("sheet " + request + ": cancelled"); });
        return;
    }
    if (entry.kind == HeadlessKind::FileRemote) {
        AddSheet(instance, [=] {
            HeadlessRecord("sheet " + request + ": answered a location that is not a local file");
            // This error takes its own script entry, and only when the sheet runs. A file-remote
            // line therefore needs an error line after it, behind the entries of any requests made
            // before the pump.
            DialogShowError(instance, kPlatformFileNotLocalText);
        });
        return;
    }
    std::string path = entry.texts[0];
    // Either extension will do, and an empty first one accepts every path, whatever the second is.
    bool typed = first.empty() || EndsWith(path, first) || (!second.empty() && EndsWith(path, second));
    if (!typed) {
        // A save panel completes the name with its type; an open panel
        // offers only files of its types.
        if (open) {
            // A scripted path of the wrong type is a failure of the script, but the panel still
            // ends as a cancelled one at the next pump.
            HeadlessFail(request + " answered with " + HeadlessQuote(path) + ", which the panel does not offer");
            AddSheet(instance, [=] { HeadlessRecord("sheet " + request + ": cancelled"); });
            return;
        }
        // With first ".fxp", a save answered "/tmp/lead" becomes "/tmp/lead.fxp". The second
        // extension is accepted when typed but not added.
        path += first;
    }
    AddSheet(instance, [=] {
        HeadlessRecord("sheet " + request + ": answered " + HeadlessQuote(path));
        std::u32string wide = HeadlessWiden(path);
        // A save panel keeps an existing file whole: the saver replaces it
        // atomically, so a failed save never leaves it cut short.
        int descriptor = open ? FileOpenRead(wide.c_str()) : FileOpenForSaving(wide.c_str());
        // The callback is called even when opening failed, so it must check for a negative
        // descriptor. An open descriptor passes to it and is not closed here; without a callback
        // it is closed at once.
        if (callback)
            callback(instance, user, descriptor, wide.c_str());
        else if (descriptor >= 0)
            FileClose(descriptor);
        HeadlessAfterAnswer(instance);
    });
}

// Follows the file panel's pattern, but hands over only the path: nothing is opened or checked,
// and the folder need not exist.
void DialogBrowseFolder(MyPlugin* instance, PlatformFolderCallback callback, void* user) {
    std::string request = "DialogBrowseFolder";
    HeadlessRecord(request);
    HeadlessEntry entry;
    if (!HeadlessTake({HeadlessKind::Folder, HeadlessKind::FolderCancel, HeadlessKind::FolderRemote}, request, &entry))
        return;
    if (entry.kind == HeadlessKind::FolderCancel) {
        AddSheet(instance, [=] { HeadlessRecord("sheet " + request + ": cancelled"); });
        return;
    }
    if (entry.kind == HeadlessKind::FolderRemote) {
        AddSheet(instance, [=] {
            HeadlessRecord("sheet " + request + ": answered a location that is not a local folder");
            // Takes an error entry from the script at delivery, as the file panel's remote answer
            // does.
            DialogShowError(instance, kPlatformFolderNotLocalText);
        });
        return;
    }
    std::string path = entry.texts[0];
    AddSheet(instance, [=] {
        HeadlessRecord("sheet " + request + ": answered " + HeadlessQuote(path));
        std::u32string wide = HeadlessWiden(path);
        if (callback) {
            MenuContext context = PlatformMenuContext(instance, nullptr, 0, user);
            callback(&context, wide.c_str());
        }
        HeadlessAfterAnswer(instance);
    });
}

// ---------------------------------------------------------------------------
// Menus

namespace {

// One open menu: its items and the data word of the submenu it is (0 for
// the top menu). Submenus are filled by the builder when first opened and
// freed with the show.
struct MenuLevel {
    MenuItem* items;
    uint64_t count;
    uint64_t data;
    bool built; // items belong to the show (a filled submenu)
};

struct MenuChoice {
    const MenuItem* item = nullptr;
    // Index within its own menu, with separators counted: in Cut, separator, Paste, the item Paste
    // is at 2.
    uint64_t position = 0;
    uint64_t data = 0; // the data word of the menu that holds the item
    std::string text;
};

} // namespace

// PlatformMenuItemText returns a string the caller must free, so it is copied and released here. A
// null one reads as empty.
static std::string ItemText(const MenuItem& item) {
    char* text = PlatformMenuItemText(&item);
    std::string result = text ? text : "";
    free(text);
    return result;
}

// Lists a menu for the transcript and for failures, for example: "Cut", -, "Mono"*, "Paste"
// (disabled), "Bank" >. The star marks a checked item and > one with a submenu.
static std::string DescribeItems(const MenuItem* items, uint64_t count) {
    std::string text;
    for (uint64_t i = 0; i < count; i++) {
        if (i) text += ", ";
        const MenuItem& item = items[i];
        if (item.separator) {
            text += "-";
            continue;
        }
        text += HeadlessQuote(ItemText(item));
        if (item.checked) text += "*";
        if (item.disabled) text += " (disabled)";
        if (item.hasSubmenu) text += " >";
    }
    return text;
}

// Walks the title path of a script entry through the menu; false (with a
// failure) when the path does not name a choosable item.
static bool MenuWalk(MyPlugin* instance, const std::string& request, const std::vector<std::string>& path,
                     MenuItem* items, uint64_t count, std::vector<MenuLevel>* levels, MenuChoice* choice) {
    // level is a shallow copy of the menu being searched. The path {"Bank", "Lead"} finds Bank
    // here, builds its submenu, then looks for Lead there.
    MenuLevel level = {items, count, 0, false};
    for (size_t step = 0; step < path.size(); step++) {
        const MenuItem* found = nullptr;
        uint64_t position = 0;
        // The first item with the title wins, so a later duplicate in the same menu cannot be
        // chosen by the script.
        for (uint64_t i = 0; i < level.count && !found; i++) {
            const MenuItem& item = level.items[i];
            if (!item.separator && ItemText(item) == path[step]) {
                found = &item;
                position = i;
            }
        }
        if (!found) {
            HeadlessFail(request + ": no item " + HeadlessQuote(path[step]) + " in " +
                         DescribeItems(level.items, level.count));
            return false;
        }
        if (found->disabled) {
            HeadlessFail(request + ": the item " + HeadlessQuote(path[step]) + " is disabled");
            return false;
        }
        bool last = step + 1 == path.size();
        if (last) {
            if (found->hasSubmenu) {
                HeadlessFail(request + ": the item " + HeadlessQuote(path[step]) + " opens a submenu");
                return false;
            }
            *choice = MenuChoice{found, position, level.data, path[step]};
            return true;
        }
        if (!found->hasSubmenu) {
            HeadlessFail(request + ": the item " + HeadlessQuote(path[step]) + " has no submenu");
            return false;
        }
        // Starts empty, so without a builder the submenu has no items and the next step fails with
        // "no item".
        MenuLevel sub = {nullptr, 0, found->submenuData, true};
        if (PlatformMenuHooksTable.submenuBuild)
            PlatformMenuHooksTable.submenuBuild(PlatformMenuHooksTable.user, instance, found->submenuData, &sub.items,
                                                &sub.count);
        HeadlessRecord("  opened " + HeadlessQuote(path[step]) + ": " + DescribeItems(sub.items, sub.count));
        // Recorded before the walk goes on, so the caller can free this submenu even if a later
        // step fails.
        levels->push_back(sub);
        level = sub;
    }
    // Reached only with an empty path; HeadlessExpect refuses a menu line without a title.
    return false;
}

// Frees title strings and arrays of the opened submenus, so the builder must allocate the arrays
// with malloc. The top menu is not in levels; its array stays with the caller.
static void FreeLevels(std::vector<MenuLevel>* levels) {
    for (MenuLevel& level : *levels) {
        PlatformMenuItemsFreeOwnedTitles(level.items, level.count);
        free(level.items);
    }
    levels->clear();
}

// Shows a menu from the script; true with choice when an item was chosen.
static bool MenuRun(MyPlugin* instance, UIElement* element, const char* function, MenuItem* items, uint64_t count,
                    std::vector<MenuLevel>* levels, MenuChoice* choice) {
    int32_t x, y, w, h;
    UIGetElementRectPixels(instance, element, &x, &y, &w, &h);
    // The menu is reported at the element's lower left corner: y 40 and h 20 give 60.
    std::string request = std::string(function) + " at " + std::to_string(x) + "," + std::to_string(y + h) + ": " +
                          DescribeItems(items, count);
    HeadlessRecord(request);
    HeadlessEntry entry;
    if (!HeadlessTake({HeadlessKind::Menu, HeadlessKind::MenuCancel}, request, &entry)) return false;
    if (entry.kind == HeadlessKind::MenuCancel) {
        HeadlessRecord("  cancelled");
        return false;
    }
    return MenuWalk(instance, request, entry.texts, items, count, levels, choice);
}

void PlatformMenuShow2(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                       PlatformMenuCallback callback, void* user, bool useTags, bool) {
    std::vector<MenuLevel> levels;
    MenuChoice choice;
    if (MenuRun(instance, element, "PlatformMenuShow2", items, count, &levels, &choice)) {
        // Callers choose what identifies an item: its tag, or its position within its own menu.
        // Positions repeat between submenus, so tags are what tells their items apart.
        uint64_t chosen = useTags ? choice.item->tag : choice.position;
        HeadlessRecord("  chose " + HeadlessQuote(choice.text) + " (" + std::to_string(chosen) + ")");
        if (callback) {
            MenuContext context = PlatformMenuContext(instance, element, (uint32_t)chosen, user);
            callback(&context);
        }
        HeadlessAfterAnswer(instance);
    }
    // Must come after the callback, since choice.item points into these arrays. It also runs when
    // nothing was chosen, as do the top titles' release below.
    FreeLevels(&levels);
    PlatformMenuItemsFreeOwnedTitles(items, count);
}

void ShowPatchMenuWithData(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                           PlatformPatchMenuCallback callback, uint64_t defaultData) {
    std::vector<MenuLevel> levels;
    MenuChoice choice;
    if (MenuRun(instance, element, "ShowPatchMenuWithData", items, count, &levels, &choice)) {
        uint64_t tag = choice.item->tag;
        // Items of the top menu carry data 0 and get defaultData; items of a submenu get its
        // submenuData, unless that is 0 too.
        uint64_t data = choice.data ? choice.data : defaultData;
        HeadlessRecord("  chose " + HeadlessQuote(choice.text) + " (" + std::to_string(tag) + ", data " +
                       std::to_string(data) + ")");
        if (callback) {
            std::u32string title = HeadlessWiden(choice.text);
            // The data word travels in the context's user pointer, so the callback has to read it
            // back as an integer.
            MenuContext context = PlatformMenuContext(instance, element, (uint32_t)tag, (void*)(uintptr_t)data);
            callback(&context, title.c_str());
        }
        HeadlessAfterAnswer(instance);
    }
    FreeLevels(&levels);
    PlatformMenuItemsFreeOwnedTitles(items, count);
}

// ---------------------------------------------------------------------------
// The pump

uint64_t HeadlessPump() {
    HeadlessState& state = Headless();
    // Counts worker questions and sheets alike; 0 means that nothing was waiting.
    uint64_t answered = 0;
    // Questions from workers first: their threads are blocked. They are
    // shown whether or not the instance's editor is open.
    while (PlatformQuestionRequest* question = PlatformQuestionNext()) {
        std::string request = "question from a worker thread " + HeadlessQuote(question->message);
        HeadlessRecord(request);
        // The script entry is taken here, not when the worker posted the question, so its place in
        // the script depends on when the pump runs.
        PlatformQuestionAnswered(question, AnswerQuestion(request));
        answered++;
    }
    // Sheets raised while answering wait for the next pump.
    std::vector<HeadlessSheet> sheets;
    // Delivering can call AddSheet, which would invalidate the loop's iterators if it ran over
    // state.sheets itself.
    sheets.swap(state.sheets);
    for (HeadlessSheet& sheet : sheets) {
        sheet.deliver();
        answered++;
    }
    return answered;
}

// ---------------------------------------------------------------------------
// The question queue's backend: the pump is the main loop

bool PlatformBackendQuestionsAvailable() { return true; }

// Nothing to wake: a posted question stays queued until HeadlessPump next asks for it.
void PlatformBackendQuestionsWake() {}

// Only notes the cancellation; no script entry is used up for a dismissed question.
void PlatformBackendQuestionDismiss(PlatformQuestionRequest* request) {
    HeadlessRecord("question from a worker thread " + HeadlessQuote(request->message) + ": cancelled");
}

// The main thread is the one that last called HeadlessReset, once that has run.
bool PlatformBackendIsMainThread() { return std::this_thread::get_id() == Headless().mainThread; }
