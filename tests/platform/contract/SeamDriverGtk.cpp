// The GTK backend's user: an Xvfb server of its own (stopped by its process
// id) and a timer on the main loop that answers whatever is on screen (a
// menu, a sheet, a modal alert, a worker's question, a file or folder panel)
// with the next answer, the way a hand on the mouse would.
#include <deque>
#include <functional>
#include <thread>

#include "../gtk/GtkLeakSuppressions.h"
#include "SeamDriver.h"
#include "ServerProcess.h"
#include "platform/gtk/GtkState.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

namespace {

// Plays the user by matching queued answers to whatever interaction is open. SeamDriverAnswer
// splits a line into words and queues them; the timer callback Play offers the front answer to the
// open menu, panel or dialogs and drops it only once something took it. SeamDriverSettle runs the
// main loop until the queue is empty, and mismatches gather in problems until
// SeamDriverTakeProblems takes them. SeamDriverStart has to come first, because it starts both the
// server and the timer. Sheets and panels are found only for the editor that SeamDriverShowEditor
// recorded in shown.
XvfbServer* server = nullptr;
// No entry is empty, because SeamDriverAnswer refuses a line without words; the players rely on
// that when they read answer[0].
std::deque<std::vector<std::string>> answers;
std::vector<std::string> problems;
GtkWidget* window = nullptr;
MyPlugin* shown = nullptr;
guint player = 0;

// An answer's words: bare, or double-quoted with \" and \\ inside.
std::vector<std::string> Words(const std::string& line) {
    // For example, menu "Warm \"Pad\"" becomes the two words menu and Warm "Pad". A pair of quotes
    // with nothing between them still gives an empty word, while a line of spaces gives no words.
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            i++;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            for (i++; i < line.size() && line[i] != '"'; i++) {
                if (line[i] == '\\' && i + 1 < line.size()) i++;
                word.push_back(line[i]);
            }
            // Steps over the closing quote. When the quote was never closed, i ends up past the
            // size and the outer loop stops.
            i++;
        } else {
            while (i < line.size() && line[i] != ' ') word.push_back(line[i++]);
        }
        words.push_back(word);
    }
    return words;
}

std::vector<GtkWidget*> Children(GtkWidget* container) {
    std::vector<GtkWidget*> children;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    // Only the list nodes are freed below; the widgets still belong to the container, so the
    // returned pointers last no longer than they do.
    for (GList* c = list; c; c = c->next) children.push_back(GTK_WIDGET(c->data));
    g_list_free(list);
    return children;
}

// Takes the first item whose label matches exactly. A separator is itself a kind of menu item in
// GTK, so it has to be ruled out separately.
GtkWidget* ItemTitled(GtkWidget* menu, const std::string& title) {
    for (GtkWidget* item : Children(menu))
        if (GTK_IS_MENU_ITEM(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item) &&
            title == gtk_menu_item_get_label(GTK_MENU_ITEM(item)))
            return item;
    return nullptr;
}

// False means only that no menu is up, which leaves the answer queued. A title that is not found
// is reported, but the answer still counts as used and the menu is closed.
bool PlayMenu(const std::vector<std::string>& answer) {
    GtkWidget* menu = GtkBackendState().menu;
    if (!menu) return false;
    GtkWidget* shell = menu;
    // With menu "Factory" "Pad", the first round selects Factory and moves shell to its submenu,
    // and the second activates Pad there. For menu-cancel the condition fails at once, so the menu
    // is just closed below.
    for (size_t i = 1; i < answer.size() && answer[0] == "menu"; i++) {
        GtkWidget* item = ItemTitled(shell, answer[i]);
        if (!item) {
            problems.push_back("the menu has no item \"" + answer[i] + "\"");
            break;
        }
        if (i + 1 < answer.size()) {
            // Opening the submenu is what fills it.
            gtk_menu_shell_select_item(GTK_MENU_SHELL(shell), item);
            shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
            if (!shell) break;
        } else {
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), item, TRUE);
        }
    }
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    return true;
}

