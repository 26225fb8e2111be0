// The menus behind the effect-slot add button and the copy buttons of the
// generator and envelope panels, and the paint of the move-effect popup.
//
// Effect slots are parameters 186-188: 0 empty, otherwise effect code
// c = value - 1 of kind c mod 32 (0 Trancegate, 1 Five-band EQ, 2
// Bitcrusher, 3 Flanger, 4 Pattern Delay, 5 Delay Line) and instance
// c / 32 + 1; each instance has its own enable parameter.
//
// Main thread; parameters change through ParameterSetFromUI.
#pragma once

#include <cstdint>

#include "editor/EditorMenus.h"

struct MyPlugin;
struct SynthState;
struct UIState;

constexpr int32_t kEffectKindCount = 6;
constexpr int32_t kEffectInstanceStride = 32; // code of instance i = kind + 32 (i - 1)
constexpr int32_t kEffectCodeCount = 96;
constexpr int32_t kEffectSlotCount = 3;
constexpr int32_t kEffectUnitFirst = 102; // unit id of effect code c: 102 + c

// The enable parameter of effect code c, or -1 for a kind without one.
int32_t EffectEnableParameter(int32_t code);
// The slot (0-2) whose value is code + 1, or -1.
int32_t EffectSlotHolding(const SynthState* synth, int32_t code);
// Adds an effect of kind to a slot parameter: the first instance no slot
// holds goes into the slot and is switched on. False when all three are in
// use (the add button is only offered for an empty slot, so it cannot be).
bool EffectAdd(MyPlugin* instance, int32_t slotParameter, int32_t kind);

// The add-effect menu of a slot's add button (the element's parameter is
// the slot).
void AddEffectMenu(MenuContext* menu);
// The copy menus of the generator panels ("which" 0, 1) and envelope panels
// ("which" 8, 9, 10).
void CopyMenuGenerator1(MenuContext* menu);
void CopyMenuGenerator2(MenuContext* menu);
void CopyMenuEnvelope1(MenuContext* menu);
void CopyMenuEnvelope2(MenuContext* menu);
void CopyMenuEnvelope3(MenuContext* menu);
// Copies an envelope's parameters into another (units 8-10).
void EnvelopeCopy(MyPlugin* instance, uint32_t source, uint32_t destination);

// The move-effect popup's paint, before its elements: the design area in
// PAL_POPUP_WEAK_BACKGROUND.
void MoveEffectPopupPaint(MyPlugin* instance, SynthState* synth, UIState* ui);
