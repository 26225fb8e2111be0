// The pieces of the platform seam that every backend shares: the view
// factory's instance check, menu item texts, the callback context, the
// queue of questions from worker threads and the editor's close.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "platform/PlatformBackend.h"
#include "platform/au/AUHost.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

// Turns what a system or host hands over into what the editor takes, and carries yes/no questions
// from worker threads to the main thread. A question moves from PlatformQuestionPost into a shared
// queue, from there to the screen through PlatformQuestionNext, and ends in
// PlatformQuestionAnswered or PlatformQuestionsCancel. Whichever of these two takes the request
// out of the queue's state under the mutex runs its answer function and frees it. Text is handled
// as bytes throughout, one wide unit for each byte.
PlatformMenuHooks PlatformMenuHooksTable;

const char* const kPlatformFileNotLocalText = "This file could not be accessed. Try selecting a file on a local drive.";
const char* const kPlatformFolderNotLocalText =
    "This folder could not be accessed. Try selecting a folder on a local drive.";

// Asks the unit for a property whose value is the instance's address, then looks that address up
// in the process's list. The value is only compared, not dereferenced, so a wrong answer gives
// null instead of a bad access.
MyPlugin* PlatformInstanceFromAudioUnit(const AUPluginInterface* host, AUInstance* unit) {
    if (!host || !unit || !host->getProperty) return nullptr;
    // A buffer larger than the answer shows a unit that answers with any
    // other size than a pointer's.
    uint64_t answer[2] = {};
    uint32_t size = sizeof answer;
    AUStatus status = host->getProperty(unit, (uint32_t)kPlatformInstanceProperty, AUScopeGlobal, 0, answer, &size);
    // The call offers 16 bytes, and only an answer of exactly 8 counts as a pointer.
    if (status != AUStatusNoError || size != sizeof(uint64_t)) return nullptr;
    MyPlugin* instance = (MyPlugin*)(uintptr_t)answer[0];
    // Only an instance of this process is trusted: anything else would be a
    // pointer made up from a property value.
    const PluginInstanceList& list = PluginProcess.instanceList;
    for (uint64_t i = 0; i < list.count; i++)
        if (list.items[i] == instance) return instance;
    return nullptr;
}

// The open hook runs before the handle is asked for, because the editor has to be opened first.
// With no hook set there is no view, even for a valid instance.
void* PlatformViewForAudioUnit(const AUPluginInterface* host, AUInstance* unit) {
    MyPlugin* instance = PlatformInstanceFromAudioUnit(host, unit);
    if (!instance || !UIHooksTable.editorOpen) return nullptr;
    UIHooksTable.editorOpen(UIHooksTable.user, instance);
    return PlatformGetEditorHandle(instance);
}

// ---------------------------------------------------------------------------
// Text and paths handed up

std::u32string PlatformWiden(const std::string& bytes) {
    std::u32string wide;
    wide.reserve(bytes.size());
    // Bytes are not decoded: a UTF-8 letter of two bytes becomes two units, and PlatformNarrow
    // relies on that to restore it.
    for (char c : bytes) wide.push_back(WCharFromByte(c));
    return wide;
}

// Null gives an empty string. The upper bits of a unit are dropped, so U+0141 comes out as the
// byte 0x41, "A".
std::string PlatformNarrow(const char32_t* text) {
    std::string bytes;
    for (size_t i = 0; text && text[i]; i++) bytes.push_back((char)(uint8_t)text[i]);
    return bytes;
}

uint32_t PlatformDropFile(MyPlugin* instance, int32_t x, int32_t y, const std::string& path) {
    // A one-entry path list: the path, its terminator, and the empty entry
    // that ends the list (the string's own terminator).
    std::u32string list = PlatformWiden(path);
    // For "/a" the list is '/', 'a', 0, 0: this line adds the first zero and c_str() supplies the
    // second. The list lives only until this function returns.
    list.push_back(U'\0');
    return UIDropFiles(instance, x, y, list.c_str());
}

// ---------------------------------------------------------------------------
// Menu items

