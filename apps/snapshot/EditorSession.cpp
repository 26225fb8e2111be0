// An instrument with its editor on the headless backend.
#include "apps/snapshot/EditorSession.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/Editor.h"
#include "editor/EditorHook.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/ResPack.h"
#include "platform/au/AUHost.h"
#include "platform/headless/PlatformHeadless.h"
#include "plugin/Instrument.h"
#include "resources/ResPackLayout.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

// Builds an instrument with no window around it and plays the window's part: starting makes the
// unit, opening shows the editor, the input functions feed pointer events, and the rest read back
// elements, values, gestures and pixels. The shared EditorSession carries the handles, the scale
// and the last pointer position from one call to the next. Start must come before open, and open
// before input or drawing. Ending undoes it in reverse, with the editor closed and the font
// removed before the unit is destroyed.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

// user is the session registered in EditorSessionStart, so the session must stay at its address
// until EditorSessionEnd clears the handler.
static void RecordFailure(void* user, const char* text) { ((EditorSession*)user)->failures.push_back(text); }

// The pack's font, unless one is installed already, and the palette. True
// when the session installed the font (it reads the pack in place, so it
// goes before the pack does).
static bool InstallFont() {
    // The palette is reset before the early return, so it happens even when a font is already
    // there.
    UIPaletteResetDefaults();
    TextFontTable table;
    // A size that can be selected means someone else installed a font. False keeps
    // EditorSessionEnd from uninstalling it.
    if (TextFontSizeSelect(kTextSmall, &table)) return false;
#ifdef TESSARY_RESPACK_HAS_Font
    const uint8_t* block = ResPackRange(kResPackBlockFontOffset, kResPackBlockFontSize);
    const char* message = nullptr;
    return block && TextFontInstall(block, kResPackBlockFontSize, &message);
#else
    return false;
#endif
}

// A HOME without the user folders in its settings would open the
// storage-locations question over the editor: they are set under HOME.
static void SetUserFolders() {
    // keys and leaves pair up by index: with HOME=/tmp/h, UserPatches becomes /tmp/h/Patches.
    static const char32_t* const keys[] = {U"UserPatches", U"UserUnitPresets"};
    static const char* const leaves[] = {"/Patches", "/Unit Presets"};
    const char* home = getenv("HOME");
    if (!home || !*home) return;
    for (int i = 0; i < 2; i++) {
        char32_t* present = SettingsReadString(keys[i], 0);
        // Only a missing key is filled in, so a folder already chosen in the settings is kept.
        if (!present) {
            std::string folder = std::string(home) + leaves[i];
            FolderCreateAll(folder.c_str());
            char32_t* wide = WCharStringFromCString(folder.c_str(), -1);
            if (wide) SettingsWrite(keys[i], wide);
            free(wide);
        }
        free(present);
    }
}

// The settings and the pack come first because creating the unit and installing the font follow
// from them. A failure leaves the session partly filled, and EditorSessionEnd copes with that
// because it tests each handle.
bool EditorSessionStart(EditorSession* session, const char* packPath, std::string* message) {
    SetUserFolders();
    if (packPath && !ResPackLoadFromPath(packPath)) {
        *message = std::string("cannot map the resource pack ") + packPath;
        return false;
    }
    HeadlessReset();
    HeadlessSetFailureHandler(RecordFailure, session);
    session->au = MyInstrumentFactory(nullptr);
    EditorHooksInstall();
    // A null factory result also ends up as a null unit, so one test below covers both failures.
    session->unit = session->au ? session->au->create() : nullptr;
    if (!session->unit) {
        *message = "the instrument could not be created";
        return false;
    }
    // instrument and plugin are borrowed from the unit and go away with it. Only the unit is
    // destroyed explicitly.
    session->instrument = static_cast<MyInstrument*>(session->unit->unit);
    session->plugin = session->instrument->plugin;
    session->au->setOutputFormat(session->unit, 48000.0, 2);
    session->au->initialise(session->unit);
    // This needs the pack mapped above. A false result is no failure of the start, it only records
    // that there is nothing to uninstall.
    session->fontInstalled = InstallFont();
    return true;
}

// Null before a start and after an end, which callers such as EditorSessionElements rely on.
UIState* EditorSessionUI(const EditorSession* session) { return session->plugin ? session->plugin->ui : nullptr; }

// scale is a percentage: 200 gives a backing factor of 2.0. Nothing is drawn here, so callers that
// want the new size on screen draw afterwards.
void EditorSessionSetScale(EditorSession* session, int32_t scale) {
    session->scale = scale;
    HeadlessViewSetScreenScale(session->plugin, (float)scale / 100.0f);
    HeadlessViewUpdateScaleFactor(session->plugin);
}

bool EditorSessionOpen(EditorSession* session, int32_t scale) {
    if (!session->plugin || !session->plugin->ui) return false;
    EditorOpen(session->plugin);
    UIState* ui = session->plugin->ui;
    // Whether the editor opened is read from the UI state.
    if (!ui->open) return false;
    EditorSessionSetScale(session, scale);
    // A changed factor is otherwise picked up by the next event, and the first frame is drawn
    // before there is one.
    UIScaleRecompute(ui);
    EditorSessionDraw(session);
    return true;
}

// Does nothing when the editor is not open, so it can be called repeatedly.
void EditorSessionClose(EditorSession* session) {
    if (session->plugin && session->plugin->ui && session->plugin->ui->open) EditorClose(session->plugin);
}

