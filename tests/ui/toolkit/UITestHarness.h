// The UI test harness: a fresh instrument instance under a temporary HOME
// with a UI opened from a definition text on the headless platform backend.
// Input goes in only through the window adapter's functions (UIMouseButton,
// UIMouseMoved, UIMouseWheel, UIDragUpdate, UIDropFiles, the timer tick);
// elements are found by kind and parameter, never by fixed coordinates;
// frames are painted by the headless view and can be written to PNG.
//
// Every headless failure (an interaction the script did not expect) fails
// the running test, and a test that leaves expected interactions unused
// fails at its end.
//
// The test kinds: the toolkit knows no dials or toggles (they are the
// editor's), so the harness installs small stand-ins for "dial", "slider"
// and "toggle" that use the toolkit's parameter functions the way the
// editor's widgets do, and records every message each element receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/PluginInstance.h"
#include "platform/Platform.h"
#include "platform/au/AUHost.h"
#include "platform/headless/PlatformHeadless.h"
#include "plugin/Instrument.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

// One message an element received.
struct UIReceived {
    uint64_t elementId;
    uint32_t message;
    int32_t x, y; // pointer data in design units (0 without)
    uint8_t modifier0, modifier1;
    int32_t wheel;
};

// Every message test elements received, oldest first, with the editor
// hook's paint messages (32, 33, 34) as element id 0 (x = the argument).
extern std::vector<UIReceived> uiReceived;
// The messages one element received, in order (cursor queries left out).
std::vector<uint32_t> UIMessagesOf(const UIElement* element);

// The frame background the test editor hook paints.
constexpr uint32_t kUITestBackground = 0xFF24211F;

// Installs the host hooks as the product does, the test kinds ("dial",
// "slider", "toggle", "radio", "polyphony") and a
// recording "null"-like kind for every other name through the editor hook;
// UITestKindsRemove restores the empty tables.
void UITestKindsInstall();
void UITestKindsRemove();

class UITest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the UI on the instance at scale 100 or 200 (the display's
    // backing factor 1 or 2); false when it could not.
    bool Open(const std::string& definition, int32_t scale = 100);
    void Close();

    // Finding elements.
    UIElement* Find(const char* kind, const char* parameterLongName = nullptr, int32_t index = 0);
    UIElement* FindById(uint64_t id);
    std::vector<UIElement*> All(UIElementList* list = nullptr);

    // Design units to pixels at the open scale.
    int32_t Pixels(int32_t design) const { return design * scale / 100; }
    int32_t CentreX(const UIElement* e) const { return Pixels(e->x + e->w / 2); }
    int32_t CentreY(const UIElement* e) const { return Pixels(e->y + e->h / 2); }

    // Input through the adapter, positions in pixels.
    bool Button(int32_t x, int32_t y, int32_t kind, bool down, bool shift = false, bool option = false);
    void Click(const UIElement* e, bool shift = false);
    void Move(int32_t x, int32_t y, bool control = false, bool shift = false);
    // A reported motion of (dx, dy) points while the pointer is held.
    void MoveRelative(int32_t dxPoints, int32_t dyPoints, bool control = false, bool shift = false);
    void Wheel(int32_t delta);
    bool Tick();
    void Draw();

    float Value(int32_t parameter) const { return plugin->synth.values[parameter]; }
    uint32_t Pixel(int32_t xDesign, int32_t yDesign) const;
    // With TESSARY_UI_PICTURES set, writes the framebuffer to
    // <build>/test-pictures/ui-toolkit/name (to look at); returns the path.
    std::string WritePicture(const std::string& name) const;
    // Host notifications recorded by the instrument, as "type:parameter".
    std::vector<std::string> HostEvents(size_t from = 0) const;

    std::string home;
    const AUPluginInterface* au = nullptr;
    AUInstance* unit = nullptr;
    MyInstrument* instrument = nullptr;
    MyPlugin* plugin = nullptr;
    UIState* ui = nullptr;
    std::string definition;
    int32_t scale = 100;
    int32_t pointerX = 0, pointerY = 0;

private:
    std::string savedHome;
    bool hadHome = false;
};

// The generated font block, installed once (skips text when it is missing).
bool UITestFontInstall();
