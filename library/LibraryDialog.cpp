/*
 * Passes the library's messages and questions to the dialogs installed in one global table, with a
 * fallback where an entry is null. A worker's question is a shared object: the worker posts it and
 * sleeps on its condition variable until an answer or a cancel settles it. Counted holds decide
 * when the object is freed, so worker and answerer may finish in either order.
 */
#include "library/LibraryDialog.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

LibraryDialogHooks LibraryDialogHooksTable;

void LibraryShowError(MyPlugin* instance, const char* message) {
    const LibraryDialogHooks& hooks = LibraryDialogHooksTable;
    if (hooks.showError) {
        hooks.showError(hooks.user, instance, message);
        return;
    }
    fprintf(stderr, "tessary: %s\n", message);
}

bool LibraryShowQuestion(MyPlugin* instance, const char* message) {
    return LibraryDialogHooksTable.showQuestion &&
           LibraryDialogHooksTable.showQuestion(LibraryDialogHooksTable.user, instance, message);
}

void LibraryShowTextPrompt(MyPlugin* instance, const char* message, const char* initial, LibraryPromptDone done,
                           void* doneUser) {
    if (LibraryDialogHooksTable.showTextPrompt)
        LibraryDialogHooksTable.showTextPrompt(LibraryDialogHooksTable.user, instance, message, initial, done,
                                               doneUser);
}

void LibraryOpenJobPage(MyPlugin* instance, const char* progressText) {
    if (LibraryDialogHooksTable.openJobPage)
        LibraryDialogHooksTable.openJobPage(LibraryDialogHooksTable.user, instance, progressText);
}

// --- Questions from a worker thread --------------------------------------------

enum LibraryAnswer { kLibraryAnswerPending, kLibraryAnswerYes, kLibraryAnswerNo };

// The text is set before the question is shared and is read without the lock; answer is guarded by
// mutex and leaves pending once.
struct LibraryQuestion {
    std::string text;
    std::mutex mutex;
    std::condition_variable answered;
    LibraryAnswer answer = kLibraryAnswerPending;
    std::atomic<int> holds{1}; // the worker's, and the seam's while an answer is due
};

// fetch_sub returns the count before the drop: with two holds the first caller sees 2 and the
// second sees 1 and deletes.
static void LibraryQuestionDrop(LibraryQuestion* question) {
    if (question->holds.fetch_sub(1) == 1) delete question;
}

static void LibraryQuestionSettle(LibraryQuestion* question, bool yes) {
    std::lock_guard<std::mutex> lock(question->mutex);
    // A late cancel cannot turn a Yes into a No, nor a late answer the reverse.
    if (question->answer != kLibraryAnswerPending) return;
    question->answer = yes ? kLibraryAnswerYes : kLibraryAnswerNo;
    question->answered.notify_all();
}

LibraryQuestion* LibraryQuestionCreate(const char* message) {
    LibraryQuestion* question = new (std::nothrow) LibraryQuestion;
    if (question) question->text = message;
    return question;
}

const char* LibraryQuestionText(const LibraryQuestion* question) { return question->text.c_str(); }

bool LibraryQuestionAsk(MyPlugin* instance, LibraryQuestion* question) {
    // The seam's hold is taken before posting, because the answer may arrive and drop it before
    // the post call has returned.
    question->holds.fetch_add(1);
    bool posted =
        LibraryDialogHooksTable.postQuestionFromWorkerThread &&
        LibraryDialogHooksTable.postQuestionFromWorkerThread(LibraryDialogHooksTable.user, instance, question);
    if (!posted) {
        // Nobody will answer: give up the seam's hold and take No.
        LibraryQuestionSettle(question, false);
        LibraryQuestionDrop(question);
    }
    std::unique_lock<std::mutex> lock(question->mutex);
    // An answer given before this point ends the wait at once, and the predicate also covers
    // spurious wake-ups.
    question->answered.wait(lock, [question] { return question->answer != kLibraryAnswerPending; });
    return question->answer == kLibraryAnswerYes;
}

// May free the question, so the answerer must not touch it afterwards.
void LibraryQuestionAnswer(LibraryQuestion* question, bool yes) {
    LibraryQuestionSettle(question, yes);
    LibraryQuestionDrop(question);
}

// Drops no hold: the caller must keep the question alive during the call, and a posted question
// still needs its LibraryQuestionAnswer to give up the seam's hold.
void LibraryQuestionCancel(LibraryQuestion* question) { LibraryQuestionSettle(question, false); }

void LibraryCancelQuestions(MyPlugin* instance) {
    if (LibraryDialogHooksTable.cancelQuestions)
        LibraryDialogHooksTable.cancelQuestions(LibraryDialogHooksTable.user, instance);
}

void LibraryQuestionRelease(LibraryQuestion* question) { LibraryQuestionDrop(question); }
