// GTK alerts, questions, the text prompt, the file and folder choosers, the
// questions from worker threads and URL opening.
//
// Sheets (a prompt, a panel, an error or callback question with an editor)
// are modal windows attached to the editor's window: the call returns at once
// and the answer arrives on the main loop. They are destroyed unanswered when
// the editor closes. Alerts without an editor, and the plain question, run
// modally until answered.
//
// Main thread only, except the question queue's wake-up (any thread).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/Settings.h"
#include "platform/gtk/GtkState.h"
#include "ui/toolkit/UIInput.h"

namespace {

// What a sheet's answer needs; freed with the sheet.
struct SheetAnswer {
    MyPlugin* instance = nullptr;
    // Stored untyped; the response handler casts it back to the callback type of its own kind of
    // dialog, so handler and callback must be paired correctly. Null means nobody is told.
    void* callback = nullptr;
    void* user = nullptr;
    // Set for file panels, where kPlatformBrowseOpen is looked at again once the answer arrives.
    uint32_t flags = 0;
    std::string extension; // a save panel's first type, with its '.'
    bool folder = false;   // a folder panel
};

// The caller owns the result until ShowSheet returns true; after a false it must delete it.
SheetAnswer* NewSheetAnswer(MyPlugin* instance, void* callback = nullptr, void* user = nullptr) {
    SheetAnswer* answer = new SheetAnswer;
    answer->instance = instance;
    answer->callback = callback;
    answer->user = user;
    return answer;
}

// Runs when the dialog object lets go of its data, which destroying the dialog may bring about.
// Handlers therefore read or copy what they need first.
void FreeSheetAnswer(gpointer data) { delete (SheetAnswer*)data; }

// Comes without buttons, so callers add their own. `parent` may be null.
GtkWidget* MessageAlert(GtkWindow* parent, GtkMessageType type, const std::string& text) {
    // "%s": the text is never read as a format, and a message dialog's text
    // is plain unless markup is asked for.
    GtkWidget* alert =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(alert), "Tessary");
    return alert;
}

void AddYesNo(GtkWidget* alert) {
    gtk_dialog_add_buttons(GTK_DIALOG(alert), "_No", GTK_RESPONSE_NO, "_Yes", GTK_RESPONSE_YES, NULL);
    // Enter answers Yes. Closing the window gives a response that is neither button, and callers
    // compare with YES, so that counts as No.
    gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_YES);
}

// A modal run that quitting the program can end.
gint RunModal(GtkWidget* alert) {
    GtkBackend& backend = GtkBackendState();
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    // Listed before the run starts, so GtkCloseModals can find it while the nested loop is
    // running.
    backend.modal.push_back(alert);
    gint response = gtk_dialog_run(GTK_DIALOG(alert));
    // Found by pointer, not popped from the end: the nested loop handles other events, which may
    // start or end further runs. It leaves the list before it is destroyed, so the list holds no
    // dead widget.
    for (size_t i = 0; i < backend.modal.size(); i++)
        if (backend.modal[i] == alert) backend.modal.erase(backend.modal.begin() + (long)i);
    // The alert is gone when this returns; a caller that needs something from its widgets cannot
    // use this function.
    gtk_widget_destroy(alert);
    return response;
}

// Called before a sheet is destroyed, so that GtkDropSheets does not destroy it a second time.
// Without a record there is no list to clean.
void ForgetSheet(MyPlugin* instance, GtkWidget* sheet) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    auto& sheets = record->sheets;
    for (size_t i = 0; i < sheets.size(); i++)
        if (sheets[i] == sheet) sheets.erase(sheets.begin() + (long)i);
}

