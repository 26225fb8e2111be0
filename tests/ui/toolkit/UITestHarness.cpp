#include "UITestHarness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/ParameterTable.h"
#include "platform/Platform.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"

// Shared by all handlers and emptied in SetUp, so within one test the log keeps growing, across
// closes and reopens too. Entries are in order of arrival.
std::vector<UIReceived> uiReceived;

// The meaning of the data argument depends on the message: a kind query, for one, passes a
// uint32_t to write into. A message belongs in this list only if its data is a UIPointerData,
// because Record casts on the strength of it.
static bool CarriesPointer(uint32_t message) {
    switch (message) {
        case kUIMessageCursor:
        case kUIMessageDropQuery:
        case kUIMessageLeftPress:
        case kUIMessageRightPress:
        case kUIMessageContextClick:
        case kUIMessageReset:
        case kUIMessageDoubleClick:
        case kUIMessageWheel:
        case kUIMessageDrag:
        case kUIMessageRelease:
        case kUIMessageDrop:
        case kUIMessageHover:
        case kUIMessageActivate: return true;
        default: return false;
    }
}

// Copies the id and the pointer values instead of keeping pointers, so an entry stays readable
// after the element or the event data is gone. Messages without pointer data, or with null data,
// leave those fields at zero.
static void Record(const UIElement* element, uint32_t message, const void* data) {
    UIReceived r = {element->id, message, 0, 0, 0, 0, 0};
    if (data && CarriesPointer(message)) {
        const UIPointerData* p = (const UIPointerData*)data;
        r.x = p->x;
        r.y = p->y;
        r.modifier0 = p->modifier0;
        r.modifier1 = p->modifier1;
        r.wheel = p->wheel;
    }
    uiReceived.push_back(r);
}

// Leaves out cursor, paint and query messages, which say little about what the user did, so a test
// can compare the rest with a short exact list. They remain in uiReceived for tests that want
// them.
std::vector<uint32_t> UIMessagesOf(const UIElement* element) {
    std::vector<uint32_t> messages;
    for (const UIReceived& r : uiReceived)
        if (r.elementId == element->id && r.message != kUIMessageCursor && r.message != kUIMessagePaint &&
            r.message != kUIMessagePaintContent && r.message != kUIMessageHighlightQuery &&
            r.message != kUIMessageKindQuery)
            messages.push_back(r.message);
    return messages;
}

// ---------------------------------------------------------------------------
// Test kinds

static void Answer(void* data, uint32_t answer) {
    if (data) ((UIPointerData*)data)->answer = answer;
}

