// Popups: full-window pages over the main layer that take the input while
// they are open (the patch browser, the sample library and import panels,
// the storage-locations question, the about page, the move-effect page, and
// an empty page that blocks input while a bank job runs or MIDI learn
// waits). A popup is chosen by a PopupId and described by a static
// PopupDescriptor (ui/toolkit/UIState.h): a definition section, a build
// function, a paint function. PopupOpen switches; the toolkit's page rebuild
// does the destroying and building.
//
// Adding a popup: give it an id in PopupId (UIState.h), a row in the
// descriptor table of Popups.cpp (its section and/or build function, and
// builtByCode 1 when the build function makes its elements), and open it with
// PopupOpen(ui, id).
//
// Main thread, except MIDI learn's two bytes, which the audio thread shares.
#pragma once

#include <cstdint>

#include "ui/toolkit/UIState.h"

struct MyPlugin;

// The descriptor of an id, or null for the main page (0) and for ids that
// select no page.
const PopupDescriptor* PopupDescriptorOf(int32_t popupId);

// Switches to popup id (0 closes the open popup): the descriptor is chosen
// (an unknown id keeps the current one but is stored), the page layer is
// rebuilt and the hovered element forgotten.
void PopupOpen(UIState* ui, int32_t popupId);

// The close buttons of popup pages ("button_close_popup", "button_close_popup_2").
uint64_t PopupCloseButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
uint64_t PopupCloseButton2Message(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                  uint32_t message, void* data);

// Starts learning the controller for the prior (1) or next (2) patch and
// parks the editor on the empty page; the frame paint finishes it.
void MIDILearnStart(MyPlugin* instance, uint8_t which);
