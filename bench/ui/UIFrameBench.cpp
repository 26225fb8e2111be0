// Frame paint on a definition of a few hundred elements: 24 unit panels of
// dials and switches with their labels, as the editor's synth page has
// them. A full frame (background, every element) and a partial frame (the
// timer's repaint of what animates), at UI scales 100 and 200, on the
// headless platform backend. The element kinds are stand-ins drawing what
// the editor's widgets draw: styled boxes, image layers with alpha,
// bitmap-font labels, and two scopes of anti-aliased traces.
//
//   tessary_ui_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ParameterTable.h"
#include "platform/au/AUHost.h"
#include "platform/headless/PlatformHeadless.h"
#include "plugin/Instrument.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

namespace {

// The dial face every dial draws, rendered once per scale as the editor's
// style images are: an anti-aliased disc with a lighter rim.
UIImage dialFace = {};

// The pixels belong to the global dialFace. Each call frees the previous face first, and on the
// first call the pointer is null, which free() accepts.
void DialFaceRender(int32_t scale) {
    free(dialFace.pixels);
    // The dial is 40 units wide, so the face is 40 pixels at scale 100 and 80 at scale 200.
    uint32_t size = (uint32_t)(40 * scale / 100);
    dialFace = UIImage{(uint32_t*)calloc((size_t)size * size, 4), size, size, (uint32_t)scale};
    // The radius stops one pixel short of the image edge, which leaves room for the soft border:
    // at size 40 the centre is 20 and the radius 19.
    float c = size * 0.5f, r = c - 1.0f;
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++) {
            // The added 0.5 measures from the middle of the pixel, which keeps the disc
            // symmetrical.
            float d = sqrtf((x + 0.5f - c) * (x + 0.5f - c) + (y + 0.5f - c) * (y + 0.5f - c));
            // Coverage falls from 1 to 0 across one pixel around the radius. With a radius of 19,
            // a distance of 18.5 gives 1, 19 gives 0.5 and 19.5 gives 0.
            float coverage = std::fmin(std::fmax(r - d + 0.5f, 0.0f), 1.0f);
            // The rim is 2 units wide, so its pixel width grows with the scale: 2 pixels at 100, 4
            // at 200.
            uint32_t colour = d > r - 2.0f * scale / 100 ? 0x5A5550u : 0x3A3632u;
            // Coverage goes into the top byte as alpha, and the colour below it is not multiplied
            // by it.
            dialFace.pixels[y * size + x] = (uint32_t)(coverage * 255.0f) << 24 | colour;
        }
}

// A dial as the editor draws one: its modulation layer and its value layer
// (two frames of image strips, here one face drawn twice) and its label.
uint64_t DialMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void*) {
    if (message != kUIMessagePaint) return 0;
    float value, shown;
    uint32_t flag;
    UIParameterDisplayValue(instance, e, &value, &shown, &flag);
    UIDrawImage(&ui->framebuffer, &dialFace, e->x, e->y, true);
    UIDrawImage(&ui->framebuffer, &dialFace, e->x, e->y, true);
    // The label box starts 10 units left of the dial and is 20 wider, so it stays centred under
    // it: a 40-unit dial gets a 60-unit label.
    TextDraw(&ui->framebuffer, ParameterTable[e->parameter].shortName, e->x - 10, e->y + e->h, e->w + 20, 12,
             UIPaletteColour(PAL_TXT_MAIN_LABEL), kTextAlignCentre, kTextSmall, nullptr);
    return 0;
}

// The two scopes after the main layer: 128-point traces, left and right.
void PaintScopes(UIState* ui) {
    // s is the number of pixels per unit, and points holds x and y in turn, two floats for each of
    // the 128 points.
    float s = (float)UIScaleGet() / 100.0f, points[2 * 128];
    for (int scope = 0; scope < 2; scope++) {
        float x0 = 1100.0f, y0 = 8.0f + 24.0f * scope;
        // The background is given in units, while the trace points below are multiplied by s
        // first. Mixing the two would shift the traces off their box at scale 200.
        UIDrawPreviewBackground(&ui->framebuffer, (int32_t)x0, (int32_t)y0, 190, 22, 0xFF101010, 0xFF202020, false);
        for (int channel = 0; channel < 2; channel++) {
            for (int i = 0; i < 128; i++) {
                // Dividing by 127, not 128, puts the last point exactly on the right edge of the
                // 190-unit box.
                points[2 * i] = (x0 + 190.0f * i / 127.0f) * s;
                // The trace swings 9 units around the middle of the 22-unit box, leaving 2 units
                // free above and below. Adding the channel shifts the second trace by one radian
                // so the two do not coincide.
                points[2 * i + 1] = (y0 + 11.0f + 9.0f * sinf(i * 0.2f + channel)) * s;
            }
            // The OR sets full alpha whatever the palette entry holds. The last argument keeps the
            // line one unit thick at each scale.
            UIStrokePolyline(&ui->framebuffer, points, 128, UIPaletteColour(PAL_PREVIEW_AFTER_FX) | 0xFF000000u, s);
        }
    }
}

