// The parameter widgets besides dials and sliders: toggles and radio
// buttons, the modulation destination picker, the voice-count display, the
// xy pad, the pitch-bend and curve-grid menu buttons, the high-contrast
// decorations and the resize pad. Most first pass every message to the
// toolkit's ParameterControlMessage (press, highlight, release-to-activate,
// reset) and add their own painting and activation.
//
// Main thread; parameter writes go through ParameterSetFromUI.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr uint32_t kWidgetDisabledCheckboxOpacity = 79; // a switched-off unit's check boxes
constexpr int32_t kWidgetHintBoxWidth = 180;
constexpr int32_t kWidgetHintTextWidth = 160;
constexpr uint64_t kWidgetHintTextLimit = 199; // characters of a "check_hint" that are shown

// "toggle" and "radio".
uint64_t ToggleMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                       void* data);
// "pick_modulation_destination": bound to an assignment destination (value
// v: 0 none, else parameter v − 1); a press starts the pick of a target.
uint64_t DestinationPickerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                  uint32_t message, void* data);
// "polyphony": sounding voices and the voice limit; opens the voice menu.
uint64_t PolyphonyMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                          void* data);
// "xy_pad": parameter p is x, p + 1 is y.
uint64_t XYPadMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                      void* data);
// "button_pitch_bend" (the bend-range menu) and "button_grid_settings" (the
// grid menu of curve "which").
uint64_t PitchBendButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t GridButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
// High-contrast decorations: they draw only in the high-contrast skin.
uint64_t HCGroupMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                        void* data);
uint64_t HCLabelMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                        void* data);
uint64_t HCTitleMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                        void* data);
// "resize_pad": occupies its rectangle, ignores every message.
uint64_t ResizePadMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                          void* data);

// In the high-contrast skin, an element with an "hc_label" draws a black box
// with a green edge and its label instead of its image: true when it did.
// Buttons of other modules use it the same way.
bool WidgetHighContrastLabelBox(UIState* ui, const UIElement* element);

// The voice-count text: "7/16", "3/1*" (legato), at most 7 characters.
void PolyphonyText(uint32_t voiceCount, float mono, float limit, float legato, char out[8]);
