// The element tree: every widget of the editor is a small reference-counted
// UIElement held in a growable UIElementList. An element has a rectangle in
// design units, visibility conditions (page, tab mask, a parameter match),
// an optional bound parameter and one message handler; everything it does
// happens in that handler, which answers the numbered messages below.
//
// Lists own their elements and a pool of allocations (texts the builder
// copied, records the editor attached) that is freed with the list. The
// editor's top list holds three layer roots (overlay, page, main), each
// owning the child list of its layer; hit tests walk them in that order and
// the frame paint in the reverse.
//
// Everything here runs on the main thread; only the element id counter is
// shared (atomic) so that ids stay unique across instances.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;
struct UIElementList;

// (synth state, UI state, instance, element, message, data) → answer.
typedef uint64_t (*UIElementHandler)(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                     uint32_t message, void* data);

// Element messages (the data each carries is named in the comment).
enum UIMessage : uint32_t {
    kUIMessagePaint = 0,           // uint8_t: 1 = paint highlighted (modulation assignment)
    kUIMessageCursor = 1,          // UIPointerData; answer = cursor shape 0-3
    kUIMessageDropQuery = 3,       // UIPointerData; answer nonzero = takes files
    kUIMessageOverlayPaint = 4,    // pressed element, at the end of a full frame
    kUIMessageDestroy = 5,         // synth state and instance are null
    kUIMessageLeftPress = 6,       // UIPointerData; modifier0 = Shift
    kUIMessageRightPress = 7,      // UIPointerData; modifier0 = Shift
    kUIMessageContextClick = 8,    // UIPointerData (right release)
    kUIMessageReset = 9,           // UIPointerData (position only)
    kUIMessageDoubleClick = 10,    // UIPointerData; answer nonzero = used
    kUIMessageWheel = 11,          // UIPointerData; wheel = delta × 72
    kUIMessageDrag = 12,           // UIPointerData; modifier0 = Shift, modifier1 = Control
    kUIMessageModifierChange = 13, // uint8_t: modifier state
    kUIMessageRelease = 14,        // UIPointerData; modifier0 = Shift
    kUIMessageDrop = 15,           // UIPointerData with paths
    kUIMessageHover = 16,          // UIPointerData
    kUIMessageFocusNext = 17,
    kUIMessageFocusPrevious = 18,
    kUIMessageFocusNextGroup = 19,
    kUIMessageFocusPreviousGroup = 20,
    kUIMessageKeyPress = 21,
    kUIMessageKeyRelease = 22,
    kUIMessageKeyStepUp = 23,
    kUIMessageKeyStepDown = 24,
    kUIMessageClosePopup = 25,
    kUIMessageKindQuery = 26,      // uint32_t answer
    kUIMessageDescription = 27,    // UIDescriptionRequest
    kUIMessageActivate = 29,       // the release's UIPointerData, or zeroed data after a key
    kUIMessagePaintContent = 30,   // as kUIMessagePaint
    kUIMessageHighlightQuery = 31, // UIHighlightRequest
};

// Answers to the kind query.
enum UIKind : uint32_t {
    kUIKindPlain = 1,
    kUIKindFocusFirst = 4, // 4-9 are focus stops
    kUIKindFocusLast = 9,
    kUIKindLayerRoot = 10,
};

// Element flags.
enum UIElementFlag : uint16_t {
    kUIFlagHasUsedIndicator = 1,
    kUIFlagRadio = 2,
    kUIFlagInvertDial = 4,
    kUIFlagNoHit = 8,             // the element and its subtree take no pointer and no focus
    kUIFlagAllowInModAssign = 16, // keeps working while modulation assignment runs
    kUIFlagOwnContextMenu = 32,   // a right click goes to the element, not the parameter menu
    kUIFlagBipolar = 64,
    kUIFlagLabelAltPos = 128,
    kUIFlagDestroyed = 256, // destroyed while a handler still held a reference
    kUIFlagPressed = 512,   // pressed and the pointer is inside
};

constexpr int8_t kUIPageAll = -1;
constexpr uint8_t kUIPageUnplacedBit = 0x80; // set on a clustered element while its cluster is not placed
constexpr int16_t kUIParameterNone = -1;

