// The trancegate's step grid ("trancegate") and the pattern delay's level
// grid ("pattern_delay_editor"); "which" is the effect instance 0-2. Both
// edit the patch's step data in ShapeData in place, under the engine mutex
// (the audio thread reads the same bytes), and draw 16 steps 10 design units
// apart: the trancegate two rows of 7 × 13 cells (left pattern above, right
// below when Stereo is on), the pattern delay one 7 × 28 cell per step with
// a bar for each of its two rows.
//
// Main thread.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr int32_t kStepCount = 16;
constexpr int32_t kStepPitch = 10; // design units from one step to the next
constexpr int32_t kStepCellWidth = 7;
constexpr int32_t kTrancegateCellHeight = 13;
constexpr int32_t kTrancegateRowPitch = 15;
constexpr int32_t kPatternDelayCellHeight = 28;

// The step under a horizontal offset from the element's left edge, or -1
// outside the accepted range (-10 to 158 design units).
int32_t StepAt(int32_t dx);

uint64_t TrancegateMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
uint64_t PatternDelayEditorMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                   uint32_t message, void* data);