// Shows a sheet on the instance's editor window; false without one.
bool ShowSheet(MyPlugin* instance, GtkWidget* sheet, GCallback response, SheetAnswer* answer) {
    PlatformRecord* record = GtkRecordOf(instance);
    GtkWindow* window = GtkEditorWindow(instance);
    // Nothing has been attached at this point, so sheet and answer still belong to the caller,
    // which can run the same widget modally instead.
    if (!record || !window) return false;
    gtk_window_set_transient_for(GTK_WINDOW(sheet), window);
    gtk_window_set_modal(GTK_WINDOW(sheet), TRUE);
    // From here the sheet owns the answer. The handler below gets the same pointer as its data.
    g_object_set_data_full(G_OBJECT(sheet), "tessary-answer", answer, FreeSheetAnswer);
    g_signal_connect(sheet, "response", response, answer);
    // On the record's list so that GtkDropSheets can reach it.
    record->sheets.push_back(sheet);
    gtk_widget_show_all(sheet);
    return true;
}

void OnErrorSheetResponse(GtkDialog* sheet, gint, gpointer data) {
    // Reads the instance before the sheet, and perhaps the answer with it, is destroyed. The
    // response itself does not matter: OK and closing both just dismiss.
    ForgetSheet(((SheetAnswer*)data)->instance, GTK_WIDGET(sheet));
    gtk_widget_destroy(GTK_WIDGET(sheet));
}

} // namespace

// ---------------------------------------------------------------------------
// Alerts and questions

void DialogShowError(MyPlugin* instance, const char* message) {
    std::string text = GtkDisplayText(message ? message : "");
    // Without GTK the message still reaches stderr.
    if (!PlatformGtkAvailable()) {
        fprintf(stderr, "tessary: %s\n", text.c_str());
        return;
    }
    GtkWidget* alert = MessageAlert(GtkEditorWindow(instance), GTK_MESSAGE_ERROR, text);
    gtk_dialog_add_button(GTK_DIALOG(alert), "OK", GTK_RESPONSE_OK);
    // Sheets are listed per instance, so an error without one goes straight to the modal run.
    if (instance) {
        SheetAnswer* answer = NewSheetAnswer(instance);
        if (ShowSheet(instance, alert, G_CALLBACK(OnErrorSheetResponse), answer)) return;
        delete answer;
    }
    RunModal(alert);
}

// Blocks in a nested main loop until answered. Without GTK the result is false, the same as No.
bool DialogShowQuestion(MyPlugin* instance, const char32_t* message) {
    if (!PlatformGtkAvailable()) return false;
    GtkWidget* alert = MessageAlert(GtkEditorWindow(instance), GTK_MESSAGE_QUESTION, GtkDisplayTextWide(message));
    AddYesNo(alert);
    return RunModal(alert) == GTK_RESPONSE_YES;
}

static void OnQuestionSheetResponse(GtkDialog* sheet, gint response, gpointer data) {
    // A copy, because the callback below needs the answer after the sheet is destroyed.
    SheetAnswer answer = *(SheetAnswer*)data;
    ForgetSheet(answer.instance, GTK_WIDGET(sheet));
    // The sheet is off the list and destroyed before the callback runs, so the callback may open
    // another dialog or close the editor.
    gtk_widget_destroy(GTK_WIDGET(sheet));
    // Unlike the text prompt, this reports a No or a closed window too, as false.
    if (answer.callback)
        ((PlatformQuestionCallback)answer.callback)(answer.instance, response == GTK_RESPONSE_YES, answer.user);
}

void DialogShowQuestionWithCallback(MyPlugin* instance, const char32_t* message, PlatformQuestionCallback callback,
                                    void* user) {
    // Without GTK the callback is not called, so callers must not count on an answer.
    if (!PlatformGtkAvailable()) return;
    GtkWidget* alert = MessageAlert(GtkEditorWindow(instance), GTK_MESSAGE_QUESTION, GtkDisplayTextWide(message));
    AddYesNo(alert);
    SheetAnswer* answer = NewSheetAnswer(instance, (void*)callback, user);
    if (ShowSheet(instance, alert, G_CALLBACK(OnQuestionSheetResponse), answer)) return;
    // Without an editor window: modal, then the callback.
    delete answer;
    bool yes = RunModal(alert) == GTK_RESPONSE_YES;
    if (callback) callback(instance, yes, user);
}

// ---------------------------------------------------------------------------
// The text prompt

