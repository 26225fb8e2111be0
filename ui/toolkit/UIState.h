// The per-instance UI state: the toolkit's fields in the order the tree,
// the frame paint and the window adapter use them, plus one pointer to the
// editor's own block. It is created with the instance (PluginHooks
// uiStateCreate) and filled when the editor opens; the element tree it
// holds lives from the open to the close.
//
// Main thread only, except where a field says otherwise.
#pragma once

#include <cstdint>

#include "ui/graphics/UIPainter.h"
#include "ui/toolkit/UIElement.h"

struct MyPlugin;
struct SynthState;
struct EditorUIState; // the editor's block, owned by the editor

// The editor's design size: the nominal size of the main page image.
constexpr int32_t kUIDesignWidth = 1381;
constexpr int32_t kUIDesignHeight = 702;
constexpr int32_t kUIPreviewSlotCount = 32;
constexpr int32_t kUIClusterTableSize = 16;
constexpr int32_t kUIFolderSlotCount = 3; // sample store, user patches, unit presets
constexpr uint32_t kUITabMaskStart = 0x40100;
constexpr int32_t kUIRemoveAssignHeight = 20;
constexpr uint32_t kUISkinHighContrast = 65534;
constexpr uint32_t kUISkinCustom = 65535;

// A page shown over the main layer (the popups of the editor). Static,
// read-only records owned by the editor.
struct PopupDescriptor {
    const char* section;  // UI-definition section of its elements, or null
    uint64_t builtByCode; // 1: build makes the elements; the editor close switches it off first
    void (*build)(UIState* ui);
    void (*paint)(MyPlugin* instance, SynthState* synth, UIState* ui);
};

enum PopupId : int32_t {
    kPopupMain = 0,
    kPopupPatchBrowser = -8,
    kPopupEmpty = -6, // blocks input while a bank job runs or MIDI learn waits
    kPopupStorageLocations = -5,
    kPopupSampleImport = -4,
    kPopupSampleLibrary = -3,
    kPopupAbout = -2,
    kPopupMoveEffect = 1,
};

// One step of a tutorial resource (a storage format of the pack; 336 bytes).
struct TutorialStep {
    uint32_t page;
    int32_t popupId;
    uint64_t tabMask; // the low 32 bits are used
    int32_t targetX, targetY, targetW, targetH;
    char text[296]; // zero-terminated; the last byte is forced to zero when drawn
    uint64_t flags;
};
static_assert(sizeof(TutorialStep) == 336, "a tutorial step is a 336-byte record");

// The tutorial's text box, design units.
struct TutorialBox {
    int32_t x, margin, width, textHeight, y;
};

enum UIPreviewMode : uint8_t { kUIPreviewOscilloscope = 0, kUIPreviewHarmonicLevels = 1 };

struct UIPreviewSlot {
    int32_t x, y, w, h; // design units
    int32_t page;
    const uint32_t* colour; // one entry of the runtime palette, or null
    uint8_t mode;           // UIPreviewMode
};

struct UIClusterEntry {
    int32_t dx, dy;
    int32_t cluster;
};

struct UIState {
    uint8_t open;                  // the editor is open; nothing paints while 0
    uint32_t modulationShownLatch; // the display feed's active flag at the last forced full frame
    int32_t lastResetParameter;    // reset gesture memory, -1 none
    float valueBeforeReset;
    char32_t* folderSlots[kUIFolderSlotCount]; // malloc'd wide paths, or null
    UIFramebuffer framebuffer;                 // the platform's pixels
    uint8_t dirty;                             // a full frame is due
    UIElement* textClipElement;                // set by a handler around its own text drawing
    UIPreviewSlot previewSlots[kUIPreviewSlotCount];
    float backingScaleFactor;
    int32_t page;
    uint32_t tabMask;
    UIClusterEntry clusterTable[kUIClusterTableSize];
    UIElement* hovered;
    UIElement* focused;
    UIElement* savedFocus;
    UIElement* keyboardTarget; // last changed by keyboard: its readout is shown
    uint8_t dropHighlight;     // files are being dragged over the view

    // Where the builder puts elements (UIBuildSection sets all four).
    const char* buildSection;
    UIElementList* buildList;
    UIElementList* buildRoot; // the list the section build started in
    int32_t buildSkipDepth;   // depth inside a body whose element was not built
    uint8_t buildLastCreated; // the last definition made an element

    // Layers: overlay, page (popup) and main, roots in that order.
    UIElementList* mainList;
    UIElementList layers;
    UIElementList* pageList;
    const PopupDescriptor* popup; // null on the main page
    int32_t popupId;
    UIElementList* overlayList;
    TutorialStep* tutorialStep; // heap copy while a tutorial runs, else null
    TutorialBox tutorialBox;

    // Modulation assignment.
    int32_t removeAssignX, removeAssignY, removeAssignW; // the "Remove assign" strip
    int32_t assignParameter;                             // the picker parameter waiting for a target, -1 none
    UIElement* assignPicker;

    // Pointer drag.
    int32_t relativeMotionX, relativeMotionY; // the press position minus every reported motion
    int32_t pressPositionX, pressPositionY;   // pixels
    float dragStartValues[2];
    UIElement* relativeDragElement; // drags with a hidden pointer
    UIElement* pressedElement;      // took the press
    int32_t scrollGrabOffset;

    const char* jobProgressText; // shown while a bank job runs (static text of the job)
    int32_t pointerX, pointerY;  // pixels, last reported by the view

    // The definition text the builder reads (the pack's, or one handed to UIOpen).
    const char* definitionText;
    uint64_t definitionLength;

    EditorUIState* editor; // the editor's fields, owned by the editor
    // The patch name button stopped showing the version banner: kept for
    // the instance's life, across closing and opening the editor.
    uint8_t versionBannerDone;
};

// The instance lifecycle hooks: a zeroed state in plugin->ui, and its release
// (the layers and everything the toolkit owns in it). Main thread.
void UIStateCreate(MyPlugin* instance);
void UIStateDestroy(MyPlugin* instance);

// The three layer roots with their empty child lists, and the three layer
// pointers. False when memory ran out (nothing is left half made).
bool UILayersCreate(UIState* ui);
// Destroys the whole tree (every layer) and frees the layer list's arrays.
void UILayersDestroy(UIState* ui);

// True while the skin is the high-contrast one.
bool UIIsHighContrast();
// True while the skin is the custom one.
bool UIIsCustomSkin();