// The shared parameter control gets each message first, and this handler then adds its drawing on
// the content paint message, unlike the dial, which draws on the plain paint message.
uint64_t ToggleMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    if (message != kUIMessagePaintContent) return 0;
    bool on = UIParameterValue(instance, e->parameter) >= 0.5f;
    // The 11-unit box sits 2 units from the top and bottom of a 15-unit row, and the label starts
    // 4 units after it: 4 + 11 + 4 = 19.
    UIFillRectangleLogical(&ui->framebuffer, e->x + 4, e->y + 2, 11, 11, on ? 0xFFE0E0E0 : 0xFF404040);
    TextDraw(&ui->framebuffer, ParameterTable[e->parameter].shortName, e->x + 19, e->y, 80, 15,
             UIPaletteColour(PAL_TXT_MAIN_LABEL), kTextAlignLeft, kTextSmall, nullptr);
    return 0;
}

uint64_t VoicesMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void*) {
    if (message != kUIMessagePaint) return 0;
    // The opaque fill covers the previous text before the new text is blended over it, which
    // matters when a partial frame repaints without the background.
    UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, 0xFF000000);
    TextDraw(&ui->framebuffer, "3/32", e->x, e->y, e->w, e->h, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre,
             kTextSmall, nullptr);
    return 0;
}

uint64_t PanelMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void*) {
    if (message != kUIMessagePaint) return 0;
    // The box takes its edges as left, right, top and bottom, not as a position and a size.
    BoxDrawAccentBox(&ui->framebuffer, e->x, e->x + e->w, e->y, e->y + e->h, UIPaletteColour(PAL_ACCENT_COLOR));
    // context1 is read as a C string, so an element given this handler must carry its title there.
    TextDraw(&ui->framebuffer, (const char*)e->context1, e->x + 8, e->y + 4, e->w - 16, 14,
             UIPaletteColour(PAL_TXT_BRIGHT_LABEL), kTextAlignLeft, kTextMedium, nullptr);
    return 0;
}

// Stands in for the editor's own hook: it paints what lies below and above the elements, and
// supplies a handler for kinds that need one. Other messages return 0.
uint64_t BenchEditorMessage(void*, SynthState*, UIState* ui, MyPlugin*, uint32_t message, uint64_t, void* data) {
    if (message == kUIAppBackground) {
        UIFillRectangleLogical(&ui->framebuffer, 0, 0, kUIDesignWidth, kUIDesignHeight, 0xFF25221F);
        return 0;
    }
    if (message == kUIAppAfterLayers) {
        PaintScopes(ui);
        return 0;
    }
    if (message != kUIAppCreateKind) return 0;
    ((UIKindRequest*)data)->element->handler = PanelMessage;
    return 1;
}

// 24 panels of 12 dials and 4 switches: 408 elements with the readout.
std::string Definition() {
    std::string text = "macro knob { dial: param = $p x = $x y = $y w = 40 h = 40 ...; }\n";
    // The dials take consecutive parameters from here on, and the modulo below wraps the index at
    // the end of the table.
    int parameter = 15;
    for (int panel = 0; panel < 24; panel++) {
        // Six panels to a row, four rows, with 8 units between neighbours (228 - 220 and 160 -
        // 152). Panel 7 is in column 1 of row 1, at x = 236 and y = 220.
        int px = 8 + (panel % 6) * 228, py = 60 + (panel / 6) * 160;
        text += "unit_background: x = " + std::to_string(px) + " y = " + std::to_string(py) +
                " w = 220 h = 152 hc_label = 'Unit " + std::to_string(panel + 1) + "' {\n";
        for (int k = 0; k < 12; k++) {
            // Four dials to a row, three rows, in page coordinates. Dial 5 is in column 1 of row
            // 1, at px + 62 and py + 64.
            int x = px + 10 + (k % 4) * 52, y = py + 24 + (k / 4) * 40;
            text += "  knob: p = '" + std::string(ParameterTable[parameter++ % kParameterCount].longName) +
                    "' x = " + std::to_string(x) + " y = " + std::to_string(y) + ";\n";
        }
        // The switches share one row below the dials: it starts at 134 and ends at 149, inside the
        // panel's 152 units.
        for (int k = 0; k < 4; k++)
            text += "  toggle: param = 'Generator 1 Enable' x = " + std::to_string(px + 10 + k * 52) +
                    " y = " + std::to_string(py + 134) + " w = 50 h = 15;\n";
        text += "}\n";
    }
    return text + "polyphony: x = 1300 y = 10 w = 60 h = 20;\n";
}

