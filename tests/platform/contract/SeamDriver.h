// The user in front of one backend of the platform seam. The seam's contract
// tests (SeamContractTest.cpp) are built once per backend, each with its own
// driver: headless (the backend's script) and GTK (real dialogs and menus on
// an X server the driver starts).
//
// Answers are given before the call that asks, in the headless script's
// words: menu "Title" ["Sub" ...] | menu-cancel | prompt "text" |
// prompt-cancel | file "/path" | file-cancel | folder "/path" |
// folder-cancel | question yes|no | error ["exact text"].
//
// Main thread.
#pragma once

#include <string>
#include <vector>

struct MyPlugin;

// Once per test binary; false with a reason when the backend cannot run here
// (the tests are then skipped).
bool SeamDriverStart(std::string* why);
void SeamDriverStop();

// The instance's editor in a window of its own (the view made and shown);
// the close takes it away again.
bool SeamDriverShowEditor(MyPlugin* instance);
void SeamDriverCloseEditor(MyPlugin* instance);

// The user drops the local file at path on the view at (x, y) in view
// pixels, as the desktop hands a drop over; true when an element took it.
bool SeamDriverDrop(MyPlugin* instance, int x, int y, const std::string& path);

// The user's next answer.
void SeamDriverAnswer(const std::string& line);
// Runs the main loop until every answer was given and delivered; false when
// one was still waiting after a few seconds.
bool SeamDriverSettle();
// What went wrong on the user's side (an interaction nobody expected, an
// answer that did not fit); taken and cleared.
std::vector<std::string> SeamDriverTakeProblems();