// A stand-in for the editor's dial: relative drag, wheel, reset, gestures.
static uint64_t TestDialMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    Record(e, message, data);
    UIPointerData* pointer = (UIPointerData*)data;
    switch (message) {
        case kUIMessagePaint: {
            // The value fills the element from the bottom: 0.25 in an element 40 high gives a bar
            // 10 high that starts 30 below the top edge.
            float value, shown;
            uint32_t flag;
            UIParameterDisplayValue(instance, e, &value, &shown, &flag);
            uint32_t ground = e->disabled ? 0xFF202020 : 0xFF303538;
            UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, ground);
            int32_t bar = UIDisplayWhole(value * (float)e->h, 0, e->h);
            UIFillRectangleLogical(&ui->framebuffer, e->x, e->y + e->h - bar, e->w, bar,
                                   UIPaletteColour(PAL_ACCENT_COLOR) | 0xFF000000u);
            return 0;
        }
        case kUIMessageLeftPress:
            if (e->disabled) return 0;
            // Opens the gesture that the release message closes, so the host sees the drag's
            // changes between one begin and one end. The stored start value and drag element are
            // the state that later drag messages work from.
            ParameterGestureBegin(instance, e->parameter);
            ui->dragStartValues[1] = UIParameterValue(instance, e->parameter);
            ui->relativeDragElement = e;
            return 0;
        case kUIMessageReset:
        case kUIMessageDoubleClick:
            if (e->disabled) return 0;
            ParameterResetGesture(instance, e);
            // The answer goes back through the pointer data, not the return value; here 1 reports
            // the message as handled.
            Answer(data, 1);
            return 0;
        case kUIMessageWheel: {
            if (e->disabled || !pointer) return 0;
            // A wheel delta of 120 adds 0.024, so 0.5 becomes 0.524. The sum is clamped to 0..1
            // before it is set.
            float value = UIParameterValue(instance, e->parameter) + (float)pointer->wheel * 0.0002f;
            ParameterSetFromUI(e, instance, e->parameter, value < 0 ? 0 : value > 1 ? 1 : value);
            return 0;
        }
        case kUIMessageDrag: {
            if (!pointer) return 0;
            // Brings the relative motion from pixels to design units before subtracting it: at
            // scale 200 a motion of 40 counts as 20.
            float delta = (float)pointer->y - (float)ui->relativeMotionY * 100.0f / (float)UIScaleGet();
            // Works from the value at the press, not the current one, so repeated drag messages do
            // not add up. A delta of 20 takes a start of 0.5 to 0.4; a negative delta raises the
            // value.
            float value = ui->dragStartValues[1] - 0.5f * delta / 100.0f;
            ParameterSetFromUI(e, instance, e->parameter, value);
            return 0;
        }
        case kUIMessageRelease: ParameterGestureEnd(instance, e->parameter); return 0;
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 4;
            return 4;
        default: return 0;
    }
}

// A stand-in for the editor's toggle: the shared button behaviour.
static uint64_t TestToggleMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data) {
    Record(e, message, data);
    // The shared behaviour runs first for every message; the switch below then adds the flip and
    // the test colour on top.
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageActivate:
            // Flips around the midpoint: 0.3 goes to 1, while exactly 0.5 counts as on and goes to
            // 0, matching the test used for painting.
            ParameterSetFromUI(e, instance, e->parameter,
                               UIParameterValue(instance, e->parameter) < 0.5f ? 1.0f : 0.0f);
            return 0;
        case kUIMessagePaintContent: {
            bool on = UIParameterValue(instance, e->parameter) >= 0.5f;
            UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, on ? 0xFF00C000u : 0xFF400000u);
            return 0;
        }
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 7;
            return 7;
        default: return 0;
    }
}

// A voice-count readout: the one element partial frames repaint.
static uint64_t TestPolyphonyMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    Record(e, message, data);
    if (message == kUIMessagePaint) UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, 0xFF0000FFu);
    return 0;
}

// Every other kind: records, paints its value word as a colour (when set),
// and answers as its kind name says.
enum TestBoxKind : uint64_t { kBoxPlain, kBoxDropTarget, kBoxHand, kBoxDoubleClick, kBoxOwnMenu, kBoxOther };

// Returns the index in names as the enum value, so the names must stay in the order of
// TestBoxKind: "hand" is at index 2, which is kBoxHand. A kind not listed gives kBoxOther.
static uint64_t TestBoxKindOf(const char* kind) {
    static const char* const names[] = {"box", "drop_target", "hand", "double_user", "own_menu"};
    for (uint64_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (strcmp(kind, names[i]) == 0) return i;
    return kBoxOther;
}

static uint64_t TestBoxMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    Record(e, message, data);
    switch (message) {
        case kUIMessagePaint:
            // The top byte is forced to full, so 0x112233 paints as 0xFF112233. Zero means paint
            // nothing and leaves what lies beneath; a black box therefore needs a nonzero word
            // such as 0xFF000000.
            if (e->value) UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, e->value | 0xFF000000u);
            return 0;
        case kUIMessageCursor:
            Answer(data, e->userWord == kBoxHand ? kPlatformCursorPointingHand : kPlatformCursorArrow);
            return 0;
        case kUIMessageDropQuery: Answer(data, e->userWord == kBoxDropTarget); return 0;
        case kUIMessageDoubleClick: Answer(data, e->userWord == kBoxDoubleClick); return 0;
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 1;
            return 1;
        default: return 0;
    }
}