// Owns everything a frame needs and also sets global state (font, palette, handlers, hooks, dial
// face), so only one may exist at a time. The definition and font bytes are members so that the
// pointers handed out stay valid for its whole life.
struct Session {
    const AUPluginInterface* au = nullptr;
    AUInstance* unit = nullptr;
    MyPlugin* plugin = nullptr;
    std::string definition = Definition();
    std::vector<uint8_t> font;

    explicit Session(int32_t scale) {
        FILE* f = fopen(TESSARY_BINARY_DIR "/resources/font.bin", "rb");
        // Without the font file the session carries on with no font installed.
        if (f) {
            uint8_t buffer[65536];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) font.insert(font.end(), buffer, buffer + n);
            fclose(f);
            const char* message;
            TextFontInstall(font.data(), font.size(), &message);
        }
        UIPaletteResetDefaults();
        DialFaceRender(scale);
        // Handlers and the hook are set before UIOpen, which receives the definition that names
        // these kinds.
        UIBuilderSetKindHandler("dial", DialMessage);
        UIBuilderSetKindHandler("toggle", ToggleMessage);
        UIBuilderSetKindHandler("polyphony", VoicesMessage);
        UIHooksTable.editorMessage = BenchEditorMessage;
        au = AUFactory<MyInstrument>();
        unit = au->create();
        plugin = static_cast<MyInstrument*>(unit->unit)->plugin;
        HeadlessReset();
        HeadlessSetFailureHandler([](void*, const char*) {}, nullptr);
        UIOpen(plugin, definition.data(), definition.size());
        // The percentage becomes a factor, 200 giving 2.0, and the next call makes the view take
        // it up before the first frame.
        HeadlessViewSetScreenScale(plugin, (float)scale / 100.0f);
        HeadlessViewUpdateScaleFactor(plugin);
        // With no popup set, the measured frame is the page alone.
        plugin->ui->popup = nullptr;
    }
    // The interface goes first, while the plugin it refers to still exists, and then the unit. The
    // global tables are reset last so the next scale starts from defaults; the font is uninstalled
    // before its bytes are freed with the members.
    ~Session() {
        UIClose(plugin);
        UIStateDestroy(plugin);
        au->destroy(unit);
        UIBuilderResetKindHandlers();
        UIHooksTable = UIHooks{};
        TextFontUninstall();
        free(dialFace.pixels);
        // Clearing the pointer keeps the next DialFaceRender from freeing the same pixels again.
        dialFace = UIImage{};
    }
    // Counts the main list and one level of children, which is as deep as Definition nests.
    uint64_t ElementCount() {
        uint64_t count = 0;
        UIElementList* main = plugin->ui->mainList;
        for (uint64_t i = 0; i < main->count; i++)
            count += 1 + (main->elements[i]->childList ? main->elements[i]->childList->count : 0);
        return count;
    }
};

void BM_FullFrame(benchmark::State& state) {
    // Opening the session happens outside the timed loop, so only painting is measured.
    Session session((int32_t)state.range(0));
    MyPlugin* plugin = session.plugin;
    for (auto _ : state) {
        UIPaintFrame(&plugin->synth, plugin->ui, plugin, false);
        // Makes the compiler treat the framebuffer as read here, so its writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(session.ElementCount()) + " elements");
}

void BM_PartialFrame(benchmark::State& state) {
    Session session((int32_t)state.range(0));
    MyPlugin* plugin = session.plugin;
    // One untimed full frame first, so the partial frames repaint over a complete picture.
    UIPaintFrame(&plugin->synth, plugin->ui, plugin, false);
    for (auto _ : state) {
        UIPaintFrame(&plugin->synth, plugin->ui, plugin, true);
        benchmark::ClobberMemory();
    }
}

} // namespace

// The argument is the UI scale in percent, passed on to Session.
BENCHMARK(BM_FullFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartialFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
