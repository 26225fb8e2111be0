// The editor hook: the one function through which the toolkit asks the
// instrument for what it cannot know (UIHooks::editorMessage). The paint
// pass asks it for the frame background (32), the scope previews (33) and
// the parameter readout box (34); the element builder asks it to make the
// element kinds it does not know (40); the unit menus, unit presets and copy
// commands use it to randomise a unit's curves (51) and to write (52) and
// read (53) the state of one synthesis unit as a byte stream.
//
// The unit stream (little-endian): u32 parameter count N (276), the current
// value (f32) of every parameter of the unit in ascending index order, then
// for units with curves each curve as {u16 0xFFFF, u16 loop start, u16 point
// count n, n × {f32 x, f32 y, f32 curvature}}.
//
// Adding a custom element kind: write its handler in its own module and add
// a row to the kind table in EditorHook.cpp (name, handler, and a prepare
// function when the element needs a record of its own).
//
// Main thread. Messages 51 and 53 change curve data under the engine mutex.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;
struct UIKindRequest;

constexpr int32_t kEditorBadgeFirstX = 800;
constexpr int32_t kEditorBadgeStepX = 35;
constexpr int32_t kEditorBadgeY = 17;
constexpr int32_t kEditorBadgeWidth = 30;
constexpr int32_t kEditorBadgeHeight = 16;
constexpr int32_t kEditorReadoutWidth = 120;
constexpr int32_t kEditorReadoutHelpWidth = 180;
constexpr int32_t kEditorScopeSlotBefore = 4; // preview slots of the two scopes
constexpr int32_t kEditorScopeSlotAfter = 5;
constexpr uint32_t kUnitStreamMarker = 0xFFFF;
constexpr uint32_t kEditorAttributeTextLimit = 49; // characters of a curve editor attribute read

// The attribute record of a "curve_editor" element (its context0), made by
// message 40 and freed with the element's list.
struct CurveEditorRecord {
    const uint32_t* lineColour;  // palette entry, or null
    const uint32_t* shadeColour; // palette entry, or null
    uint8_t loopStartSupport;
    uint8_t selectionActive;
    int32_t selectionFirst;
    int32_t selectionEnd; // exclusive
    float bandStartX;     // fractions of the plot width
    float bandEndX;
    int32_t enableParameter; // 0 = none
    // The curve the selection was made on (its block, buffer and count):
    // a curve replaced since then loses the selection (CurveEditor.h).
    const void* selectionShapes;
    const void* selectionPoints;
    uint32_t selectionCount;
};

// Where the parameter readout box (message 34) of an element goes: under
// it (overlapping it by 5), or above it when there is no room below; kept 20
// units from the page's sides. Wider and taller with a help text, taller
// with a hint.
struct EditorReadoutBox {
    int32_t x, y, w, h;
};
EditorReadoutBox EditorReadoutPlace(const float* values, int32_t parameter, const UIElement* element);

// (synth state, UI state, instance, message, argument, data) → 1 for a kind
// message 40 made, else 0. Message 40 comes with null synth state, UI state
// and instance.
uint64_t EditorHookMessage(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message, uint64_t argument,
                           void* data);

// Message 40 on its own: sets the element's handler (and record) for a
// custom kind; false for a name the editor does not know.
bool EditorCreateKind(UIKindRequest* request);

// The definition kind name an element was made from ("dial", "toggle",
// "curve_editor", ...), or null for elements made by code.
const char* EditorKindName(const UIElement* element);

// The curves a unit carries in its stream, in ascending order; returns
// their count (0-3).
int32_t EditorUnitCurves(uint32_t unit, int32_t curves[3]);
