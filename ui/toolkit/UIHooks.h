// The seam through which the toolkit reaches the editor and the subsystems
// above it. The toolkit knows nothing of this instrument: what it needs from
// it (the frame background, the readout box, custom element kinds, popups,
// patch stepping, the parameter menu, the bank job) it asks through this
// table, which the editor fills once at start-up, before the first editor
// opens (EditorHooksInstall in editor/, beside PluginHooksInstall).
//
// Every entry may be null, meaning "nothing above the toolkit handles this":
// the toolkit then skips the call (and answers 0 / false where it needs an
// answer). Tests install their own entries and restore the table after.
//
// The built-in element kinds whose behaviour belongs to the editor ("dial",
// "toggle", ...) are not here: the editor gives their handlers to the
// builder with UIBuilderSetKindHandler (UIBuilder.h).
//
// Every entry is called on the main thread, may allocate and may show
// platform dialogs or menus; user is the table's own user word.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

// Application messages of the editor hook.
enum UIApplicationMessage : uint32_t {
    kUIAppBackground = 32,  // full frames, normal skins: the frame background
    kUIAppAfterLayers = 33, // after the main layer; argument: the partial flag
    kUIAppReadout = 34,     // argument: the parameter; data: the element
    kUIAppCreateKind = 40,  // data: UIKindRequest; answer 1 when the kind was made
    kUIAppRandomiseUnit = 51,
    kUIAppUnitWrite = 52,
    kUIAppUnitRead = 53,
};

struct UIHooks {
    void* user;
    // The editor hook: application messages 32-57. Message 40 comes with
    // null synth state, UI state and instance.
    uint64_t (*editorMessage)(void* user, SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message,
                              uint64_t argument, void* data);
    // Switches the popup (0 closes it): the editor's PopupOpen, which
    // rebuilds the page layer with UIPageBuild.
    void (*popupOpen)(void* user, UIState* ui, int32_t popupId);
    // Steps to the prior (0) or next (1) patch.
    void (*patchStep)(void* user, MyPlugin* instance, uint32_t direction);
    // The right-click menu of an element bound to parameter.
    void (*parameterContextMenu)(void* user, MyPlugin* instance, UIElement* element, int32_t parameter);
    // Actions of the background menu.
    void (*reloadCustomSkin)(void* user, MyPlugin* instance);
    void (*panic)(void* user, MyPlugin* instance);
    // Polls the running bank job; true when it has finished (or none runs).
    bool (*bankJobFinish)(void* user, MyPlugin* instance);
    // Every tick of the refresh timer, before anything is painted: work the
    // editor keeps until its view is on screen in its window (a message
    // from the start-up, shown then without holding anything up).
    void (*timerTick)(void* user, MyPlugin* instance);
    // The editor's open and close (the platform view calls them when a host
    // asks for the view and when the view leaves its window).
    void (*editorOpen)(void* user, MyPlugin* instance);
    void (*editorClose)(void* user, MyPlugin* instance);
};

extern UIHooks UIHooksTable;

// What the toolkit asks of the Audio Unit side of the instance: a second
// table of the same shape, filled by the product's wiring
// (plugin/PluginWiring.cpp), since the instrument sits above the toolkit.
// Null entries: no host (tools, tests without an instrument); nothing is
// told and nothing is merged.
struct UIHostHooks {
    void* user;
    // A parameter the editor set: store it on the host's global element 0
    // and send one parameter-value-change notification. Main thread (or a
    // bank worker), with no lock held.
    void (*parameterChanged)(void* user, MyPlugin* instance, int32_t parameter, float value);
    // The begin- (true) or end-gesture (false) notification of a parameter.
    void (*parameterGesture)(void* user, MyPlugin* instance, int32_t parameter, bool begin);
    // Merges the values the host set since the last merge into the current
    // values; true when there were any. Main thread (the timer tick).
    bool (*syncHostParameters)(void* user, MyPlugin* instance);
};

extern UIHostHooks UIHostHooksTable;

// Calls the editor hook, 0 when there is none.
uint64_t UIEditorMessage(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message, uint64_t argument,
                         void* data);
// PopupOpen through the hook. Without an editor the toolkit switches itself:
// it stores the id, drops the descriptor for 0, rebuilds the page layer and
// clears the hovered element.
void UIPopupOpen(UIState* ui, int32_t popupId);