// Works after a failed start and when called twice, since the handles are tested and then cleared.
// The failure handler goes last, so interactions during closing are still recorded.
void EditorSessionEnd(EditorSession* session) {
    EditorSessionClose(session);
    if (session->fontInstalled) TextFontUninstall();
    session->fontInstalled = false;
    if (session->au && session->unit) session->au->destroy(session->unit);
    session->unit = nullptr;
    session->plugin = nullptr;
    session->instrument = nullptr;
    HeadlessSetFailureHandler(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Elements

static void Collect(UIElementList* list, std::vector<UIElement*>* out) {
    // An element without children has a null list, which ends the recursion. Parents are added
    // before their children.
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        if (!list->elements[i]) continue;
        out->push_back(list->elements[i]);
        Collect(list->elements[i]->childList, out);
    }
}

std::vector<UIElement*> EditorSessionElements(const EditorSession* session) {
    std::vector<UIElement*> out;
    UIState* ui = EditorSessionUI(session);
    if (ui) Collect(&ui->layers, &out);
    return out;
}

UIElement* EditorSessionFind(const EditorSession* session, const char* kind, const char* parameter, float which,
                             int32_t nth) {
    // -2 stands for no filter. An unknown name gives a negative index and ends the search, so it
    // is not mistaken for "any parameter".
    int32_t wanted = parameter ? ParameterFindByLongName(parameter) : -2;
    if (parameter && wanted < 0) return nullptr;
    for (UIElement* e : EditorSessionElements(session)) {
        const char* name = EditorKindName(e);
        if (!name || strcmp(name, kind) != 0) continue;
        if (wanted != -2 && e->parameter != wanted) continue;
        if (!std::isnan(which) && UIElementValueFloat(e) != which) continue;
        // nth counts down over the matches: 2 passes two of them by and returns the third.
        if (nth-- == 0) return e;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Input

void EditorSessionButton(EditorSession* session, int32_t x, int32_t y, int32_t kind, bool down, bool shift,
                         bool option) {
    // The position is kept because later moves work out their deltas from it.
    session->pointerX = x;
    session->pointerY = y;
    bool relative = UIMouseButton(session->plugin, x, y, kind, down, shift, option);
    HeadlessViewPointerHidden(session->plugin, relative);
}

void EditorSessionMove(EditorSession* session, int32_t x, int32_t y, bool control, bool shift) {
    // scale must be at least 100, since factor is a divisor. At 200, a move from x 100 to 107
    // reports 7 / 2 = 3 points.
    int32_t factor = session->scale / 100;
    UIMouseMoved(session->plugin, x, y, (x - session->pointerX) / factor, (y - session->pointerY) / factor, control,
                 shift);
    session->pointerX = x;
    session->pointerY = y;
}

void EditorSessionMoveRelative(EditorSession* session, int32_t dxPoints, int32_t dyPoints, bool control, bool shift) {
    // The stored pointer position is left alone, so each relative motion starts from the same
    // place. At scale 200 with the pointer at 100, dx 5 passes position 110 and delta 5.
    int32_t factor = session->scale / 100;
    UIMouseMoved(session->plugin, session->pointerX + dxPoints * factor, session->pointerY + dyPoints * factor,
                 dxPoints, dyPoints, control, shift);
}

void EditorSessionWheel(EditorSession* session, int32_t steps) { UIMouseWheel(session->plugin, steps); }

bool EditorSessionTick(EditorSession* session) { return HeadlessTimerFire(session->plugin); }

void EditorSessionDraw(EditorSession* session) {
    UIInvalidate(session->plugin);
    HeadlessViewDraw(session->plugin);
}

void EditorSessionElementPoint(const EditorSession* session, const UIElement* e, int32_t* x, int32_t* y,
                               const int32_t* offset) {
    // At scale 200, an element at x 10 and 25 wide has its middle at (10 + 12) * 200 / 100 = 44.
    int32_t dx = offset ? offset[0] : e->w / 2, dy = offset ? offset[1] : e->h / 2;
    *x = (e->x + dx) * session->scale / 100;
    *y = (e->y + dy) * session->scale / 100;
}

void EditorSessionController(EditorSession* session, uint8_t controller, uint8_t value) {
    // 0xB0 is a control change on the first MIDI channel. The two buffers below match the stereo
    // format set at the start.
    session->au->midiEvent(session->unit, 0xB0, controller, value, 0);
    AUBufferList list = {};
    list.bufferCount = 2;
    session->au->render(session->unit, nullptr, nullptr, 64, &list);
}

float EditorSessionValue(const EditorSession* session, int32_t parameter) {
    // An index out of range gives NAN, which fails any tolerance test made on it.
    return parameter >= 0 && parameter < kParameterCount ? session->plugin->synth.values[parameter] : NAN;
}

std::string EditorSessionTakeGestures(EditorSession* session) {
    std::string text;
    const std::vector<AUEvent>& events = session->instrument->notifications;
    // hostEventsSeen is a cursor into a list that is not emptied here. Skipped types are passed
    // over for good too, and the result is empty when no gesture happened.
    for (size_t i = session->hostEventsSeen; i < events.size(); i++) {
        if (events[i].type != 1 && events[i].type != 2) continue;
        if (!text.empty()) text += " ";
        text += (events[i].type == 1 ? "begin:" : "end:") + std::to_string(events[i].parameterId);
    }
    session->hostEventsSeen = events.size();
    return text;
}

bool EditorSessionWritePNG(const EditorSession* session, const std::string& path, std::string* message) {
    const HeadlessView* view = HeadlessViewOf(session->plugin);
    // This text stands when the view or its pixels are missing, because the && chain then stops
    // before the writer can replace it.
    const char* written = "the view has no framebuffer";
    bool ok = view && view->pixels &&
              ImageWritePNG(path.c_str(), view->pixels, view->width, view->height, view->width, kImageOrderFramebuffer,
                            &written);
    if (!ok) *message = "cannot write " + path + ": " + written;
    return ok;
}
