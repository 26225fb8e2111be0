// The editor of one instance: it exists while the host shows the
// instrument's view. EditorOpen builds the element tree from the UI
// definition text, puts the editor's part of the UI state into its starting
// state and asks the platform for the view, its framebuffer and its timer;
// EditorClose hides the view and frees everything the open built and the
// editor allocated since. The patch is touched by neither.
//
// The editor's own fields live in EditorUIState, a block the UI state points
// at (UIState::editor); it is made at open and freed at close, so every field
// below starts again at its default with every open.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "editor/ElementPictures.h"
#include "editor/SampleLibraryPanel.h"
#include "engine/ShapeData.h"
#include "ui/graphics/FFT.h"
#include "ui/graphics/UIDamage.h"

struct MyPlugin;
struct UIState;

constexpr int32_t kEditorSampleImportRootNote = 60;
constexpr int32_t kEditorPreviewFFTPoints = 128;
constexpr uint32_t kEditorGridHorizontalDefault = 16; // "1/16s"
constexpr uint32_t kEditorGridVerticalDefault = 0;    // no vertical grid
constexpr uint32_t kEditorGridModeCount = 17;         // 0 none, 1 binary, 2-16 "1/ns"
constexpr char kEditorFormulaDefault[] = "sin(x)";
// Characters of a user folder path handed to mkdir, at most.
constexpr uint64_t kEditorFolderPathLimit = 4095;

// The grid of one curve editor: modes 0-16 (EditorMenus: GridMenu).
struct CurveGridRecord {
    uint32_t horizontal;
    uint32_t vertical;
};

// What the curve editors and previews share (CurveEditorStateInitialise).
struct CurveEditorState {
    FFTTable fft;                       // 128 points: the previews' harmonic levels
    CurveGridRecord grids[kShapeCount]; // one per curve of ShapeData
    char* formulaText;                  // the formula-curve command's text (malloc'd)
};

// The page's ground as a full frame starts it: the page artwork with the
// unit backgrounds shown over it, kept while they stay the same (tabs and
// effect slots change it), so that a full frame copies one image instead of
// drawing the panels again over the artwork. Only the tiles the frames since
// the last copy drew over are copied back: the rest still shows the ground.
struct EditorGroundLayer {
    uint32_t* pixels;
    uint32_t width, height;
    uint64_t key;       // what the pixels show; 0 before the first
    uint8_t unitsDrawn; // the frame being painted took its unit backgrounds from here
    UIDamage drawn;     // where the framebuffer no longer shows the ground
};

struct EditorUIState {
    int32_t sampleImportRootNote; // MIDI note, edited by the sample import panel
    CurveEditorState curves;
    int32_t popupCurve;           // the curve of the curve editor a popup shows
    uint8_t menuSeparatorPending; // the last item a dispatch pass counted was a separator
    int32_t moveSourceSlot;       // effect slot 0-2 the move-effect popup moves
    SamplePanelState samples;     // the sample library and import panels
    EditorGroundLayer ground;
    ElementPictures pictures; // the kept pictures of elements and scopes
};

// The view factory's open and the view's close. A second open without a
// close in between is not expected; it is ignored.
void EditorOpen(MyPlugin* instance);
void EditorClose(MyPlugin* instance);
// The two halves, called only from the two functions above.
void EditorBuildUI(UIState* ui, MyPlugin* instance);
void EditorDestroyUI(UIState* ui, MyPlugin* instance);
// Fills the shared curve-editor state: the FFT tables, the 32 grid records
// {16, 0} and the formula text "sin(x)".
void CurveEditorStateInitialise(CurveEditorState* state);

// The UI definition text the editor builds from: the resource pack's, unless
// a program or test set another (which must stay alive while editors are
// open; null restores the pack's). Length 0 and null when there is none.
const char* EditorDefinitionText(uint64_t* length);
void EditorDefinitionSet(const char* text, uint64_t length);

// Installs the editor into the toolkit and the library: the built-in kinds'
// handlers, the toolkit's hook table (UIHooksTable), the patch menu's
// submenu lister and the library's parameter writes. Idempotent; the
// product's wiring calls it before the first instance. Main thread.
void EditorHooksInstall();
