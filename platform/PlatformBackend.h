// What each platform backend gives the seam's shared pieces
// (PlatformCommon.cpp), and the question queue those pieces keep for the
// backends. Internal to platform/.
//
// The queue: PlatformQuestionPost puts a request record on it from any
// thread and wakes the main thread; the backend's main thread takes the
// requests one at a time (PlatformQuestionNext), shows each, and reports the
// answer (PlatformQuestionAnswered). PlatformQuestionsCancel answers No for
// the requests of an instance, closing the one on screen through the backend.
#pragma once

#include <string>

#include "platform/Platform.h"

struct PlatformQuestionRequest {
    MyPlugin* instance;
    std::string message; // UTF-8 bytes as posted (not yet made valid)
    PlatformAnswerFunction answer;
    void* user;
};

// --- Text and paths handed up ---------------------------------------------------

// Bytes from the system (a chosen path, a menu title, a dropped file, HOME)
// as the wide string the library makes of the same bytes: one unit each,
// widened by the library's one rule (WCharFromByte). A path the platform
// hands over then equals the same path read from a folder or the settings,
// unit for unit.
std::u32string PlatformWiden(const std::string& bytes);
// Each unit's low byte: the bytes a wide string stands for.
std::string PlatformNarrow(const char32_t* text);
// A dropped local file at (x, y) in view pixels, handed to the editor as a
// one-entry path list. The element's answer: nonzero when it took the file.
uint32_t PlatformDropFile(MyPlugin* instance, int32_t x, int32_t y, const std::string& path);

// --- The backend's part ------------------------------------------------------

// Whether questions can be shown at all (a display, a main loop).
bool PlatformBackendQuestionsAvailable();
// Any thread: makes the main thread take and show the next request soon.
void PlatformBackendQuestionsWake();
// Main thread: closes the alert of the request on screen without answering.
void PlatformBackendQuestionDismiss(PlatformQuestionRequest* request);
// Whether the calling thread is the one that shows questions.
bool PlatformBackendIsMainThread();

// --- The queue's part, for the backend -----------------------------------------

// Main thread: the next request, which is then the one on screen; null while
// one is on screen or none waits.
PlatformQuestionRequest* PlatformQuestionNext();
// Main thread: the request on screen was answered; its answer function runs
// and the record is freed. The backend then shows the next one.
void PlatformQuestionAnswered(PlatformQuestionRequest* request, bool yes);
// Requests waiting (tests).
size_t PlatformQuestionsPending();