static void OnPromptResponse(GtkDialog* sheet, gint response, gpointer data) {
    SheetAnswer answer = *(SheetAnswer*)data;
    std::string text;
    if (response == GTK_RESPONSE_OK) {
        GtkEntry* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(sheet), "tessary-entry"));
        // The entry goes with the sheet, so its text is copied before the destroy below.
        text = gtk_entry_get_text(entry);
    }
    ForgetSheet(answer.instance, GTK_WIDGET(sheet));
    gtk_widget_destroy(GTK_WIDGET(sheet));
    if (response != GTK_RESPONSE_OK) return; // Cancel calls nothing
    if (answer.callback) {
        // The context is a local: its address is good only during the callback.
        MenuContext context = PlatformMenuContext(answer.instance, nullptr, 0, answer.user);
        ((PlatformTextCallback)answer.callback)(&context, text.c_str());
    }
    // Runs after OK even when there was no callback, and not after Cancel.
    GtkAfterAnswer(answer.instance);
}

// Builds one dialog and shows it in one of two ways: as a sheet answered in OnPromptResponse, or
// modally right here. Both ways end in the same steps, so a change to one belongs in the other.
void DialogShowTextPrompt(MyPlugin* instance, const char* message, const char* initialText,
                          PlatformTextCallback callback, void* user, uint64_t) {
    if (!PlatformGtkAvailable()) return;
    GtkWidget* prompt = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(prompt), "Tessary");
    gtk_window_set_resizable(GTK_WINDOW(prompt), FALSE);
    gtk_dialog_add_buttons(GTK_DIALOG(prompt), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, NULL);
    gtk_dialog_set_default_response(GTK_DIALOG(prompt), GTK_RESPONSE_OK);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(prompt));
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    GtkWidget* label = gtk_label_new(GtkDisplayText(message ? message : "").c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), GtkDisplayText(initialText ? initialText : "").c_str());
    // Enter in the entry triggers the default response, which is OK as set above.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_set_size_request(entry, 220, -1);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    // A plain lookup pointer with no destroy function: the dialog owns the entry through its
    // content box.
    g_object_set_data(G_OBJECT(prompt), "tessary-entry", entry);
    SheetAnswer* answer = NewSheetAnswer(instance, (void*)callback, user);
    if (ShowSheet(instance, prompt, G_CALLBACK(OnPromptResponse), answer)) {
        gtk_widget_grab_focus(entry);
        return;
    }
    // No editor window to attach to: a modal prompt.
    delete answer;
    gtk_widget_show_all(prompt);
    gtk_widget_grab_focus(entry);
    gtk_window_set_modal(GTK_WINDOW(prompt), TRUE);
    GtkBackend& backend = GtkBackendState();
    // Done by hand instead of through RunModal, which would destroy the dialog before the text
    // could be read.
    backend.modal.push_back(prompt);
    gint response = gtk_dialog_run(GTK_DIALOG(prompt));
    for (size_t i = 0; i < backend.modal.size(); i++)
        if (backend.modal[i] == prompt) backend.modal.erase(backend.modal.begin() + (long)i);
    // The dialog outlives gtk_dialog_run, so the entry is still there until the next line.
    std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(prompt);
    if (response != GTK_RESPONSE_OK) return;
    if (callback) {
        MenuContext context = PlatformMenuContext(instance, nullptr, 0, user);
        callback(&context, text.c_str());
    }
    GtkAfterAnswer(instance);
}

// ---------------------------------------------------------------------------
// File and folder choosers

static std::string WithDot(const char* extension) {
    // "txt" becomes ".txt", ".txt" stays as it is, and null or "" gives an empty string, which
    // callers take as no type.
    if (!extension || !*extension) return std::string();
    return extension[0] == '.' ? std::string(extension) : std::string(".") + extension;
}

// The panels' counterpart of ForgetSheet: native choosers are not widgets, so the record keeps
// them in a list of their own.
static void ForgetPanel(MyPlugin* instance, GtkNativeDialog* panel) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    auto& panels = record->panels;
    for (size_t i = 0; i < panels.size(); i++)
        if (panels[i] == panel) panels.erase(panels.begin() + (long)i);
}

