// The synth panel's own element kinds: unit backgrounds, the three tab
// switchers (envelopes, math/matrix, LFOs), the effect-slot buttons (add,
// remove, move, move here) and the copy buttons that open the unit and
// curve menus.
//
// Tabs are bits of the UI state's tabMask: 8-10 Envelope 1-3, 13-15 Math 1,
// Math 2, Matrix, 18-20 LFO 1-3. Envelope and math/matrix panels share one
// area, so choosing one of their tabs first clears bits 8-17.
//
// Main thread; slot and enable changes go through ParameterSetFromUI.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr int32_t kTabHeight = 46;
constexpr int32_t kTabWidth = 80;
constexpr uint32_t kTabSharedAreaBits = 0x3FF00;  // bits 8-17

// The tab mask after a press on tab k (0-2) of the switcher with "which".
uint32_t TabMaskAfterPress(uint32_t mask, float which, int32_t k);

// Sets each effect instance's enable parameter to 0 when no slot holds it
// and to 0 or 1 (from its value) when one does; writes only changes.
void EffectEnableSync(SynthState* synth, MyPlugin* instance);

uint64_t UnitBackgroundMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                               uint32_t message, void* data);
uint64_t TabSwitcherMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);
uint64_t DeleteUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
uint64_t MoveUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                               uint32_t message, void* data);
uint64_t AddEffectButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t MoveHereButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                               uint32_t message, void* data);
uint64_t CopyButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
