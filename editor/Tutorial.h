// The tutorial player: a tutorial is a sequence of steps read from a
// resource of the pack (the files whose path begins with "tutorials/"). Each
// step switches to a page, tab set and popup, dims everything but a target
// rectangle and explains it in a box beside it with Back, Next and Exit
// buttons. A step may start from a fresh init patch and may advance by
// itself when the user opens the popup the next step is about. The help
// button lists the tutorials.
//
// A tutorial resource (little-endian): u64 magic 0xE7DA0624ECEA1CCE, u64 0,
// then n TutorialStep records of 336 bytes (ui/toolkit/UIState.h), n being
// (size - 16) / 336; bytes behind the last whole step are ignored.
//
// The running tutorial is MyPlugin::tutorial: {resource index, current
// step, step count, advance popup}; UIState::tutorialStep holds a copy of the
// step shown (null while no tutorial runs) and the overlay layer its buttons.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "ui/toolkit/UIState.h"

struct MyPlugin;
struct SynthState;
struct UIElement;

constexpr uint64_t kTutorialMagic = 0xE7DA0624ECEA1CCEull;
constexpr uint64_t kTutorialHeaderBytes = 16;
constexpr uint64_t kTutorialStepBytes = sizeof(TutorialStep);
constexpr uint64_t kTutorialFlagInitPatch = 1;
constexpr uint64_t kTutorialFlagAdvanceOnPopup = 2;
constexpr int32_t kTutorialBoxWidth = 250;
constexpr int32_t kTutorialBoxMargin = 12;
constexpr int32_t kTutorialMenuColumn = 31; // items per column of the help menu

enum TutorialStateWord { kTutorialResource = 0, kTutorialCurrent = 1, kTutorialCount = 2, kTutorialAdvance = 3 };

// A tutorial resource: its title (the menu's text) and bytes.
struct TutorialFile {
    const char32_t* title;
    const uint8_t* bytes;
    uint64_t size;
};

// The tutorials offered: the pack's, unless a program or test set others
// (which must stay alive while they are in use; null restores the pack's).
void TutorialFilesSet(const TutorialFile* files, uint64_t count);
uint64_t TutorialFileCount();
// The bytes of resource index (null past the count).
const uint8_t* TutorialResource(uint64_t index, uint64_t* size);

// The help menu's choice: starts the tutorial whose index is the chosen tag.
void TutorialStart(MenuContext* context);
// Shows step (copied), with next the step after it or null for the last.
void TutorialShowStep(MyPlugin* instance, UIState* ui, const TutorialStep* step, const TutorialStep* next);
// Shows the step the tutorial state names (with its successor).
void TutorialShowCurrentStep(MyPlugin* instance, UIState* ui);
// The popup switch's hook: advances when the step waits for popupId.
void TutorialAutoAdvance(UIState* ui, int32_t popupId);
// Where a step's text box goes for a target (design units).
TutorialBox TutorialBoxPlace(const TutorialStep* step, int32_t textHeight);

uint64_t HelpButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
uint64_t TutorialBackMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                             void* data);
uint64_t TutorialNextMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                             void* data);
uint64_t TutorialExitMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                             void* data);
