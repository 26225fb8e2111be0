// The menus behind the curves: the curve menu of each used curve (preset
// shapes, a curve from an audio file or from a typed formula, copies of the
// other curves, the sibling unit copies and the unit menu items), and the
// point and selection menus of the curve editor. All are immediate-mode
// menus (EditorMenus.h). Every change of points happens under the engine
// mutex and clears the selection of the curve editors showing that curve.
//
// Main thread.
#pragma once

#include <cstdint>

#include "editor/EditorMenus.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

enum CurvePreset : int32_t {
    kCurvePresetNone = -1,
    kCurvePresetAudioFile = -2,
    kCurvePresetFormula = -3,
    kCurvePresetTriangle = 0,
    kCurvePresetRampUp,
    kCurvePresetRampDown,
    kCurvePresetSine,
    kCurvePresetPulse25,
    kCurvePresetPulse50,
    kCurvePresetPulse75,
    kCurvePresetRandomSpikes,
    kCurvePresetRandomHills,
    kCurvePresetRandomSteps,
    kCurvePresetCount,
};

constexpr int32_t kCurvePresetRoom = 100;   // points allocated for a preset (at most 33 are used)
constexpr int32_t kCurveSampledPoints = 60; // points of a curve from a file or a formula
constexpr uint64_t kCurveAudioFileLimit = 0x10000000;
constexpr float kCurveFormulaFlatRange = 0.00001f;
extern const char kCurveAudioFileErrorText[]; // "The file could not be loaded, or was too large."
extern const char kCurveFormulaPromptText[];  // "Enter the formula for the y-position in terms of x:"

// The preset items (and their separators): the chosen preset 0..9,
// kCurvePresetAudioFile, kCurvePresetFormula, or kCurvePresetNone.
int32_t CurvePresetMenuItems(MenuContext* menu);
// Applies a preset to curve; the audio file and formula presets open their
// file panel or prompt, whose answers call the two functions below.
void CurvePresetApply(MyPlugin* instance, SynthState* synth, UIState* ui, int32_t preset, int32_t curve);
// The file panel's answer (user = the curve): the descriptor is closed
// (never when negative), the file is read whole by path and decoded.
void CurveFromAudioFile(MyPlugin* instance, void* user, int descriptor, const char32_t* path);
// The prompt's answer (data = the curve): the text becomes the remembered
// formula; its 60 values are evaluated before the engine mutex is taken.
void CurveFromFormula(MenuContext* context, const char* text);
// The same two without the dialogs: frames of the first channel of a
// decoded file (stride samples apart), and a formula.
void CurveSetFromSamples(SynthState* synth, UIState* ui, int32_t curve, const float* samples, uint64_t frames,
                         uint32_t stride);
void CurveSetFromFormula(SynthState* synth, UIState* ui, int32_t curve, const char* formula);

// The point menu and the selection menu of curvePointMenuTarget.
void PointMenu(MenuContext* menu);
void SelectionMenu(MenuContext* menu);

// The eleven curve menus (generator curves 0-5, Math 1 and 2, LFO 1-3).
void CurveMenuMath1(MenuContext* menu);
void CurveMenuMath2(MenuContext* menu);
void CurveMenuLFO1(MenuContext* menu);
void CurveMenuLFO2(MenuContext* menu);
void CurveMenuLFO3(MenuContext* menu);
void CurveMenuGenerator1(MenuContext* menu);
void CurveMenuGenerator2(MenuContext* menu);
void CurveMenuGenerator3(MenuContext* menu);
void CurveMenuGenerator4(MenuContext* menu);
void CurveMenuGenerator5(MenuContext* menu);
void CurveMenuGenerator6(MenuContext* menu);
// The curve menu of a copy button's "which" (13, 14, 18-20, 50-55), or null.
EditorMenuFunction CurveMenuForUnit(int32_t which);

// The value "&Copy value" keeps for "Paste &value" (process-wide, 0 at start).
extern float curveValueClipboard;
