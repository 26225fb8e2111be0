// How tessary-tool answers the library's dialogs: every error text goes to
// standard error exactly as the system words it and marks the command
// failed; questions are answered by the command line (or read from
// standard input when it gives no answer).
#pragma once

enum ToolAnswer { kToolAnswerNo = 0, kToolAnswerYes = 1, kToolAnswerAsk = 2 };

// Installs the answers on the library's dialog seam for this run.
void ToolDialogInstall(ToolAnswer answer);
// True once any error text was shown.
bool ToolDialogFailed(void);
// Prints a system text to standard error, as shown, and marks the failure.
void ToolDialogFail(const char* message);