// The chosen local path, or empty when the choice is not a local file.
static std::string ChosenPath(GtkNativeDialog* panel) {
    // The file comes with a reference and the path as allocated memory, both released below. A
    // choice without a local path gives null, which turns into an empty string.
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel));
    char* path = file ? g_file_get_path(file) : nullptr;
    std::string result = path ? path : "";
    g_free(path);
    if (file) g_object_unref(file);
    return result;
}

// Takes the path by value because a save may append the type to it.
static void FilePanelAnswered(const SheetAnswer& answer, std::string path) {
    if (path.empty()) {
        DialogShowError(answer.instance, kPlatformFileNotLocalText);
        return;
    }
    // For a save with type ".abc", "/a/lead" becomes "/a/lead.abc" and "/a/lead.abc" stays. The
    // size is compared first because the subtraction would wrap on a path shorter than the type.
    bool open = answer.flags & kPlatformBrowseOpen;
    // A save panel's name gets its type when the user left it out.
    if (!open && !answer.extension.empty() &&
        (path.size() < answer.extension.size() ||
         path.compare(path.size() - answer.extension.size(), answer.extension.size(), answer.extension) != 0))
        path += answer.extension;
    std::u32string wide = PlatformWiden(path);
    // A save panel keeps an existing file whole: the saver replaces it
    // atomically, so a failed save never leaves it cut short.
    int descriptor = open ? FileOpenRead(wide.c_str()) : FileOpenForSaving(wide.c_str());
    // The callback gets the descriptor as it is, negative included, and has to deal with it. With
    // no callback nobody would take it, so it is closed here.
    if (answer.callback)
        ((PlatformFileCallback)answer.callback)(answer.instance, answer.user, descriptor, wide.c_str());
    else if (descriptor >= 0)
        FileClose(descriptor);
    GtkAfterAnswer(answer.instance);
}

static void FolderPanelAnswered(const SheetAnswer& answer, const std::string& path) {
    if (path.empty()) {
        DialogShowError(answer.instance, kPlatformFolderNotLocalText);
        return;
    }
    std::u32string wide = PlatformWiden(path);
    if (answer.callback) {
        MenuContext context = PlatformMenuContext(answer.instance, nullptr, 0, answer.user);
        ((PlatformFolderCallback)answer.callback)(&context, wide.c_str());
    }
    GtkAfterAnswer(answer.instance);
}

// Ends a panel, given its response and path. The path is an argument because the panel is
// destroyed before the path is used.
void GtkPanelAnswer(GtkNativeDialog* panel, gint response, const std::string& path) {
    SheetAnswer* data = (SheetAnswer*)g_object_get_data(G_OBJECT(panel), "tessary-answer");
    // A panel without answer data was not set up by ShowPanel and is left alone.
    if (!data) return;
    // Copied because the unref below can free the original.
    SheetAnswer answer = *data;
    ForgetPanel(answer.instance, panel);
    gtk_native_dialog_destroy(panel);
    // Destroying a native dialog does not release the reference its creation returned, so that is
    // dropped here.
    g_object_unref(panel);
    if (response != GTK_RESPONSE_ACCEPT) return; // Cancel calls nothing
    if (answer.folder)
        FolderPanelAnswered(answer, path);
    else
        FilePanelAnswered(answer, path);
}

static void OnPanelResponse(GtkNativeDialog* panel, gint response, gpointer) {
    // The path has to be read now, while the panel still exists.
    GtkPanelAnswer(panel, response, response == GTK_RESPONSE_ACCEPT ? ChosenPath(panel) : std::string());
}

