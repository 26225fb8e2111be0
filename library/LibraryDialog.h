// The door through which the content library reaches the user: error
// alerts, yes/no questions (also from a worker thread), the one-line text
// prompt and the bank job page.
//
// The platform layer installs its dialogs here at start-up; tests and tools
// install scripted answers (save and restore the table around a test). A
// hook table of the shape every seam has (engine/PluginHooks.h): the user
// word first in every entry, null entries skipped with the fallback named at
// each. Every text is a zero-terminated UTF-8 byte string that lives only
// for the call (an entry that shows it later copies it); instance may be
// null (the platform then shows an application-modal dialog).
//
// Threads: main thread only, unless an entry says otherwise.
#pragma once

struct MyPlugin;
struct LibraryQuestion; // a yes/no question asked from a worker thread

// Completion of the text prompt: the typed text (never null), on the main thread.
typedef void (*LibraryPromptDone)(MyPlugin* instance, const char* text, void* doneUser);

struct LibraryDialogHooks {
    void* user; // handed to every entry

    // An error text for the user; instance may be null, and the platform
    // then shows an application-modal alert. Null: standard error.
    void (*showError)(void* user, MyPlugin* instance, const char* message);
    // A modal alert with "Yes" and "No"; true for Yes. Null: answered No.
    bool (*showQuestion)(void* user, MyPlugin* instance, const char* message);
    // Worker thread (the bank import); must return without waiting for the main
    // thread (the main thread may be waiting to join the worker). Arranges
    // for LibraryQuestionText(question) to be shown on the main thread and
    // for LibraryQuestionAnswer to be called exactly once, from any thread,
    // at any later time: the question stays valid until then. Returns false,
    // without answering, when no editor can show it. Null: no editor can.
    bool (*postQuestionFromWorkerThread)(void* user, MyPlugin* instance, LibraryQuestion* question);
    // A prompt with message, an editable field holding initial, "OK" and
    // "Cancel". OK calls done(instance, text, doneUser) on the main thread;
    // Cancel calls nothing. Null: nothing is shown and nothing is called.
    void (*showTextPrompt)(void* user, MyPlugin* instance, const char* message, const char* initial,
                           LibraryPromptDone done, void* doneUser);
    // Opens the editor's job page (an empty page painting progressText, open
    // until BankJobFinish answers true). Null: no page.
    void (*openJobPage)(void* user, MyPlugin* instance, const char* progressText);
    // Teardown of the instance's worker: every question it posted that is
    // still waiting or on screen is answered No now, so no alert outlives
    // the job. Called before and after the worker is joined. Null: nothing.
    void (*cancelQuestions)(void* user, MyPlugin* instance);
};

extern LibraryDialogHooks LibraryDialogHooksTable;

// The calls through the seam, with their fallbacks.
void LibraryShowError(MyPlugin* instance, const char* message);
bool LibraryShowQuestion(MyPlugin* instance, const char* message);
void LibraryShowTextPrompt(MyPlugin* instance, const char* message, const char* initial, LibraryPromptDone done,
                           void* doneUser);
void LibraryOpenJobPage(MyPlugin* instance, const char* progressText);

// --- Questions from a worker thread --------------------------------------------
// The worker creates the question, hands it to its owner for cancelling,
// asks and waits, then releases it. The question is shared by the worker
// and the seam's pending answer, so either side may finish first.

// Null when memory is exhausted.
LibraryQuestion* LibraryQuestionCreate(const char* message);
const char* LibraryQuestionText(const LibraryQuestion* question);
// Worker thread: posts the question through the seam and blocks until it is
// answered or cancelled. No (false) when no editor can show it or when it
// was cancelled.
bool LibraryQuestionAsk(MyPlugin* instance, LibraryQuestion* question);
// The seam's answer: the first answer or cancel wins; releases the seam's hold.
void LibraryQuestionAnswer(LibraryQuestion* question, bool yes);
// Any thread: answer No now and wake the waiting worker (teardown).
void LibraryQuestionCancel(LibraryQuestion* question);
// Teardown, main thread: the seam's cancelQuestions for the instance.
void LibraryCancelQuestions(MyPlugin* instance);
// The worker's release, after LibraryQuestionAsk returned.
void LibraryQuestionRelease(LibraryQuestion* question);
