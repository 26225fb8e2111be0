// How tessary-tool answers the library's dialogs: every error text goes to
// standard error as "tessary-tool COMMAND: SUBJECT: text" (the subject is
// the file the command works on) and marks the command failed; questions
// are answered by the command line (or read from standard input when it
// gives no answer).
#pragma once

enum ToolAnswer { kToolAnswerNo = 0, kToolAnswerYes = 1, kToolAnswerAsk = 2 };

// Installs the answers on the library's dialog seam for this run; command
// names the tool command, subject (may be null) the file the texts are about.
void ToolDialogInstall(ToolAnswer answer, const char* command, const char* subject);
// The file the texts that follow are about (null: none).
void ToolDialogSetSubject(const char* subject);
// True once any error text was shown.
bool ToolDialogFailed(void);
// Prints a system text to standard error, after the command and the
// subject, and marks the failure.
void ToolDialogFail(const char* message);