// Every dialog on screen: the editor's sheets, modal alerts and prompts, the
// worker's question.
std::vector<GtkWidget*> Dialogs() {
    // The order matters when several dialogs are open: PlayDialog gives the answer to the first
    // that fits, so sheets come before modal dialogs and the worker's question comes last.
    std::vector<GtkWidget*> dialogs;
    if (PlatformRecord* record = shown ? GtkRecordOf(shown) : nullptr)
        dialogs.insert(dialogs.end(), record->sheets.begin(), record->sheets.end());
    GtkBackend& backend = GtkBackendState();
    dialogs.insert(dialogs.end(), backend.modal.begin(), backend.modal.end());
    if (backend.questionAlert) dialogs.push_back(backend.questionAlert);
    return dialogs;
}

GtkMessageType MessageType(GtkWidget* dialog) {
    // This default stays for a dialog that is not a message dialog, so such a dialog matches
    // neither a question nor an error answer.
    GtkMessageType type = GTK_MESSAGE_OTHER;
    if (GTK_IS_MESSAGE_DIALOG(dialog)) g_object_get(dialog, "message-type", &type, NULL);
    return type;
}

// Passes over dialogs of another kind and answers the first that fits. When none does, it returns
// false and the answer waits for a later tick.
bool PlayDialog(const std::vector<std::string>& answer) {
    const std::string& kind = answer[0];
    for (GtkWidget* dialog : Dialogs()) {
        // The entry stored under this key is what tells a text prompt from other dialogs; it is
        // null where none was stored.
        GtkEntry* entry = (GtkEntry*)g_object_get_data(G_OBJECT(dialog), "tessary-entry");
        if (kind.rfind("prompt", 0) == 0 && entry) {
            if (kind == "prompt-cancel") {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                return true;
            }
            // The text goes in before the response, so it is already in place when OK is handled.
            // A prompt answer without a second word submits an empty text.
            gtk_entry_set_text(entry, answer.size() > 1 ? answer[1].c_str() : "");
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return true;
        }
        if (kind == "question" && MessageType(dialog) == GTK_MESSAGE_QUESTION) {
            bool yes = answer.size() > 1 && answer[1] == "yes";
            gtk_dialog_response(GTK_DIALOG(dialog), yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
            return true;
        }
        if (kind == "error" && MessageType(dialog) == GTK_MESSAGE_ERROR) {
            gchar* text = nullptr;
            g_object_get(dialog, "text", &text, NULL);
            // An error answer without a text accepts any wording. A different wording is reported,
            // yet the alert is still dismissed, so the test does not hang on it.
            if (answer.size() > 1 && answer[1] != (text ? text : ""))
                problems.push_back(std::string("the error said \"") + (text ? text : "") + "\"");
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return true;
        }
    }
    return false;
}

// GTK's own chooser is not ours to drive: the answer goes in where the
// chooser's response hands over its path.
bool PlayPanel(const std::vector<std::string>& answer) {
    PlatformRecord* record = shown ? GtkRecordOf(shown) : nullptr;
    if (!record || record->panels.empty()) return false;
    GtkNativeDialog* panel = record->panels.front();
    const std::string& kind = answer[0];
    // A cancel sends no path. The two remote answers accept the panel but also pass an empty path,
    // as does an answer that names none.
    bool cancel = kind == "file-cancel" || kind == "folder-cancel";
    bool remote = kind == "file-remote" || kind == "folder-remote";
    GtkPanelAnswer(panel, cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT,
                   cancel || remote || answer.size() < 2 ? std::string() : answer[1]);
    return true;
}

// Something that waits for the user when no answer is left: after half a
// second it is closed as Escape would, and reported.
int idleTicks = 0;
void CloseUnexpected() {
    GtkBackend& backend = GtkBackendState();
    // Only menus, modal dialogs and the worker's question count as waiting; an open sheet or panel
    // is left alone.
    bool waiting = backend.menu || !backend.modal.empty() || backend.questionAlert;
    idleTicks = waiting ? idleTicks + 1 : 0;
    // Fifty ticks of the 10 ms timer make the half second.
    if (idleTicks < 50) return;
    idleTicks = 0;
    problems.push_back("an interaction nobody expected");
    if (backend.menu) gtk_menu_shell_cancel(GTK_MENU_SHELL(backend.menu));
    // Loops over a copy, because a response may take its dialog out of the backend's own list.
    std::vector<GtkWidget*> modal = backend.modal;
    for (GtkWidget* dialog : modal) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    if (backend.questionAlert) gtk_dialog_response(GTK_DIALOG(backend.questionAlert), GTK_RESPONSE_DELETE_EVENT);
}

gboolean Play(gpointer) {
    if (answers.empty()) {
        CloseUnexpected();
        return G_SOURCE_CONTINUE;
    }
    std::vector<std::string> answer = answers.front();
    const std::string& kind = answer[0];
    // The prefix test sends menu-cancel to PlayMenu along with menu, and likewise for the file and
    // folder variants. Prompts, questions and errors fall through to PlayDialog.
    bool played = kind.rfind("menu", 0) == 0                                   ? PlayMenu(answer)
                  : kind.rfind("file", 0) == 0 || kind.rfind("folder", 0) == 0 ? PlayPanel(answer)
                                                                               : PlayDialog(answer);
    // An answer nothing took stays at the front and is tried again on the next tick. That is what
    // lets a test give answers before the call that asks, and it keeps them in order.
    if (played) answers.pop_front();
    return G_SOURCE_CONTINUE;
}

// Tests done before each drain of the pending events and gives up after five seconds. The short
// sleep keeps the wait from spinning while the timer or another thread has nothing ready.
bool Pump(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        while (gtk_events_pending()) gtk_main_iteration();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

bool SeamDriverStart(std::string* why) {
    server = new XvfbServer;
    if (!server->Start()) {
        delete server;
        server = nullptr;
        *why = "Xvfb is not installed or did not start";
        return false;
    }
    // The environment has to be set before GTK is initialised, since GTK picks its display and
    // backend while it starts.
    setenv("DISPLAY", server->display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1); // no desktop settings service here
    if (!PlatformGtkInitialise(nullptr, nullptr)) {
        *why = "GTK could not open the X server";
        return false;
    }
    player = g_timeout_add(10, Play, nullptr);
    return true;
}

void SeamDriverStop() {
    // The timer goes before the server, so Play cannot run against a display that is gone. Both
    // steps accept a driver that never started.
    if (player) g_source_remove(player);
    player = 0;
    delete server;
    server = nullptr;
}

bool SeamDriverShowEditor(MyPlugin* instance) {
    if (!UIOpen(instance, "", 0)) return false;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    SetPluginWindowParent(instance, window);
    gtk_widget_show_all(window);
    // Set before the wait, so Play can already find this editor's sheets and panels while the loop
    // runs.
    shown = instance;
    return Pump([&] {
        GtkWidget* view = (GtkWidget*)PlatformGetEditorHandle(instance);
        return view && gtk_widget_get_mapped(view);
    });
}

void SeamDriverCloseEditor(MyPlugin* instance) {
    // The editor closes while its window still exists; destroying the window first would take the
    // view inside it along.
    PlatformEditorClose(instance);
    if (window) gtk_widget_destroy(window);
    window = nullptr;
    shown = nullptr;
    Pump([] { return true; });
}

bool SeamDriverDrop(MyPlugin* instance, int x, int y, const std::string& path) {
    // The desktop hands a drop over as a "file://" address with the path's
    // bytes percent-encoded; the view's drop handler takes it from there.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // The conversion gives null for a path that is not absolute, and the drop then counts as not
    // taken.
    bool dropped = uri && GtkDropURI(instance, x, y, uri);
    g_free(uri);
    return dropped;
}

void SeamDriverAnswer(const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.empty())
        problems.push_back("an empty answer");
    else
        answers.push_back(words);
}

bool SeamDriverSettle() {
    // One more turn of the loop after the last answer delivers what it set off.
    bool settled = Pump([] { return answers.empty(); });
    Pump([] { return true; });
    // On a timeout only the front answer is reported, but the whole queue is cleared, so leftovers
    // cannot answer the next test's interactions.
    if (!settled) {
        problems.push_back("nobody asked for the answer \"" + answers.front()[0] + "\"");
        answers.clear();
    }
    return settled;
}

std::vector<std::string> SeamDriverTakeProblems() {
    std::vector<std::string> taken;
    taken.swap(problems);
    return taken;
}