// Answers for the editor as a whole. The background, after-layers and readout calls are logged
// under element id 0 with their argument in the third field, which lets tests check their order
// against the element messages. A create request gives the new element the box handler and returns
// 1; the kind "refused" returns 0 untouched, so tests can exercise a kind the editor turns down.
static uint64_t TestEditorMessage(void*, SynthState*, UIState* ui, MyPlugin*, uint32_t message, uint64_t argument,
                                  void* data) {
    if (message == kUIAppBackground || message == kUIAppAfterLayers || message == kUIAppReadout) {
        uiReceived.push_back(UIReceived{0, message, (int32_t)argument, 0, 0, 0, 0});
        if (message == kUIAppBackground)
            UIFillRectangleLogical(&ui->framebuffer, 0, 0, kUIDesignWidth, kUIDesignHeight, kUITestBackground);
        return 0;
    }
    if (message != kUIAppCreateKind) return 0;
    UIKindRequest* request = (UIKindRequest*)data;
    // Built from pointer and length, since the comparisons below need a terminated string.
    std::string kind(request->kindText, request->kindLength);
    if (kind == "refused") return 0;
    request->element->handler = TestBoxMessage;
    // The box kind travels in userWord; TestBoxMessage and Find both read it back to tell the
    // boxes apart.
    request->element->userWord = TestBoxKindOf(kind.c_str());
    if (kind == "own_menu") request->element->flags |= kUIFlagOwnContextMenu;
    return 1;
}

void UITestKindsInstall() {
    // The host side as the product wires it (plugin/PluginWiring.cpp).
    UIHostHooksTable.parameterChanged = [](void*, MyPlugin* plugin, int32_t parameter, float value) {
        InstrumentParameterChangedByEditor(plugin, parameter, value);
    };
    UIHostHooksTable.parameterGesture = [](void*, MyPlugin* plugin, int32_t parameter, bool begin) {
        InstrumentParameterGesture(plugin, parameter, begin);
    };
    UIHostHooksTable.syncHostParameters = [](void*, MyPlugin* plugin) { return InstrumentSyncHostParameters(plugin); };
    UIBuilderSetKindHandler("dial", TestDialMessage);
    UIBuilderSetKindHandler("slider", TestDialMessage);
    UIBuilderSetKindHandler("toggle", TestToggleMessage);
    UIBuilderSetKindHandler("radio", TestToggleMessage);
    UIBuilderSetKindHandler("polyphony", TestPolyphonyMessage);
    // Cleared before the one hook is set, so no hook from an earlier test stays active.
    UIHooksTable = UIHooks{};
    UIHooksTable.editorMessage = TestEditorMessage;
}

void UITestKindsRemove() {
    UIBuilderResetKindHandlers();
    UIHooksTable = UIHooks{};
    UIHostHooksTable = UIHostHooks{};
}

// ---------------------------------------------------------------------------
// Font

// Installed again for every test: a skin test before may have installed the
// pack's font and unmapped the pack since.
bool UITestFontInstall() {
    // Static, so the file is read once per run and the bytes stay in place after the call returns.
    // A failed open leaves it empty, and the next call tries again.
    static std::vector<uint8_t> font;
    if (font.empty()) {
        FILE* f = fopen(TESSARY_BINARY_DIR "/resources/font.bin", "rb");
        if (!f) return false;
        uint8_t buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) font.insert(font.end(), buffer, buffer + n);
        fclose(f);
    }
    const char* message = nullptr;
    return TextFontInstall(font.data(), font.size(), &message);
}

// ---------------------------------------------------------------------------
// The fixture

static void FailTest(void*, const char* text) { ADD_FAILURE() << "headless platform: " << text; }

