// Dials and sliders: the continuous controls. Every "dial" and "slider"
// element is bound by its "param" key to one parameter; one handler serves
// both (they differ only in the images they draw). It paints the control
// from a strip of frames (one layer for the set value, one for the modulated
// value), turns vertical pointer motion into value changes with the value
// type's sensitivity, snaps with Shift for coarse pitch and amounts, steps
// with the wheel and the keyboard, and toggles between the default and the
// previous value on the reset gesture.
//
// The turn follows the pointer's physical motion: the same movement turns a
// dial as far at every UI scale (the motion arrives in points, which are
// design units at every backing scale).
//
// Main thread. The drag writes the display feed's dragged parameter and
// value, which the audio thread reads.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

// Element value words of the variants.
constexpr float kDialVariantNormal = 1.0f;
constexpr float kDialVariantSmall = 2.0f;
constexpr float kDialVariantTiny = 3.0f;
constexpr float kDialVariantSlider = 4.0f;

constexpr float kDialWheelStep = 0.0002f;  // value per wheel unit (one platform step is 72)
constexpr float kDialKeyboardStep = 0.02f; // continuous parameters
constexpr uint32_t kDialSmoothingOn = 2;   // setting "DialSmoothing"

// Handler of the kinds "dial" and "slider".
uint64_t DialMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                     void* data);

// The vertical pointer motion of the running relative drag, in design units
// (positive downwards): what the dial and the xy pad turn by.
float DialDragMotionY(const UIState* ui);
float DialDragMotionX(const UIState* ui);

// The value a drag of parameter arrives at: start + the value type's factor ×
// motion / 100; with Shift, for coarse pitch and amounts, the nearest of the
// type's snap values.
float DialDragValue(const float* values, int32_t parameter, float start, float motion, bool shift);

// The strip index a value shows: trunc(value × frames) within 0 .. frames.
int32_t DialFrameIndex(float value, int32_t frames);
