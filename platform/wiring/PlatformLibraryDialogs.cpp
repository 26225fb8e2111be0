// The content library's dialogs (library/LibraryDialog.h) served by the
// platform seam, whichever backend the program links: errors, questions,
// questions from the bank worker, the text prompt and the bank job page.
// The product's wiring (plugin/PluginWiring.cpp) calls the install when a
// backend is linked; programs without one keep the library's fallbacks.
#include <cstdint>
#include <cstdlib>

#include "engine/PluginInstance.h"
#include "library/Bank.h"
#include "library/LibraryDialog.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIState.h"

namespace {

// The library's UTF-8 text as the seam's wide string (bytes one per unit).
char32_t* Widen(const char* text) { return WCharStringFromCString(text ? text : "", -1); }

bool ShowQuestion(void*, MyPlugin* instance, const char* message) {
    char32_t* wide = Widen(message);
    bool yes = wide && DialogShowQuestion(instance, wide);
    free(wide);
    return yes;
}

void Answer(void* question, bool yes) { LibraryQuestionAnswer((LibraryQuestion*)question, yes); }

bool PostQuestion(void*, MyPlugin* instance, LibraryQuestion* question) {
    char32_t* wide = Widen(LibraryQuestionText(question));
    bool posted = wide && PlatformQuestionPost(instance, wide, Answer, question);
    free(wide);
    return posted;
}

// A prompt's completion travels as a serial number: Cancel calls nothing,
// so nothing allocated per prompt could be freed then. The last few prompts
// are remembered; an answer to one that was overwritten is dropped.
struct PendingPrompt {
    uint64_t serial;
    LibraryPromptDone done;
    void* doneUser;
};
constexpr int kPendingPromptCount = 16;
PendingPrompt pendingPrompts[kPendingPromptCount];
uint64_t nextPromptSerial = 1;

void PromptAnswered(MenuContext* context, const char* text) {
    uint64_t serial = (uint64_t)(uintptr_t)context->data;
    PendingPrompt& prompt = pendingPrompts[serial % kPendingPromptCount];
    if (prompt.serial != serial || !prompt.done) return;
    LibraryPromptDone done = prompt.done;
    void* doneUser = prompt.doneUser;
    prompt = PendingPrompt{};
    done(context->instance, text ? text : "", doneUser);
}

void ShowTextPrompt(void*, MyPlugin* instance, const char* message, const char* initial, LibraryPromptDone done,
                    void* doneUser) {
    uint64_t serial = nextPromptSerial++;
    pendingPrompts[serial % kPendingPromptCount] = PendingPrompt{serial, done, doneUser};
    DialogShowTextPrompt(instance, message, initial, PromptAnswered, (void*)(uintptr_t)serial, 0);
}

void OpenJobPage(void*, MyPlugin* instance, const char* progressText) {
    if (!instance || !instance->ui) return;
    instance->ui->jobProgressText = progressText;
    UIPopupOpen(instance->ui, kPopupEmpty);
}

} // namespace

void PlatformLibraryDialogsInstall() {
    LibraryDialogHooks& hooks = LibraryDialogHooksTable;
    hooks.showError = [](void*, MyPlugin* instance, const char* message) { DialogShowError(instance, message); };
    hooks.showQuestion = ShowQuestion;
    hooks.postQuestionFromWorkerThread = PostQuestion;
    hooks.showTextPrompt = ShowTextPrompt;
    hooks.openJobPage = OpenJobPage;
    hooks.cancelQuestions = [](void*, MyPlugin* instance) { PlatformQuestionsCancel(instance); };
    // The job page polls the job it shows.
    UIHooksTable.bankJobFinish = [](void*, MyPlugin* instance) { return BankJobFinish(instance); };
}