void UITest::SetUp() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/tessary-ui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    const char* previous = getenv("HOME");
    hadHome = previous != nullptr;
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (previous) savedHome = previous;
    setenv("HOME", home.c_str(), 1);

    HeadlessReset();
    HeadlessSetFailureHandler(FailTest, nullptr);
    uiReceived.clear();
    UITestKindsInstall();
    UIPaletteResetDefaults();
    UITestFontInstall();

    au = AUFactory<MyInstrument>();
    unit = au->create();
    ASSERT_NE(unit, nullptr);
    instrument = static_cast<MyInstrument*>(unit->unit);
    plugin = instrument->plugin;
    // Drops whatever creation reported, so HostEvents starts with what the test itself causes.
    instrument->notifications.clear();
}

void UITest::TearDown() {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, hence the checks on plugin,
    // au and unit.
    if (plugin) {
        Close();
        UIStateDestroy(plugin); // tests run without PluginHooksInstall, so the instance would not
    }
    if (au && unit) au->destroy(unit);
    // Checked before HeadlessReset, while the script still shows what the test left over. The
    // failure handler also stays installed until here, so problems during closing and destruction
    // are reported against this test.
    EXPECT_EQ(HeadlessScriptPending(), 0u) << "expected interactions were never asked for";
    HeadlessSetFailureHandler(nullptr, nullptr);
    HeadlessReset();
    UITestKindsRemove();
    // The scale is global, so a test that opened at 200 would otherwise pass it on to the next
    // one.
    UIScaleSet(100);
    // An unset HOME is restored as unset, not as an empty string.
    if (hadHome)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    // With an error code remove_all reports failure without throwing, so a leftover folder does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

bool UITest::Open(const std::string& text, int32_t openScale) {
    // Kept in the fixture because UIOpen receives a pointer into it; the text then outlives the
    // caller's argument.
    definition = text;
    scale = openScale;
    if (!UIOpen(plugin, definition.data(), definition.size())) return false;
    ui = plugin->ui;
    // The scale is a percentage, so 200 becomes a screen scale of 2.0. It can be applied only once
    // UIOpen has succeeded, and the recompute must precede the draw for the first frame to have
    // the right size.
    HeadlessViewSetScreenScale(plugin, (float)openScale / 100.0f);
    HeadlessViewUpdateScaleFactor(plugin);
    UIScaleRecompute(ui);
    Draw();
    return true;
}

// Does nothing when the UI is not open, so a test may close early and TearDown can still call it.
void UITest::Close() {
    if (plugin && plugin->ui && plugin->ui->open) UIClose(plugin);
}

UIElement* UITest::FindById(uint64_t id) {
    for (UIElement* e : All())
        if (e->id == id) return e;
    return nullptr;
}

// Walks depth first, each parent before its children, and skips empty slots. This order decides
// which element an index means in Find.
static void Collect(UIElementList* list, std::vector<UIElement*>* out) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        if (!list->elements[i]) continue;
        out->push_back(list->elements[i]);
        Collect(list->elements[i]->childList, out);
    }
}

std::vector<UIElement*> UITest::All(UIElementList* list) {
    std::vector<UIElement*> out;
    Collect(list ? list : &ui->layers, &out);
    return out;
}

// Kinds with a registered handler are matched by that handler, so "dial" also finds sliders and
// "toggle" also finds radios. Other kinds are matched by box kind, and names unknown to
// TestBoxKindOf all match one another. The index counts matches from 0; null is returned when
// there are too few.
UIElement* UITest::Find(const char* kind, const char* parameterLongName, int32_t index) {
    UIElementHandler handler = UIBuilderKindHandler(kind);
    // The value -2 stands for any parameter and switches off the comparison below.
    int parameter = parameterLongName ? ParameterFindByLongName(parameterLongName) : -2;
    for (UIElement* e : All()) {
        bool kindMatches =
            handler ? e->handler == handler : e->handler == TestBoxMessage && e->userWord == TestBoxKindOf(kind);
        if (!kindMatches || (parameter != -2 && e->parameter != parameter)) continue;
        if (index-- == 0) return e;
    }
    return nullptr;
}

