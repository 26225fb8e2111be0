// The headless backend's shared state: the script, the transcript, the
// failures and the pending sheets. Internal to
// platform/headless.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/headless/PlatformHeadless.h"

struct PlatformRecord {
    HeadlessView view;
    float screenScale; // the display's factor; the next scale update finds it
};

enum class HeadlessKind {
    Menu,
    MenuCancel,
    Prompt,
    PromptCancel,
    File,
    FileCancel,
    FileRemote,
    Folder,
    FolderCancel,
    FolderRemote,
    Question,
    Error
};

struct HeadlessEntry {
    HeadlessKind kind;
    std::vector<std::string> texts; // the title path, the text or the path
    bool yes = false;
};

// A sheet whose answer the next pump delivers.
struct HeadlessSheet {
    MyPlugin* instance;
    std::function<void()> deliver;
};

struct HeadlessState {
    std::deque<HeadlessEntry> script;
    std::vector<std::string> transcript;
    std::string joined;
    std::vector<std::string> failures;
    HeadlessFailureFunction failureHandler = nullptr;
    void* failureUser = nullptr;
    std::vector<HeadlessSheet> sheets;
    std::thread::id mainThread = std::this_thread::get_id();
};

HeadlessState& Headless();

void HeadlessRecord(const std::string& line);
void HeadlessFail(const std::string& text);
// The next script entry when it is of one of the kinds; otherwise a failure
// naming what was asked (request) and what the script expected, and false.
bool HeadlessTake(std::initializer_list<HeadlessKind> kinds, const std::string& request, HeadlessEntry* entry);
// A text as a transcript quotation.
std::string HeadlessQuote(const std::string& text);
std::string HeadlessQuoteWide(const char32_t* text);
// UTF-8 bytes held one per unit, and back.
std::string HeadlessNarrow(const char32_t* text);
std::u32string HeadlessWiden(const std::string& text);
// The adapter is told the pointer left, and the view is redisplayed.
void HeadlessAfterAnswer(MyPlugin* instance);
// Drops the pending sheets of an instance whose view goes away.
void HeadlessDropSheets(MyPlugin* instance);
