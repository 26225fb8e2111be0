// The window adapter: the only door between a platform view and the UI.
// The view knows nothing of elements; it calls these functions with pixel
// coordinates, button kinds and modifier bits. The adapter keeps the pointer
// state in the UI state, turns events into element messages, asks the
// element under the pointer for the cursor shape after every event, runs the
// editor timer and decides when frames are painted. A test drives the UI
// through exactly these functions.
//
// Coordinates: pixels of the framebuffer, (0, 0) at the top-left. The UI
// scale S (percent) is trunc(backing scale factor × base scale), at least 1;
// a design unit is S / 100 pixels, and pixels become design units as
// v × 100 / S (truncating toward zero, so (-1, -1) is design (0, 0) at 200 %).
//
// Main thread only. The functions take the instance and do nothing when it
// has no UI state.
#pragma once

#include <cstdint>

#include "ui/toolkit/UIElement.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct PlatformRecord;

// Button kinds of UIMouseButton.
enum UIButtonKind : int32_t {
    kUIButtonLeft = 1,
    kUIButtonOther = 2, // middle and further buttons
    kUIButtonRight = 3,
    kUIButtonDouble = 4, // a left double click (click count exactly 2)
};

// Dispatch codes are element message numbers (UIMessage).
// Position (-1, -1) of UIDragUpdate: a file drag entered; (-1, -2): it left.
constexpr int32_t kUIDragEnter = -1;
constexpr int32_t kUIDragLeave = -2;

PlatformRecord** UIGetPlatformRecord(MyPlugin* instance);
void UISetBackingScaleFactor(MyPlugin* instance, float factor);
// The editor's size in points: the design size × the base scale.
void UIGetWindowSize(MyPlugin* instance, uint32_t* width, uint32_t* height);
void UISetFramebuffer(MyPlugin* instance, uint32_t* pixels, uint32_t width, uint32_t height);
void UIInvalidate(MyPlugin* instance);
// Paints a full frame when one is due.
void UIPaintIfDirty(MyPlugin* instance);

// dx, dy: the event's motion in points (not scaled), used during a relative drag.
void UIMouseMoved(MyPlugin* instance, int32_t x, int32_t y, int32_t dx, int32_t dy, bool control, bool shift);
void UIMouseWheel(MyPlugin* instance, int32_t delta);
// True when an element now drags with a hidden pointer (the view hides it).
bool UIMouseButton(MyPlugin* instance, int32_t x, int32_t y, int32_t kind, bool down, bool shift, bool option);
// Patch-step requests, host values and animation; true when it painted.
bool UITimerTick(MyPlugin* instance);
// UITimerTick without the paint; true when something changed.
bool UITimerPoll(MyPlugin* instance);
// File drag over the view: the answer is whether the element under the
// point takes files (1 for the enter and leave positions).
uint32_t UIDragUpdate(MyPlugin* instance, int32_t x, int32_t y);
// Drops paths (strings one after another, ended by an empty one) on the
// element under the point; its answer.
uint32_t UIDropFiles(MyPlugin* instance, int32_t x, int32_t y, const char32_t* paths);
// The element's rectangle in pixels; without an element the pointer's
// position and size 0. Any out pointer may be null.
void UIGetElementRectPixels(MyPlugin* instance, const UIElement* element, int32_t* x, int32_t* y, int32_t* w,
                            int32_t* h);
// The current patch's name (the default file name of save panels).
const char* UIGetCurrentPatchName(MyPlugin* instance);
// Reads the three user folders from the settings (defaults under home for
// the patch and unit-preset folders; the first default opens the
// storage-locations popup).
void UIResolveUserFolders(MyPlugin* instance, const char32_t* home);

// Turns one pointer event (data x, y in pixels) into an element message;
// returns the data's answer.
uint64_t UIDispatchPointer(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t code, UIPointerData* data);
// S from the backing scale factor and the base scale (never below 1).
void UIScaleRecompute(UIState* ui);

// The keyboard path (no platform event reaches it yet): codes 17-20 move the
// focus between focus stops or "hc_group" elements, 21-24 go to the focused
// element, 25 closes the popup.
void UIFocusStep(MyPlugin* instance, uint32_t code);
void UIFocusSet(UIState* ui, UIElement* element);

// The toolkit's half of opening an editor, for programs and tests that show
// a definition without the instrument's editor: the UI state, the three
// layers, the "default" section of text (which must stay alive while the UI
// is open), the page layer, the platform view (shown, timer running).
// False when memory ran out. UIClose undoes it.
bool UIOpen(MyPlugin* instance, const char* text, uint64_t length);
void UIClose(MyPlugin* instance);