static bool ValidUTF8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        size_t extra;
        unsigned minimum;
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, minimum = 0x10000;
        } else {
            return false;
        }
        // The whole sequence must fit: a two-byte lead in the last position has n - i equal to 1
        // and is refused before the next byte is read.
        if (n - i <= extra) return false;
        // The shift keeps just the lead's payload bits: five, four or three for one, two or three
        // following bytes. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
        unsigned code = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; k++) {
            unsigned next = s[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and codes past
        // the Unicode range.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Returns a malloc'd string that the caller frees, or null when memory runs out. A missing title
// gives an empty string.
char* PlatformMenuItemText(const MenuItem* item) {
    const char32_t* wide = item->title ? item->title : item->ownedTitle;
    size_t length = 0;
    if (wide)
        while (wide[length]) length++;
    char* text = (char*)malloc(length + 1);
    if (!text) return nullptr;
    for (size_t i = 0; i < length; i++) text[i] = (char)(uint8_t)wide[i];
    text[length] = 0;
    // A unit such as U+0100 narrows to a zero byte, which is valid UTF-8 but would cut the text
    // short; the length comparison catches it.
    if (!ValidUTF8((const unsigned char*)text, length) || strlen(text) != length) {
        free(text);
        char* invalid = (char*)malloc(sizeof "(invalid)");
        if (invalid) memcpy(invalid, "(invalid)", sizeof "(invalid)");
        return invalid;
    }
    return text;
}

// Clearing each pointer after the free makes a second call on the same items harmless.
void PlatformMenuItemsFreeOwnedTitles(MenuItem* items, uint64_t count) {
    for (uint64_t i = 0; items && i < count; i++) {
        free(items[i].ownedTitle);
        items[i].ownedTitle = nullptr;
    }
}

MenuContext PlatformMenuContext(MyPlugin* instance, UIElement* element, uint32_t chosen, void* data) {
    MenuContext context = {};
    context.instance = instance;
    context.element = element;
    context.chosen = chosen;
    context.ui = instance ? instance->ui : nullptr;
    context.synth = instance ? &instance->synth : nullptr;
    context.data = data;
    return context;
}

// ---------------------------------------------------------------------------
// Questions from worker threads

namespace {

// The mutex guards both fields. A request sits either in waiting or in onScreen, and whoever
// removes it must pass it to Finish once.
struct QuestionQueue {
    std::mutex mutex;
    std::deque<PlatformQuestionRequest*> waiting;
    PlatformQuestionRequest* onScreen = nullptr;
};

QuestionQueue& Questions() {
    static QuestionQueue queue;
    return queue;
}

// Called with the queue's mutex released, so an answer function may post or cancel questions
// without locking it twice.
void Finish(PlatformQuestionRequest* request, bool yes) {
    if (request->answer) request->answer(request->user, yes);
    delete request;
}

} // namespace

// True means the queue owns the record and the answer will come through the function, possibly
// before this call returns. False means the function is not called, so the caller still has to
// deal with user itself.
bool PlatformQuestionPost(MyPlugin* instance, const char32_t* message, PlatformAnswerFunction answer, void* user) {
    if (!PlatformBackendQuestionsAvailable()) return false;
    PlatformQuestionRequest* request =
        new (std::nothrow) PlatformQuestionRequest{instance, PlatformNarrow(message), answer, user};
    if (!request) return false;
    {
        std::lock_guard<std::mutex> lock(Questions().mutex);
        Questions().waiting.push_back(request);
    }
    PlatformBackendQuestionsWake();
    return true;
}

// A null instance matches every request. Requests are collected under the lock and answered after
// it is released.
void PlatformQuestionsCancel(MyPlugin* instance) {
    QuestionQueue& queue = Questions();
    std::vector<PlatformQuestionRequest*> cancelled;
    PlatformQuestionRequest* shown = nullptr;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (auto it = queue.waiting.begin(); it != queue.waiting.end();) {
            if (!instance || (*it)->instance == instance) {
                cancelled.push_back(*it);
                it = queue.waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (queue.onScreen && (!instance || queue.onScreen->instance == instance)) {
            shown = queue.onScreen;
            // Emptying the slot first makes a late PlatformQuestionAnswered for this request
            // return early, so it is not finished twice.
            queue.onScreen = nullptr;
        }
    }
    if (shown) {
        // The alert is closed before Finish, which deletes the record the backend is given here.
        PlatformBackendQuestionDismiss(shown);
        Finish(shown, false);
    }
    for (PlatformQuestionRequest* request : cancelled) Finish(request, false);
    // Another instance's question may now come forward.
    if (shown && PlatformBackendQuestionsAvailable()) PlatformBackendQuestionsWake();
}

PlatformQuestionRequest* PlatformQuestionNext() {
    QuestionQueue& queue = Questions();
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.onScreen || queue.waiting.empty()) return nullptr;
    queue.onScreen = queue.waiting.front();
    queue.waiting.pop_front();
    return queue.onScreen;
}

void PlatformQuestionAnswered(PlatformQuestionRequest* request, bool yes) {
    {
        QuestionQueue& queue = Questions();
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Cancelled meanwhile: the cancel has answered it already.
        if (queue.onScreen != request) return;
        queue.onScreen = nullptr;
    }
    Finish(request, yes);
}

// Counts the question on screen too: two waiting and one shown give 3.
size_t PlatformQuestionsPending() {
    std::lock_guard<std::mutex> lock(Questions().mutex);
    return Questions().waiting.size() + (Questions().onScreen ? 1 : 0);
}

namespace {

// A worker's wait for its answer. The answer is given under the mutex, so
// the waiter cannot leave (and free this record) before it is done.
struct QuestionWait {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool yes = false;
};

void QuestionWaitAnswer(void* user, bool yes) {
    QuestionWait* wait = (QuestionWait*)user;
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->yes = yes;
    wait->done = true;
    wait->answered.notify_all();
}

} // namespace

// Blocks the worker until the question is answered or cancelled, so an instance that goes away
// must cancel its questions or the worker stays here. False stands for No, for a cancel and for a
// question that could not be posted.
bool DialogShowQuestionFromWorkerThread(MyPlugin* instance, const char32_t* message) {
    // On the main thread itself nobody else could show it: ask directly.
    if (PlatformBackendIsMainThread()) return DialogShowQuestion(instance, message);
    QuestionWait wait;
    if (!PlatformQuestionPost(instance, message, QuestionWaitAnswer, &wait)) return false;
    std::unique_lock<std::mutex> lock(wait.mutex);
    // Testing done covers an answer that arrived before the wait began, as well as spurious
    // wakeups.
    wait.answered.wait(lock, [&] { return wait.done; });
    return wait.yes;
}

// ---------------------------------------------------------------------------
// The editor's close

void PlatformEditorClose(MyPlugin* instance) {
    if (!instance) return;
    // A hook replaces the default close entirely; UIClose runs only without one, and only on an
    // open UI.
    if (UIHooksTable.editorClose) {
        UIHooksTable.editorClose(UIHooksTable.user, instance);
        return;
    }
    if (instance->ui && instance->ui->open) UIClose(instance);
}
