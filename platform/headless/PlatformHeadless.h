// The headless backend of the platform seam: tests, tools and CI link it
// instead of a windowing backend. It is a real backend: every function of
// platform/Platform.h works, with these differences from a screen:
//
// - The view is a framebuffer in memory per instance, with a backing scale
//   factor that a test sets (HeadlessViewSetScreenScale) and that the next
//   scale update finds, as a window moved to another display does.
// - The refresh timer ticks only when asked (HeadlessTimerFire).
// - Every user interaction is answered from a script of expected
//   interactions, one entry per interaction, in order:
//       menu "Title" ["Submenu title" ...]   choose by title path
//       menu-cancel                          close the menu without a choice
//       prompt "text" | prompt-cancel        answer a text prompt
//       file "/path" | file-cancel | file-remote     answer a file panel
//       folder "/path" | folder-cancel | folder-remote
//       question yes | question no
//       error ["exact text"]                 acknowledge an error alert
//   ("-remote" answers with a location that is not a local file, which the
//   backend refuses with the platform's error alert, itself an interaction.)
//   Texts are double-quoted with \" and \\ escapes, or single bare words.
// - An interaction the script does not expect (none left, or another kind,
//   or a menu title that is not there) is a failure: it is recorded, passed
//   to the failure handler (a test installs one that fails the test) and
//   answered as Cancel or No.
// - Every call is written to the transcript, one line each, with its
//   arguments, e.g.
//       PlatformMenuShow2 at 12,40: "Oscilloscope"*, "Harmonic levels"
//         chose "Harmonic levels" (1)
//       DialogShowTextPrompt "Patch name:" "Init"
//       sheet DialogShowTextPrompt "Patch name:" "Init": answered "Warm pad"
//   (a sheet's answer is written when the pump delivers it).
// - Prompts, panels and the callback question are sheets: the call returns
//   at once and the answer is delivered by the next HeadlessPump. A question
//   from a worker thread (PlatformQuestionPost) waits until the main thread
//   pumps, editor open or not.
//
// Main thread only, except PlatformQuestionPost and
// DialogShowQuestionFromWorkerThread (any thread); HeadlessPump runs on the
// main thread that the workers wait for.
#pragma once

#include <cstdint>

struct MyPlugin;

// The view of one instance as a screen would show it.
struct HeadlessView {
    uint32_t* pixels;       // width × height, the UI's framebuffer
    uint32_t width, height; // pixels
    float backingScale;     // the factor the view works at (1 until an update finds another)
    bool visible;
    bool timerRunning;
    uint32_t timerIntervalMs;
    uint64_t timerTicks; // ticks fired
    int32_t cursor;      // last cursor shape set
    bool needsDisplay;   // a redisplay was asked for since the last draw
    bool pointerHidden;  // hidden for a relative drag
    void* parent;        // the container it was put into, or null
    bool closed;         // ClosePluginWindow was called
};

// Forgets the script, the transcript, the failures, every pending sheet and
// answers waiting workers with No. Also makes the calling thread the main
// thread.
void HeadlessReset();

// Appends one expected interaction (one line of the form above). False with
// a static message for a line that is not one.
bool HeadlessExpect(const char* line, const char** message);
// Appends every line of text ('#' starts a comment, blank lines are skipped).
bool HeadlessScriptLoad(const char* text, const char** message);
// Expected interactions not yet used.
uint64_t HeadlessScriptPending();

// The transcript: every line so far joined with '\n' (valid until the next
// call into the backend), and line by line.
const char* HeadlessTranscript();
uint64_t HeadlessTranscriptLineCount();
const char* HeadlessTranscriptLine(uint64_t index);
void HeadlessTranscriptClear();

// Failures (unexpected interactions) so far.
uint64_t HeadlessFailureCount();
const char* HeadlessFailure(uint64_t index);
typedef void (*HeadlessFailureFunction)(void* user, const char* text);
// Called for every failure as it happens; null restores the default (the
// text goes to standard error).
void HeadlessSetFailureHandler(HeadlessFailureFunction handler, void* user);

// Delivers the answers of the sheets pending when it is called and of the
// questions worker threads are waiting on; returns how many it answered.
uint64_t HeadlessPump();

// The instance's view, or null when none is open.
const HeadlessView* HeadlessViewOf(MyPlugin* instance);
// The display's backing scale factor that the next scale update finds.
void HeadlessViewSetScreenScale(MyPlugin* instance, float factor);
// The view's scale update (as before every event and tick of a real view):
// a new factor gives a new framebuffer and a full repaint.
void HeadlessViewUpdateScaleFactor(MyPlugin* instance);
// One tick of the refresh timer: the scale update, then UITimerTick. False
// when the timer is not running (nothing happens) or nothing was painted.
bool HeadlessTimerFire(MyPlugin* instance);
// The view draws itself: a full frame when one is due; needsDisplay clears.
void HeadlessViewDraw(MyPlugin* instance);
// The view's own bookkeeping after a button event: hides the pointer while
// the adapter reports a relative drag and shows it after the release.
void HeadlessViewPointerHidden(MyPlugin* instance, bool hidden);
// A local file dropped on the view at (x, y) in view pixels, as a window
// hands over a drop: the element under the point gets the path. Nonzero
// when it took the file.
uint32_t HeadlessDropFile(MyPlugin* instance, int32_t x, int32_t y, const char* path);