struct UIElement {
    UIElementList* parentList;
    UIElementList* childList; // null until the first child
    UIElementHandler handler;
    void* context0; // built elements: pooled "check_hint" text; code-made: the handler's record
    void* context1; // built elements: pooled "hc_label" text
    uint64_t id;
    int32_t x, y, w, h; // design units, relative to the editor's top-left corner
    uint32_t value;     // kind-specific word (a float's bits for dials, "which"; raw for "value")
    uint32_t tabMask;   // 0 = every tab
    float matchValue;
    uint32_t referenceCount;
    uint16_t flags;
    int16_t parameter;      // 0-275, -1 none
    int16_t matchParameter; // 0 = no match test
    int16_t cluster;        // 0 = none
    int8_t page;            // -1 = every page
    uint8_t disabled;       // recomputed by every paint
    uint64_t userWord;
};

struct UIElementList {
    UIElement** elements;
    uint64_t count;
    uint64_t capacity;
    void** pool; // allocations owned by the list (malloc'd)
    int32_t poolCount;
    uint64_t poolCapacity;
    UIElement* owner; // the element whose child list this is; null for a top list
};

// Data of the pointer messages. Fields a message does not use are zero.
struct UIPointerData {
    int32_t x, y; // design units
    uint8_t modifier0;
    uint8_t modifier1;
    int32_t wheel;
    const char32_t* paths; // dropped paths: strings one after another, ended by an empty one
    uint32_t answer;       // set by the element
};

struct UIDescriptionRequest {
    char* buffer;
    uint64_t size;
};

struct UIHighlightRequest {
    int32_t x, y, w, h; // relative to the element; 0, 0, w, h to start with
    uint32_t colour;    // PAL_BUTTON_PRESSED_OVERLAY to start with
    int32_t radius;     // 0 to start with
};

// The element's value word as a float (dials, sliders, "which").
float UIElementValueFloat(const UIElement* element);
void UIElementSetValueFloat(UIElement* element, float value);

// A new element with the defaults (fresh id, reference count 1, page -1,
// parameter -1, all else zero) appended to list; null when memory runs out.
UIElement* UIElementCreate(UIElementList* list, UIElementHandler handler);
// Fills *element with the defaults of UIElementCreate (a new id included)
// without allocating; the builder prepares an element this way first.
void UIElementInitialise(UIElement* element, UIElementHandler handler);
// Copies *prepared into a new record appended to list; null when memory runs out.
UIElement* UIElementListAppendCopy(UIElementList* list, const UIElement* prepared);
// The next element id (the first is 1).
uint64_t UIElementNextId();

// The element's child list, created (empty, owner set) when absent; null
// when memory runs out.
UIElementList* UIElementGetChildList(UIElement* element);
// One reference less; the record is freed at 0. Nothing when already 0.
void UIElementRelease(UIElement* element);
// Destroys every element of list (children first, message 5, UI state
// pointers cleared) and frees its arrays and pool; the list record stays.
void UIElementDestroyList(UIElementList* list, UIState* ui);

// Hands allocation (malloc'd) to the list, which frees it with its pool.
// False (and allocation freed) when memory runs out.
bool UIElementListPoolAdd(UIElementList* list, void* allocation);
// A zero-terminated copy of length bytes of text kept in the list's pool;
// null when memory runs out.
char* UIElementListPoolString(UIElementList* list, const char* text, uint64_t length);
// A heap copy of text (malloc); null for null or when memory runs out.
char* UIStringDuplicate(const char* text);

bool UIElementIsVisible(SynthState* synth, UIState* ui, const UIElement* element);
// The element under point (design units) in list, children before their
// parent, earlier siblings first; null for none.
UIElement* UIHitTest(UIElementList* list, int32_t x, int32_t y, UIState* ui, SynthState* synth);
// UIHitTest over the three layers (overlay, page, main).
UIElement* UIHitTestLayers(int32_t x, int32_t y, UIState* ui, SynthState* synth);
// Moves the element and every descendant.
void UIElementMove(UIElement* element, int32_t dx, int32_t dy);

// The hovered element, or null while modulation assignment runs.
UIElement* UIGetHoveredElement(UIState* ui);
bool UIIsElementHovered(UIState* ui, const UIElement* element);

// Rebuilds the page layer for the current popup (destroy, definition
// section, build function, main layer blocked, focus saved).
void UIPageBuild(UIState* ui);

// Handler of the layer roots: kind 10, nothing else.
uint64_t UILayerRootMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);
// Handler of kind "null": kind 1, nothing else.
uint64_t UINullElementMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                              void* data);
