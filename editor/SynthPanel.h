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
struct MenuContext;

constexpr int32_t kTabHeight = 46;
constexpr int32_t kTabWidth = 80;
constexpr uint32_t kTabSharedAreaBits = 0x3FF00; // bits 8-17

// The tab mask after a press on tab k (0-2) of the switcher with "which".
uint32_t TabMaskAfterPress(uint32_t mask, float which, int32_t k);

// Sets each effect instance's enable parameter to 0 when no slot holds it
// and to 0 or 1 (from its value) when one does; writes only changes.
void EffectEnableSync(SynthState* synth, MyPlugin* instance);

uint64_t UnitBackgroundMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data);
uint64_t TabSwitcherMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);
uint64_t DeleteUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
uint64_t MoveUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data);
uint64_t AddEffectButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t MoveHereButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data);
// "pick_modulation_source" and "pick_pitch_quantize": the value's item text,
// and a menu of the value type's items.
// The two kinds have handlers of their own so that each can be found by its
// kind; they behave alike.
uint64_t ListPickerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
uint64_t PitchQuantizePickerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                    uint32_t message, void* data);
// A menu of item texts for the element's parameter: a text starting with
// '-' gets a separator before it; the item of value - 1 is checked; sorted
// in natural order with a column break every 24 items when sort is set.
// Choosing sets the parameter to the item's index + 1.
void ValueMenuShow(MyPlugin* instance, UIElement* element, const char32_t* const* texts, uint32_t count, bool sort);
// A menu described as "name*description|name*description|..." (a ']' ends
// an entry with a separator after it): each entry's value is the index + 1
// of its name among the item texts (or of its title when it has no '*' or
// the name is not found; -1 when neither is), its title the description.
void ValueMenuShowDescribed(MyPlugin* instance, UIElement* element, const char32_t* const* texts, uint32_t count,
                            const char32_t* described);
void ValueMenuItemChosen(MenuContext* context);
void DescribedValueMenuItemChosen(MenuContext* context);

uint64_t CopyButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