bool UITest::Button(int32_t x, int32_t y, int32_t kind, bool down, bool shift, bool option) {
    // Remembered as the point from which the next Move measures its distance.
    pointerX = x;
    pointerY = y;
    bool relative = UIMouseButton(plugin, x, y, kind, down, shift, option);
    // Follows the toolkit's answer as a real view would: the pointer is hidden while a relative
    // drag is wanted.
    HeadlessViewPointerHidden(plugin, relative);
    return relative;
}

void UITest::Click(const UIElement* e, bool shift) {
    int32_t x = CentreX(e), y = CentreY(e);
    Button(x, y, kUIButtonLeft, true, shift);
    Button(x, y, kUIButtonLeft, false, shift);
}

// Takes an absolute position in pixels and derives the motion in points: at scale 200, going from
// x 100 to 140 reports 20. The position is stored last, since the motion needs the old one.
void UITest::Move(int32_t x, int32_t y, bool control, bool shift) {
    int32_t factor = scale / 100;
    UIMouseMoved(plugin, x, y, (x - pointerX) / factor, (y - pointerY) / factor, control, shift);
    pointerX = x;
    pointerY = y;
}

// Imitates motion with the pointer held in place: pointerX and pointerY are not updated, so each
// call starts from the same spot. At scale 200, a dy of -10 passes a y 20 pixels higher and a
// motion of -10.
void UITest::MoveRelative(int32_t dxPoints, int32_t dyPoints, bool control, bool shift) {
    int32_t factor = scale / 100;
    UIMouseMoved(plugin, pointerX + dxPoints * factor, pointerY + dyPoints * factor, dxPoints, dyPoints, control,
                 shift);
}

void UITest::Wheel(int32_t delta) { UIMouseWheel(plugin, delta); }

bool UITest::Tick() { return HeadlessTimerFire(plugin); }

void UITest::Draw() { HeadlessViewDraw(plugin); }

uint32_t UITest::Pixel(int32_t xDesign, int32_t yDesign) const {
    const UIFramebuffer& fb = ui->framebuffer;
    // A negative coordinate turns into a huge unsigned number, so the single upper bound check
    // below covers both sides. Outside the framebuffer the result is 0.
    uint32_t x = (uint32_t)Pixels(xDesign), y = (uint32_t)Pixels(yDesign);
    return x < fb.width && y < fb.height ? fb.pixels[(size_t)y * fb.width + x] : 0;
}

std::string UITest::WritePicture(const std::string& name) const {
    // Pictures are written on request only; without the variable the result is an empty path and
    // nothing touches the disk.
    if (!getenv("TESSARY_UI_PICTURES")) return "";
    std::string folder = std::string(TESSARY_BINARY_DIR) + "/test-pictures/ui-toolkit";
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    const char* message = nullptr;
    const UIFramebuffer& fb = ui->framebuffer;
    EXPECT_TRUE(ImageWritePNG(path.c_str(), fb.pixels, fb.width, fb.height, fb.width, kImageOrderFramebuffer, &message))
        << (message ? message : "");
    return path;
}

// Turns notifications into text such as "begin:12", in order of arrival. Passing an earlier
// notification count as from limits the result to what came after it.
std::vector<std::string> UITest::HostEvents(size_t from) const {
    static const char* const names[] = {"value", "begin", "end"};
    std::vector<std::string> events;
    for (size_t i = from; i < instrument->notifications.size(); i++) {
        const AUEvent& e = instrument->notifications[i];
        events.push_back(std::string(e.type < 3 ? names[e.type] : "?") + ":" + std::to_string(e.parameterId));
    }
    return events;
}
