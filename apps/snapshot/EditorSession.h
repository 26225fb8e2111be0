// An instrument with its editor on the headless platform backend, driven the
// way a window drives it: only through the window adapter's functions
// (UIMouseButton, UIMouseMoved, UIMouseWheel, the timer tick, the keyboard
// path). tessary-snapshot's scenarios and the editor's tests both use it.
//
// The product's whole start-up runs (PluginHooksInstall, the resource pack,
// the settings of the current HOME, where the user folders are set to
// HOME/Patches and HOME/Unit Presets when missing, so that the
// storage-locations question stays closed), then the editor is installed and opened
// at UI scale 100 or 200 (the display's backing factor 1 or 2). Positions
// are pixels of the framebuffer unless a name says design units.
//
// Main thread; one session at a time (the headless backend is one record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AUPluginInterface;
struct AUInstance;
struct MyInstrument;
struct MyPlugin;
struct UIState;
struct UIElement;

struct EditorSession {
    const AUPluginInterface* au = nullptr;
    AUInstance* unit = nullptr;
    MyInstrument* instrument = nullptr;
    MyPlugin* plugin = nullptr;
    int32_t scale = 100;
    int32_t pointerX = 0, pointerY = 0; // pixels, where the last event happened
    std::vector<std::string> failures;  // interactions the headless script did not expect
    size_t hostEventsSeen = 0;          // host notifications already looked at
    bool fontInstalled = false;         // the session installed the pack's font
};

// The instrument (no editor yet): the factory, an initialised unit (48 kHz
// stereo, so MIDI can be fed), the font when the pack has one. packPath
// maps that pack first (null: the pack beside the program). False with a
// message when the instrument cannot be made.
bool EditorSessionStart(EditorSession* session, const char* packPath, std::string* message);
// Opens the editor at scale (100 or 200) and draws the first frame.
bool EditorSessionOpen(EditorSession* session, int32_t scale);
void EditorSessionClose(EditorSession* session);
// Closes the editor when open and destroys the instrument.
void EditorSessionEnd(EditorSession* session);
UIState* EditorSessionUI(const EditorSession* session);
// The backing factor of the view changes to scale / 100 (a window moved to
// another display) and the next event finds it.
void EditorSessionSetScale(EditorSession* session, int32_t scale);

// Elements. kind is a definition kind name (EditorKindName); parameter a
// long name or null for any; which a "which" value or NAN for any; nth
// counts the matches from 0. Null when there is none.
UIElement* EditorSessionFind(const EditorSession* session, const char* kind, const char* parameter, float which,
                             int32_t nth);
// Every element of the three layers in tree order.
std::vector<UIElement*> EditorSessionElements(const EditorSession* session);

// Input, positions in pixels.
void EditorSessionButton(EditorSession* session, int32_t x, int32_t y, int32_t kind, bool down, bool shift = false,
                         bool option = false);
void EditorSessionMove(EditorSession* session, int32_t x, int32_t y, bool control = false, bool shift = false);
// A motion of (dx, dy) points while a dial holds the pointer.
void EditorSessionMoveRelative(EditorSession* session, int32_t dxPoints, int32_t dyPoints, bool control = false,
                               bool shift = false);
void EditorSessionWheel(EditorSession* session, int32_t steps);
bool EditorSessionTick(EditorSession* session);
// A full frame, as the view draws after any change.
void EditorSessionDraw(EditorSession* session);
// The centre of an element in pixels, or its point (dx, dy) design units
// from its top-left corner.
void EditorSessionElementPoint(const EditorSession* session, const UIElement* element, int32_t* x, int32_t* y,
                               const int32_t* offset = nullptr);
// One controller message through the instrument's MIDI input, then a short
// render so that the MIDI input sees it.
void EditorSessionController(EditorSession* session, uint8_t controller, uint8_t value);

float EditorSessionValue(const EditorSession* session, int32_t parameter);
// Begin- and end-gesture notifications since the last call, as
// "begin:P end:P ..." (value changes left out).
std::string EditorSessionTakeGestures(EditorSession* session);
// The framebuffer as a PNG; false with a message.
bool EditorSessionWritePNG(const EditorSession* session, const std::string& path, std::string* message);
