// The header bar's patch controls: previous and next patch, the patch name
// button that opens the patch menu, the two bypass buttons, the microtuning
// badge and the two link buttons, each an element kind of the UI definition.
// PatchStep loads the previous or next patch: through the factory patches in
// natural order of their paths, or through the user patch folder tree, each
// with wrap-around. The editor timer calls it for the MIDI-learned prior and
// next patch controllers too.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Version.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

// A folder walk gives up (loading nothing) after this many moves.
constexpr int32_t kPatchStepPassLimit = 14;
// The version the patch name button shows until the first hover or patch.
constexpr int32_t kEditorVersionMajor = kTessaryVersionMajor, kEditorVersionMinor = kTessaryVersionMinor,
                  kEditorVersionPatch = kTessaryVersionPatch;

// The addresses the two link buttons open.
extern const char32_t kLinkWebsiteAddress[];
extern const char32_t kLinkChatAddress[];

// next 1 steps forward, 0 backward.
void PatchStep(MyPlugin* instance, uint32_t next);
// The MIDI learn menu at element.
void PatchContextMenuShow(MyPlugin* instance, UIElement* element);
// The top-level patch menu at element; nothing without "UserPatches".
void PatchMenuShow(MyPlugin* instance, UIElement* element);

uint64_t HeaderPreviousPatchMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                    uint32_t message, void* data);
uint64_t HeaderNextPatchMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t PatchMenuButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t BypassSequencerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                uint32_t message, void* data);
uint64_t BypassFXMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                         void* data);
uint64_t InfoBadgeMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                          void* data);
uint64_t LinkWebsiteMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);
uint64_t LinkChatMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                         void* data);
