// Parameter-bound controls. Every control that changes a parameter goes
// through ParameterSetFromUI, which stores the value in the instance under
// the global parameter mutex and tells the Audio Unit host. Buttons and
// toggles share ParameterControlMessage: press, drag out and back in,
// release inside to activate (message 29), the pressed highlight and the
// reset gesture. Two helpers tell widgets what value to show and which
// value type is in force.
//
// A parameter outside 0-275 is ignored by every function here: nothing
// indexes the value arrays with it.
//
// Main thread, except ParameterSetFromUI, which a bank worker thread may
// also call. Nothing here allocates.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

// Stores value (limited to 0-1 for the clamped value types; NaN stays NaN
// and -0 becomes 0) in the current patch record and the current values
// under the global parameter mutex, then, with the mutex released, tells
// the host through UIHostHooks (the value on its global element 0 and one
// parameter-value-change notification). element is not used.
void ParameterSetFromUI(UIElement* element, MyPlugin* instance, int32_t parameter, float value);
// The host's begin- and end-gesture notifications around a continuous edit
// (a dial drag), through UIHostHooks: hosts record automation between the two.
void ParameterGestureBegin(MyPlugin* instance, int32_t parameter);
void ParameterGestureEnd(MyPlugin* instance, int32_t parameter);

// The shared handler of buttons and toggles (see the file comment); the
// element's own handler passes every message here first.
uint64_t ParameterControlMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
// The reset gesture: the host default, and back to the earlier value when
// repeated right after.
void ParameterResetGesture(MyPlugin* instance, UIElement* element);

// The current value of a parameter, 0 when there is none.
float UIParameterValue(MyPlugin* instance, int32_t parameter);
// The value a widget draws (stepped, inverted with invert_dial) and the
// modulated value; non-finite values are shown as 0. flag is always 0.
void UIParameterDisplayValue(MyPlugin* instance, const UIElement* element, float* value, float* shown, uint32_t* flag);
// The value type in force: an LFO rate follows its tempo-sync partner.
int32_t UIParameterValueType(SynthState* synth, int32_t parameter);
// True when the element's parameter is switched off by its unit's enable
// parameter (below 0.5).
bool UIParameterDisabled(MyPlugin* instance, int32_t parameter);

// Display helpers for code that turns a value into a whole number (frames,
// steps, "%d"): a non-finite value counts as 0, and the result is kept in
// [low, high]. The stored value is not touched.
float UIDisplayFinite(float value);
int32_t UIDisplayWhole(float value, int32_t low, int32_t high);
