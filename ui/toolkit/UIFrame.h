// The frame paint: the background, the element layers (main, page,
// overlay), the overlays of the modal states (MIDI learn, a running bank
// job, modulation assignment, a tutorial step, a file drag) and the readout
// of the parameter being changed, in that fixed order. It also places the
// effect-slot panels (clusters), polls a running bank job and finishes MIDI
// learning.
//
// A partial frame (a timer tick with nothing changed) repaints only what
// animates: the voice-count readout and the editor hook's animated areas.
//
// Main thread. The display feed and the MIDI-learn bytes, which the audio
// thread writes, are read as relaxed atomics.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElementList;

constexpr uint32_t kUIFocusRingColour = 0xFF0033FF;
constexpr int32_t kUIFocusRingThickness = 3;

void UIPaintFrame(SynthState* synth, UIState* ui, MyPlugin* instance, bool partialRequest);
void UIPaintList(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list, bool partial);
void UIPaintModulationTargets(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list);
void UIPaintDropTargets(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list);

// Fills the design area with colour: written at alpha 255, blended below.
void UIDim(UIState* ui, uint32_t colour);
