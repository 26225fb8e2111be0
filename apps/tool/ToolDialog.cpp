#include "apps/tool/ToolDialog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/tool/ToolCommand.h"
#include "library/LibraryDialog.h"

static std::atomic<bool> toolDialogFailed;
static ToolAnswer toolDialogAnswer;
static const char* toolDialogCommand = "";
static const char* toolDialogSubject;

void ToolDialogSetSubject(const char* subject) { toolDialogSubject = subject; }

void ToolDialogFail(const char* message) {
    ToolFail(toolDialogCommand, toolDialogSubject ? std::string(toolDialogSubject) + ": " + message : message);
    toolDialogFailed = true;
}

bool ToolDialogFailed(void) { return toolDialogFailed; }

// The question as a terminal shows it (line ends without their CR), then
// the answer: the command line's, or a line typed on standard input. A
// question the command itself answers is shown only when asked to.
static bool ToolDialogAnswer(const char* message, bool show) {
    if (toolDialogAnswer != kToolAnswerAsk && !show) return toolDialogAnswer == kToolAnswerYes;
    for (const char* p = message; *p; p++)
        if (*p != '\r') putchar(*p);
    putchar('\n');
    fflush(stdout);
    if (toolDialogAnswer != kToolAnswerAsk) return toolDialogAnswer == kToolAnswerYes;
    char line[64];
    if (!fgets(line, sizeof line, stdin)) return false;
    return !strcmp(line, "y\n") || !strcmp(line, "yes\n") || !strcmp(line, "y") || !strcmp(line, "yes");
}

void ToolDialogInstall(ToolAnswer answer, const char* command, const char* subject) {
    toolDialogAnswer = answer;
    toolDialogCommand = command;
    toolDialogSubject = subject;
    LibraryDialogHooksTable = LibraryDialogHooks{};
    LibraryDialogHooksTable.showError = [](void*, MyPlugin*, const char* message) { ToolDialogFail(message); };
    LibraryDialogHooksTable.showQuestion = [](void*, MyPlugin*, const char* message) {
        return ToolDialogAnswer(message, false);
    };
    // The worker may wait for the terminal: the main thread only polls meanwhile.
    LibraryDialogHooksTable.postQuestionFromWorkerThread = [](void*, MyPlugin*, LibraryQuestion* question) {
        LibraryQuestionAnswer(question, ToolDialogAnswer(LibraryQuestionText(question), true));
        return true;
    };
}
