// The headless backend's user: its script.
#include <chrono>
#include <thread>

#include "SeamDriver.h"
#include "platform/Platform.h"
#include "platform/headless/PlatformHeadless.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

namespace {

std::vector<std::string> problems;
int window; // the container the view is put into

} // namespace

bool SeamDriverStart(std::string*) {
    HeadlessReset();
    HeadlessSetFailureHandler([](void*, const char* text) { problems.push_back(text); }, nullptr);
    return true;
}

void SeamDriverStop() { HeadlessSetFailureHandler(nullptr, nullptr); }

bool SeamDriverShowEditor(MyPlugin* instance) {
    if (!UIOpen(instance, "", 0)) return false;
    SetPluginWindowParent(instance, &window);
    PlatformGraphicsSetInstanceVisible(instance, true);
    return HeadlessViewOf(instance) != nullptr;
}

void SeamDriverCloseEditor(MyPlugin* instance) { PlatformEditorClose(instance); }

bool SeamDriverDrop(MyPlugin* instance, int x, int y, const std::string& path) {
    return HeadlessDropFile(instance, x, y, path.c_str()) != 0;
}

void SeamDriverAnswer(const std::string& line) {
    const char* message = nullptr;
    if (!HeadlessExpect(line.c_str(), &message)) problems.push_back(line + ": " + message);
}

bool SeamDriverSettle() {
    // A worker's question arrives whenever its thread gets to it: pump until
    // the script is used up and a pump finds nothing more to deliver.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        uint64_t delivered = HeadlessPump();
        if (HeadlessScriptPending() == 0 && delivered == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<std::string> SeamDriverTakeProblems() {
    std::vector<std::string> taken;
    taken.swap(problems);
    return taken;
}