static bool ShowPanel(MyPlugin* instance, GtkFileChooserNative* panel, SheetAnswer* answer) {
    PlatformRecord* record = GtkRecordOf(instance);
    GtkNativeDialog* native = GTK_NATIVE_DIALOG(panel);
    gtk_native_dialog_set_modal(native, TRUE);
    // The panel owns the answer from here on, so callers don't free it.
    g_object_set_data_full(G_OBJECT(panel), "tessary-answer", answer, FreeSheetAnswer);
    g_signal_connect(panel, "response", G_CALLBACK(OnPanelResponse), answer);
    // A panel without a record is still shown; it is just not on a list.
    if (record) record->panels.push_back(native);
    gtk_native_dialog_show(native);
    return true;
}

void DialogBrowseFile2(MyPlugin* instance, const char* extension, const char* extension2, const char*, uint32_t flags,
                       PlatformFileCallback callback, void* user) {
    if (!PlatformGtkAvailable()) return;
    bool open = flags & kPlatformBrowseOpen;
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        open ? "Open" : "Save", GtkEditorWindow(instance),
        open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    // The answer is opened by path, so only local files are of use.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::string first = WithDot(extension), second = WithDot(extension2);
    if (!first.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        // Skips the dot for display: ".abc" is listed as "abc", while the pattern below becomes
        // "*.abc".
        std::string name = GtkDisplayText(first.c_str() + 1);
        gtk_file_filter_set_name(filter,
                                 (name + (second.empty() ? "" : ", " + GtkDisplayText(second.c_str() + 1))).c_str());
        gtk_file_filter_add_pattern(filter, ("*" + first).c_str());
        if (!second.empty()) gtk_file_filter_add_pattern(filter, ("*" + second).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!open) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (flags & kPlatformBrowseInPatchFolder) {
        char32_t* folder = SettingsReadString(U"UserPatches", 0);
        std::string path;
        // Each character gives one byte of the path, its low eight bits: U+00C3 U+00A9 becomes the
        // bytes C3 A9. A null setting leaves the path empty.
        for (size_t i = 0; folder && folder[i]; i++) path.push_back((char)(uint8_t)folder[i]);
        free(folder);
        struct stat info;
        // An unset, deleted or non-folder setting leaves the chooser's own folder, and then no
        // file name is suggested either.
        if (!path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
            if (!open && instance) {
                std::string name = GtkDisplayText(UIGetCurrentPatchName(instance));
                // A name is a file name: no folder separators.
                for (char& c : name)
                    if (c == '/') c = '-';
                // `first` already has its dot, or is empty when no type was given.
                gtk_file_chooser_set_current_name(chooser, (name + first).c_str());
            }
        }
    }
    // `folder` keeps its false, which sends the answer to FilePanelAnswered.
    ShowPanel(instance, panel, new SheetAnswer{instance, (void*)callback, user, flags, first});
}

void DialogBrowseFolder(MyPlugin* instance, PlatformFolderCallback callback, void* user) {
    if (!PlatformGtkAvailable()) return;
    GtkFileChooserNative* panel = gtk_file_chooser_native_new("Choose a Folder", GtkEditorWindow(instance),
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(panel), TRUE);
    // The last value marks a folder panel, so GtkPanelAnswer hands the path to FolderPanelAnswered
    // and no file is opened.
    ShowPanel(instance, panel, new SheetAnswer{instance, (void*)callback, user, 0, std::string(), true});
}

void GtkDropSheets(PlatformRecord* record) {
    std::vector<GtkWidget*> sheets;
    // Swapped out first, so the record's list is already empty while the sheets are being
    // destroyed.
    sheets.swap(record->sheets);
    for (GtkWidget* sheet : sheets) {
        // A sheet has one of these three handlers and the other two calls match nothing. With its
        // handler gone, no answer can reach the callback. A new kind of sheet handler needs its
        // own call here.
        g_signal_handlers_disconnect_matched(sheet, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)OnErrorSheetResponse,
                                             nullptr);
        g_signal_handlers_disconnect_matched(sheet, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             (gpointer)OnQuestionSheetResponse, nullptr);
        g_signal_handlers_disconnect_matched(sheet, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)OnPromptResponse,
                                             nullptr);
        gtk_widget_destroy(sheet);
    }
    std::vector<GtkNativeDialog*> panels;
    panels.swap(record->panels);
    for (GtkNativeDialog* panel : panels) {
        g_signal_handlers_disconnect_matched(panel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)OnPanelResponse,
                                             nullptr);
        // The same destroy and unref pair as in GtkPanelAnswer; the unref lets the answer be
        // freed.
        gtk_native_dialog_destroy(panel);
        g_object_unref(panel);
    }
}

void GtkCloseModals() {
    // Each run ends with a response of its own; the run removes it from the list.
    std::vector<GtkWidget*> modal = GtkBackendState().modal;
    // Walks a copy because runs take themselves off the real list. The response is neither Yes nor
    // OK, so questions end as No and a prompt as cancelled.
    for (GtkWidget* alert : modal) gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_DELETE_EVENT);
}

// ---------------------------------------------------------------------------
// Questions from worker threads: one application-modal alert at a time

static gboolean ShowNextQuestion(gpointer);

static void OnWorkerQuestionResponse(GtkDialog* alert, gint response, gpointer data) {
    // Cleared before ShowNextQuestion is called below, which would otherwise see an open alert and
    // return without showing the next one.
    GtkBackendState().questionAlert = nullptr;
    gtk_widget_destroy(GTK_WIDGET(alert));
    PlatformQuestionAnswered((PlatformQuestionRequest*)data, response == GTK_RESPONSE_YES);
    ShowNextQuestion(nullptr);
}

static gboolean ShowNextQuestion(gpointer) {
    GtkBackend& backend = GtkBackendState();
    // One alert at a time: a wake-up that finds one open does nothing, and the response handler
    // fetches the next question itself.
    if (backend.questionAlert) return G_SOURCE_REMOVE;
    PlatformQuestionRequest* request = PlatformQuestionNext();
    if (!request) return G_SOURCE_REMOVE;
    // Over the editor when it is open; application-modal in every case.
    GtkWidget* alert = MessageAlert(GtkEditorWindow(request->instance), GTK_MESSAGE_QUESTION,
                                    GtkDisplayText(request->message.c_str()));
    AddYesNo(alert);
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    // The request is passed as a bare pointer, so it must stay alive until it is answered or the
    // handler is disconnected.
    g_signal_connect(alert, "response", G_CALLBACK(OnWorkerQuestionResponse), request);
    backend.questionAlert = alert;
    gtk_widget_show_all(alert);
    // Removes the idle source, so one wake-up runs this once.
    return G_SOURCE_REMOVE;
}

bool PlatformBackendQuestionsAvailable() { return PlatformGtkAvailable(); }

// g_idle_add may be called from any thread; the function itself then runs on the main loop.
// Surplus wake-ups find an open alert or an empty queue and do nothing.
void PlatformBackendQuestionsWake() { g_idle_add(ShowNextQuestion, nullptr); }

void PlatformBackendQuestionDismiss(PlatformQuestionRequest*) {
    GtkBackend& backend = GtkBackendState();
    GtkWidget* alert = backend.questionAlert;
    if (!alert) return;
    backend.questionAlert = nullptr;
    // Disconnected before the destroy, so this closes the alert without answering its request.
    g_signal_handlers_disconnect_matched(alert, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)OnWorkerQuestionResponse,
                                         nullptr);
    gtk_widget_destroy(alert);
}

bool PlatformBackendIsMainThread() {
    GtkBackend& backend = GtkBackendState();
    // Until mainThread is set, every thread counts as the main one.
    return !backend.mainThread || g_thread_self() == backend.mainThread;
}

// ---------------------------------------------------------------------------
// URLs

void PlatformOpenURL(const char32_t* url) {
    char* address = nullptr;
    if (PlatformOpenTarget(url, &address) == kPlatformOpenRefused)
        fprintf(stderr, "tessary: %s: not opened: only folders and web addresses are\n",
                GtkDisplayTextWide(url).c_str());
    else if (!PlatformOpenerLaunch(address))
        fprintf(stderr, "tessary: cannot start xdg-open for %s\n", address);
    // Reached on all three outcomes. A refusal may leave the address null, which free accepts.
    free(address);
}
