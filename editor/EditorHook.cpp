// The editor hook: background and badges, scopes, the readout box, custom
// element kinds and the unit state stream.
//
// Sections
//   Paint: background, scopes, readout
//   Custom kinds
//   Unit state stream
//   The hook
#include "editor/EditorHook.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Stream.h"
#include "editor/CurveEditor.h"
#include "editor/Dial.h"
#include "editor/Editor.h"
#include "editor/EditorCommands.h"
#include "editor/ElementPictures.h"
#include "editor/HeaderBar.h"
#include "editor/Popups.h"
#include "editor/SettingsMenu.h"
#include "editor/StepEditors.h"
#include "editor/SynthPanel.h"
#include "editor/Tutorial.h"
#include "editor/ValueTypes.h"
#include "editor/Widgets.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "platform/Platform.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Preview.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// ---------------------------------------------------------------------------
// Paint: background, scopes, readout

// Under a page whose image could not be made (no pack), a quiet ground.
constexpr uint32_t kEditorGround = 0xFF1D1B19;

// Badges pack to the left: x moves on only after a badge that was drawn, so an unused one leaves
// no gap. With just MW and AT in use, MW lands at 800 and AT at 835.
static void PaintBadges(UIState* ui, const float* values) {
    static const int32_t selectors[] = {kParameterMath1Source, kParameterMath2Source, kParameterMatrixSource1,
                                        kParameterMatrixSource2, kParameterMatrixSource3};
    static const struct {
        float source;
        const char* label;
    } badges[] = {{9.0f, "VL"}, {10.0f, "MW"}, {11.0f, "AT"}};
    static const uint8_t style[kBoxStyleBytes] = {
        1, 1, 1, 1, 0, 0, 0, 0, 100, 100, 100, 100, 0, kBoxPaintNone, kBoxPaintSolid};
    uint32_t border = 0xFFC0C0C0;
    int32_t x = kEditorBadgeFirstX;
    for (const auto& badge : badges) {
        bool used = false;
        // An exact float comparison works here because 9, 10 and 11 have exact float forms. A
        // selector holding a value between two of them lights no badge.
        for (int32_t selector : selectors) used = used || values[selector] == badge.source;
        if (!used) continue;
        BoxDrawOnFramebuffer(&ui->framebuffer, x, x + kEditorBadgeWidth, kEditorBadgeY,
                             kEditorBadgeY + kEditorBadgeHeight, style, nullptr, &border, nullptr, nullptr);
        TextDraw(&ui->framebuffer, badge.label, x, kEditorBadgeY, kEditorBadgeWidth, kEditorBadgeHeight, 0xFFFFFF,
                 kTextAlignCentre, kTextSmall, nullptr);
        x += kEditorBadgeStepX;
    }
}

// Calls visit for every unit background of the main list that this frame
// shows (they are top-level elements).
template <typename Visit>
static void ForEachShownUnitBackground(UIState* ui, MyPlugin* instance, Visit visit) {
    UIElementList* list = ui->mainList;
    for (uint64_t i = 0; list && i < list->count; i++) {
        UIElement* e = list->elements[i];
        // The handler pointer serves as the element's type. Visibility is asked afresh on each
        // walk, so GroundKey and the repaint in PaintGroundLayer cover the same units as long as
        // nothing is shown or hidden between them.
        if (e->handler == UnitBackgroundMessage && UIElementIsVisible(&instance->synth, ui, e)) visit(e);
    }
}

// The ground layer's key: the frame's size, the page image and where each
// shown unit background lies.
static uint64_t GroundKey(UIState* ui, MyPlugin* instance, const UIImage& page) {
    // A running 64-bit hash, one xor and one multiply per word. The order of the words counts, so
    // the same units in another list order give another key and a repaint.
    uint64_t key = 0xcbf29ce484222325ull;
    auto mix = [&key](uint64_t word) { key = (key ^ word) * 0x100000001b3ull; };
    mix((uint64_t)(uintptr_t)page.pixels);
    // The pixel address alone would not do: after an image is freed, a later one can be given the
    // same address.
    mix(UISkinCurrent.imageRound);
    // Width goes in the upper half and height in the lower, so 800 by 600 and 600 by 800 differ.
    // The width is widened before the shift so that its bits are not lost.
    mix((uint64_t)ui->framebuffer.width << 32 | ui->framebuffer.height);
    mix((uint64_t)UIScaleGet());
    ForEachShownUnitBackground(ui, instance, [&](UIElement* e) {
        uint32_t which;
        // The raw bits of the value are copied, not converted. For the key it only matters whether
        // they are the same as last time.
        memcpy(&which, &e->value, sizeof which);
        // x passes through uint32_t first. A negative x widened directly would fill the upper half
        // with ones and wipe out the unit's bits.
        mix((uint64_t)which << 32 | (uint32_t)e->x);
        mix((uint64_t)(uint32_t)e->y);
    });
    // A hash of 0 becomes 1, which keeps 0 free for a layer that was just reset and has nothing
    // painted in it.
    return key ? key : 1;
}

// The ground from the layer, remade when what it shows changed. False when
// there is no layer to use (no editor state, no page image, a page short of
// the frame, no memory): the frame is then drawn without it.
static bool PaintGroundLayer(UIState* ui, MyPlugin* instance, UIStyleImage* page, const UIImage& image) {
    EditorGroundLayer* ground = ui->editor ? &ui->editor->ground : nullptr;
    UIFramebuffer& fb = ui->framebuffer;
    // The page must cover the whole frame, because the layer comes from malloc with unset pixels
    // and only the page draw is sure to reach all of them. A larger page is fine.
    if (!ground || !image.pixels || !fb.pixels || image.width < fb.width || image.height < fb.height) return false;
    // A frame that waits for a MIDI controller or a bank job shows the bare
    // page under its dimming, no panels.
    bool learning = std::atomic_ref<uint8_t>(instance->learnMode).load(std::memory_order_relaxed) &&
                    !std::atomic_ref<uint8_t>(instance->learnedController).load(std::memory_order_relaxed);
    if (learning || ui->popupId == kPopupEmpty) return false;
    size_t pixels = (size_t)fb.width * fb.height;
    if (ground->width != fb.width || ground->height != fb.height || !ground->pixels) {
        // The record of what was drawn over describes the old size, so it goes together with the
        // pixels. On a first use both are empty and freeing a null pointer does nothing.
        free(ground->pixels);
        UIDamageFree(&ground->drawn);
        *ground = {};
        ground->pixels = (uint32_t*)malloc(pixels * sizeof(uint32_t));
        // After a failed allocation the size and pointer stay reset, so the next frame finds no
        // pixels and tries again.
        if (!ground->pixels) return false;
        ground->width = fb.width;
        ground->height = fb.height;
    }
    uint64_t key = GroundKey(ui, instance, image);
    if (ground->key != key) {
        // The unit background handlers draw through ui->framebuffer, so the layer's pixels are put
        // in its place while they paint. The frame must be put back before anything else draws, so
        // no return may come between here and that line.
        UIFramebuffer frame = fb;
        fb = {ground->pixels, ground->width, ground->height};
        UIDrawStyleImageOpaque(&fb, page, 0, 0);
        ForEachShownUnitBackground(ui, instance, [&](UIElement* e) {
            UnitBackgroundMessage(&instance->synth, ui, instance, e, kUIMessagePaint, nullptr);
        });
        fb = frame;
        ground->key = key;
        // The frame still shows the old ground everywhere, so all of it is due to be copied, not
        // just the parts that were drawn over.
        ground->drawn.whole = true;
    }
    // Only what the frames since the last one drew over comes back, each
    // tile as this frame first draws into it (or at its end).
    UIDamageTrack(&ground->drawn, &fb);
    // With everything due and no tiles to go by, one copy of the whole layer does it. Otherwise
    // the tiles come back singly as the frame draws into them.
    if (ground->drawn.whole && !ground->drawn.tiles)
        memcpy(fb.pixels, ground->pixels, pixels * sizeof(uint32_t));
    else
        UIDamageRestoreBegin(&ground->drawn, ground->pixels);
    // Tells later painting that the unit backgrounds came with the ground. PaintBackground clears
    // it before each attempt, so it stays 0 on every path here that returns false.
    ground->unitsDrawn = 1;
    return true;
}

// Tries the kept ground first and draws the page directly when that fails. The badges are painted
// afterwards into the frame itself, so they are not part of the layer, and a change of modulation
// source needs no new ground key.
static void PaintBackground(UIState* ui, MyPlugin* instance) {
    UIStyleImage* page = UIStyleImageGet(kStylePageMain);
    UIImage image = UIStyleImageVariant(page);
    if (ui->editor) ui->editor->ground.unitsDrawn = 0;
    if (!PaintGroundLayer(ui, instance, page, image)) {
        // A custom skin's page may be a pixel or two short of the frame.
        if (image.width < ui->framebuffer.width || image.height < ui->framebuffer.height)
            UIFillRectangleLogical(&ui->framebuffer, 0, 0, kUIDesignWidth, kUIDesignHeight, kEditorGround);
        UIDrawStyleImageOpaque(&ui->framebuffer, page, 0, 0);
    }
    const char* missing = nullptr;
    // The message needs both conditions: a page without pixels, and a skin pack that is not
    // available. UISkinPackAvailable fills in the text to show.
    if (!image.pixels && !UISkinPackAvailable(&missing))
        TextDraw(&ui->framebuffer, missing, 0, kUIDesignHeight / 2 - 10, kUIDesignWidth, 20,
                 UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre, kTextSmall, nullptr);
    PaintBadges(ui, instance->synth.values);
}

// What a scope shows: also the key of its kept picture, so it is cleared
// whole before it is filled.
struct ScopePicture {
    struct { // words only: no padding bytes in the key
        int32_t x, y, w, h, page, mode;
        uint32_t colour, hasColour, highContrast, background, grid;
        float traces[2][kDisplayScopeLength];
    } key;
    // The two pointers stay outside the key on purpose: they are only the means to paint, and
    // their addresses say nothing about what the picture looks like.
    const UIPreviewSlot* slot;
    const WaveformContext* context;
};

// The callback that ElementPicturesPaint is given for a scope whose picture has to be made.
// Anything new that it draws from must also go into the key, or a change in it would leave the old
// picture on screen.
static void PaintScope(void* context) {
    const ScopePicture* scope = (const ScopePicture*)context;
    const UIPreviewSlot& slot = *scope->slot;
    WaveformSlot waveform = {slot.x, slot.y, slot.w, slot.h, slot.page, slot.colour, slot.mode};
    UIDrawPreviewBackground(scope->context->framebuffer, slot.x, slot.y, slot.w, slot.h, scope->key.background,
                            scope->key.grid, scope->key.highContrast != 0);
    // Both sides share one background, the right trace drawn over the left. Clearing the
    // background inside this loop would erase the left one.
    for (const float* trace : scope->key.traces)
        WaveformDrawPreview(scope->context, &waveform, trace, 0, 0.8f, 0.25f, 0.5f, 0);
}

// Draws the two scopes, then the clip border around the second. With a popup open neither is
// drawn.
static void PaintScopes(UIState* ui, MyPlugin* instance) {
    if (ui->popup) return;
    const DisplayFeed& feed = instance->display;
    bool highContrast = UIIsHighContrast();
    WaveformContext context = {&ui->framebuffer,
                               UIScaleGet(),
                               ui->page,
                               highContrast,
                               UIPaletteColour(PAL_PREVIEW_BACKGROUND_NORMAL),
                               ui->editor ? &ui->editor->curves.fft : nullptr};
    // The first index is the slot, before or after, and follows kEditorScopeSlotBefore + k. The
    // second is the side, left or right.
    const float* traces[2][2] = {{feed.scopePreLeft, feed.scopePreRight}, {feed.scopePostLeft, feed.scopePostRight}};
    // One record serves both turns of the loop and every open editor, which holds because painting
    // stays on the main thread. Each turn rewrites the key and both pointers.
    static ScopePicture scope; // kept between paints: 1 kB that need not be on the stack
    for (int32_t k = 0; k < 2; k++) {
        const UIPreviewSlot& slot = ui->previewSlots[kEditorScopeSlotBefore + k];
        // An empty slot, or one that belongs to another page, is passed over before the samples
        // are copied.
        if (slot.w <= 0 || slot.h <= 0 || slot.page != ui->page) continue;
        memset(&scope.key, 0, sizeof scope.key);
        // The colour is stored by value, so a palette change alters the key although the slot's
        // pointer stays the same. hasColour tells a slot without a colour from one whose colour is
        // really 0.
        scope.key = {slot.x,
                     slot.y,
                     slot.w,
                     slot.h,
                     slot.page,
                     slot.mode,
                     slot.colour ? *slot.colour : 0u,
                     slot.colour ? 1u : 0u,
                     highContrast ? 1u : 0u,
                     UIPaletteColour(PAL_PREVIEW_BACKGROUND_NORMAL),
                     UIPaletteColour(PAL_PREVIEW_BACKGROUND_GRID),
                     {}};
        // The render writes the scopes while they are drawn: a copy of each.
        for (int32_t side = 0; side < 2; side++)
            for (int32_t i = 0; i < kDisplayScopeLength; i++)
                scope.key.traces[side][i] =
                    std::atomic_ref<float>(const_cast<float&>(traces[k][side][i])).load(std::memory_order_relaxed);
        // slot and context are good only for the call below: context is a local of this function,
        // so nothing may use the pointers left in the static record after it returns.
        scope.slot = &slot;
        scope.context = &context;
        // A scope changes only when its samples do (or its skin): a quiet
        // one is copied from its kept picture.
        ElementPicturesPaint(ui, &slot, &scope.key, sizeof scope.key, PaintScope, &scope);
    }
    // atomic_ref needs a non-const object, hence the cast; nothing is written through it. Relaxed
    // order is enough because no other data depends on this one number.
    float clip = std::atomic_ref<float>(const_cast<float&>(feed.clipIndicator)).load(std::memory_order_relaxed);
    const UIPreviewSlot& after = ui->previewSlots[kEditorScopeSlotAfter];
    if (clip > 0.0f && after.w > 0 && after.page == ui->page) {
        // The indicator sets the opacity of the border: 0.2 gives 51, and 1 or more gives 255. The
        // limit keeps the number within the eight bits it is shifted into.
        uint32_t alpha = (uint32_t)UIDisplayWhole(clip * 255.0f, 0, 255);
        // The palette colour gives up its own alpha to the one just worked out, so a fading
        // indicator fades the border.
        UIDrawRectangleOutline(&ui->framebuffer, after.x, after.y, after.w, after.h,
                               (UIPaletteColour(PAL_PREVIEW_CLIP_BORDER) & 0xFFFFFF) | alpha << 24, 1);
    }
}

// A wide text of the tables as bytes (their texts are ASCII).
static void Narrow(const char32_t* text, char* out, size_t size) {
    // Cuts the text at size - 1 bytes to leave room for the terminator, so a hint buffer of 100
    // holds 99 characters. A null text gives an empty string. size must be at least 1, as the
    // terminator is written in any case.
    size_t n = 0;
    for (; text && text[n] && n + 1 < size; n++) out[n] = (char)text[n];
    out[n] = 0;
}

// The help text of a parameter as bytes for drawing.
static void HelpText(int32_t parameter, char* out, size_t size) { Narrow(ParameterTable[parameter].help, out, size); }

// Measures with the same buffer sizes as PaintReadout, so a help text that had to be cut is cut
// alike in both and the box fits what is drawn. A change to one size belongs in the other function
// too.
EditorReadoutBox EditorReadoutPlace(const float* values, int32_t parameter, const UIElement* e) {
    char help[400], hint[100];
    HelpText(parameter, help, sizeof help);
    Narrow(ValueTypeHint(values, parameter), hint, sizeof hint);
    EditorReadoutBox box;
    box.w = help[0] ? kEditorReadoutHelpWidth : kEditorReadoutWidth;
    // Starting heights: 20 for the value alone, 40 with a hint. A help text replaces either of
    // them below.
    box.h = hint[0] ? 40 : 20;
    if (help[0]) {
        wchar_t wide[sizeof help];
        size_t n = 0;
        // The byte goes through unsigned char so that one above 127 does not turn negative. wide
        // has as many elements as help has bytes, so the terminator fits as well.
        for (; help[n]; n++) wide[n] = (wchar_t)(unsigned char)help[n];
        wide[n] = 0;
        // The text is wrapped at the width PaintReadout draws it in, with 10 free on either side.
        // A text 30 high gives a box of 55, and PaintReadout then draws it 18 down in a height of
        // 32.
        box.h = TextWrappedHeight(wide, box.w - 20, kTextSmall) + 25;
    }
    // Centres the box on the element: at x 100 and width 40, a box 120 wide starts at 100 - 60 +
    // 20 = 60. The left limit is applied last, so it wins if a box could not meet both.
    box.x = e->x - box.w / 2 + e->w / 2;
    if (box.x > kUIDesignWidth - box.w - 20) box.x = kUIDesignWidth - box.w - 20;
    if (box.x < 20) box.x = 20;
    // For an element at y 100 and height 40 with a box of 20, the space below counts as enough if
    // 190 is within the page height, and the box starts at 135. Otherwise it starts at 80 and ends
    // where the element begins.
    box.y = e->y + e->h + box.h + 30 <= kUIDesignHeight ? e->y + e->h - 5 : e->y - box.h;
    return box;
}

static void PaintReadout(UIState* ui, MyPlugin* instance, int32_t parameter, const UIElement* e) {
    // The index comes straight from a message argument and goes on to index ParameterTable, so it
    // is checked before anything uses it.
    if (parameter < 0 || parameter >= kParameterCount || !e) return;
    const float* values = instance->synth.values;
    EditorReadoutBox box = EditorReadoutPlace(values, parameter, e);
    UIFramebuffer* fb = &ui->framebuffer;
    UIFillRectangleLogical(fb, box.x, box.y, box.w, box.h, UIPaletteColour(PAL_DRAG_OVERLAY_FILL));
    UIDrawRectangleOutline(fb, box.x, box.y, box.w, box.h, UIPaletteColour(PAL_DRAG_OVERLAY_BORDER), 1);
    char value[200], hint[100], help[400];
    ParameterValueToText(values, parameter, value, (int)sizeof value, 0, kValueTypeCurrentValue);
    Narrow(ValueTypeHint(values, parameter), hint, sizeof hint);
    HelpText(parameter, help, sizeof help);
    uint32_t text = UIPaletteColour(PAL_TXT_DEFAULT);
    TextDraw(fb, value, box.x, box.y, box.w, 20, text, kTextAlignCentre, kTextSmall, nullptr);
    // The value has the top 20 units and the hint starts 15 down, so both end by 35, inside the 40
    // that EditorReadoutPlace allows for them.
    if (hint[0]) TextDraw(fb, hint, box.x, box.y + 15, box.w, 20, text, kTextAlignCentre, kTextSmall, nullptr);
    if (help[0])
        TextDraw(fb, help, box.x + 10, box.y + 18, box.w - 20, box.h - 23,
                 UIPaletteColour(PAL_TXT_DRAG_OVERLAY_SECONDARY), kTextAlignWrap, kTextSmall, nullptr);
}

// ---------------------------------------------------------------------------
// Custom kinds

static void AttributeText(const UIToken& value, char out[kEditorAttributeTextLimit + 1]) {
    // The token has a length and need not end in a zero, so the text is copied by count and cut at
    // 49 characters; the terminator then fits the 50 bytes of out. An empty token copies nothing,
    // so its text pointer is not touched.
    uint64_t n = value.length < kEditorAttributeTextLimit ? value.length : kEditorAttributeTextLimit;
    if (n) memcpy(out, value.text, n);
    out[n] = 0;
}

// Returns the address of the palette slot rather than its colour, so an element made once shows
// the new colour after the slot changes. An unknown name gives null, which users of the record
// must expect.
static const uint32_t* PaletteEntry(const char* name) {
    int32_t index = UIPaletteFind(name);
    return index >= 0 ? &UIPaletteCurrent.colours[index] : nullptr;
}

static bool CurveEditorPrepare(UIKindRequest* request) {
    // Zeroed memory is a valid resting state: no colours, no selection and no enable parameter.
    // Attributes that are absent simply leave it so.
    CurveEditorRecord* record = (CurveEditorRecord*)calloc(1, sizeof(CurveEditorRecord));
    if (!record || !UIElementListPoolAdd(request->pool, record)) return false;
    // Keys and values alternate. The test on i + 1 leaves out a last key without a value and also
    // holds for a count of 0: five tokens give the pairs 0-1 and 2-3.
    for (uint64_t i = 0; i + 1 < request->pairCount; i += 2) {
        const UIToken& key = request->pairs[i];
        const UIToken& value = request->pairs[i + 1];
        char text[kEditorAttributeTextLimit + 1];
        AttributeText(value, text);
        if (UITokenEquals(&key, "line_color")) {
            record->lineColour = PaletteEntry(text);
        } else if (UITokenEquals(&key, "shade_color")) {
            record->shadeColour = PaletteEntry(text);
        } else if (UITokenEquals(&key, "enable")) {
            int parameter = ParameterFindByLongName(text);
            // A name that is not found falls back to 0, which the record reads as none. Parameter
            // 0 itself therefore cannot be the enabling one.
            record->enableParameter = parameter >= 0 ? parameter : 0;
        } else if (UITokenEquals(&key, "loop_start_index_support") && value.kind == kUITokenEnd) {
            // This attribute is a bare word: it counts only when the token in the value's place is
            // the end token.
            record->loopStartSupport = 1;
        }
    }
    request->element->context0 = record;
    return true;
}

// One row of the table below. prepare runs before the handler is set, and a false from it ends the
// creation.
struct EditorKind {
    const char* name;
    UIElementHandler handler;
    bool (*prepare)(UIKindRequest* request); // null: nothing more to make
};

// The editor's own kinds, and the built-in kinds whose modules are not built
// yet (the builder offers a built-in kind without a handler here).
static const EditorKind kEditorKinds[] = {
    {"button_grid_settings", GridButtonMessage, nullptr},
    {"curve_editor", CurveEditorMessage, CurveEditorPrepare},
    {"trancegate", TrancegateMessage, nullptr},
    {"pattern_delay_editor", PatternDelayEditorMessage, nullptr},
    {"tab_switcher", TabSwitcherMessage, nullptr},
    {"unit_background", UnitBackgroundMessage, nullptr},
    {"button_move_here", MoveHereButtonMessage, nullptr},
    {"button_move_unit", MoveUnitButtonMessage, nullptr},
    {"button_add_effect", AddEffectButtonMessage, nullptr},
    {"button_delete_unit", DeleteUnitButtonMessage, nullptr},
    {"button_patch_author", PatchAuthorButtonMessage, nullptr},
    {"pick_pitch_quantize", PitchQuantizePickerMessage, nullptr},
    {"pick_modulation_source", ListPickerMessage, nullptr},
    {"info_text", InfoBadgeMessage, nullptr},
    {"button_copy", CopyButtonMessage, nullptr},
    {"button_help", HelpButtonMessage, nullptr},
    {"button_settings", SettingsButtonMessage, nullptr},
    {"button_bypass_fx", BypassFXMessage, nullptr},
    {"button_bypass_seq", BypassSequencerMessage, nullptr},
    {"button_patch_menu", PatchMenuButtonMessage, nullptr},
    {"button_next_patch", HeaderNextPatchMessage, nullptr},
    {"button_previous_patch", HeaderPreviousPatchMessage, nullptr},
    {"link_audio_website", LinkWebsiteMessage, nullptr},
    {"link_audio_discord", LinkChatMessage, nullptr},
};

bool EditorCreateKind(UIKindRequest* request) {
    for (const EditorKind& kind : kEditorKinds) {
        // kindText is compared by length because it need not end in a zero. Comparing the lengths
        // first keeps a name from matching another that merely starts with it.
        if (strlen(kind.name) != request->kindLength || memcmp(kind.name, request->kindText, request->kindLength) != 0)
            continue;
        // A failed prepare ends the search at once and leaves the handler unset, so the caller
        // gets the same false as for an unknown name.
        if (kind.prepare && !kind.prepare(request)) return false;
        request->element->handler = kind.handler;
        return true;
    }
    return false;
}

const char* EditorKindName(const UIElement* element) {
    UIElementHandler handler = element->handler;
    // Without this, an element with no handler would match the first built-in kind whose table
    // entry has none either.
    if (!handler) return nullptr;
    // Kinds that share a handler differ by what the builder preset.
    if (handler == UIBuilderKindHandler("dial"))
        return UIElementValueFloat(element) == kDialVariantSlider ? "slider" : "dial";
    if (handler == UIBuilderKindHandler("toggle")) return (element->flags & kUIFlagRadio) ? "radio" : "toggle";
    // Built-in kinds are searched before the editor's own. Kinds that share a handler cannot be
    // told apart here, only by the tests above; the first row with that handler gives the name.
    const UIBuilderKind* kinds = UIBuilderKinds();
    for (int32_t i = 0; i < kUIBuiltInKindCount; i++)
        if (kinds[i].handler == handler) return kinds[i].name;
    for (const EditorKind& kind : kEditorKinds)
        if (kind.handler == handler) return kind.name;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Unit state stream

int32_t EditorUnitCurves(uint32_t unit, int32_t curves[3]) {
    // Units 0 and 1 carry three curves each: unit 1 gives 3, 4 and 5. Units 50 to 55 reach the
    // same curves 0 to 5 one at a time, so unit 52 gives curve 2. Entries past the returned count
    // are left unset.
    if (unit == 0 || unit == 1) {
        for (int32_t i = 0; i < 3; i++) curves[i] = (int32_t)unit * 3 + i;
        return 3;
    }
    if (unit == 13 || unit == 14 || (unit >= 18 && unit <= 20)) {
        curves[0] = (int32_t)unit;
        return 1;
    }
    if (unit >= 50 && unit <= 55) {
        curves[0] = (int32_t)unit - 50;
        return 1;
    }
    return 0;
}

static bool UnitHas(int32_t parameter, uint32_t unit) { return ParameterTable[parameter].unit == (int32_t)unit; }

// The result runs from 0 and can be exactly 1: where RAND_MAX is 2147483647, the largest quotient
// is just below 1 as a double and rounds up as a float.
static float RandomFraction() { return (float)((double)rand() * (1.0 / 2147483648.0)); }

static void RandomiseCurves(SynthState* synth, uint32_t unit) {
    int32_t curves[3];
    int32_t count = EditorUnitCurves(unit, curves);
    if (count == 0) return;
    // The audio thread uses the curves under this mutex. Units without curves have already
    // returned, so they never wait for it.
    pthread_mutex_lock(&synth->engineMutex);
    if (synth->shapes) {
        for (int32_t c = 0; c < count; c++) {
            Shape& shape = synth->shapes->shapes[curves[c]];
            for (uint16_t i = 0; i < shape.pointCount && shape.points; i++) {
                // Only height and bend change. x stays, so the points keep their order along the
                // curve, and so do their number and the loop point.
                shape.points[i].y = RandomFraction();
                // Spreads the fraction over -20 to 20: 0 gives -20, 0.5 gives 0 and 1 gives 20.
                shape.points[i].curvature = RandomFraction() * 40.0f - 20.0f;
            }
            // Called once all points have their new values, and still under the mutex, so that
            // nobody sees the curve half changed.
            ShapeChanged(&shape);
        }
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

// A record without a write function counts as a failed write, so callers need no check of their
// own. The cast is there because the callback takes a pointer to non-const.
static bool Write(const StreamRecord* record, const void* bytes, uint64_t count) {
    return record->write && record->write(record->user, const_cast<void*>(bytes), count);
}

static void UnitWrite(SynthState* synth, uint32_t unit, const StreamRecord* record) {
    // This is the size of the whole table, not the number of values that follow. UnitRead compares
    // parameter indices with it to tell which ones the writer knew.
    uint32_t count = kParameterCount;
    Write(record, &count, sizeof count);
    // The values carry no index of their own. Writer and reader agree only because both walk the
    // table upwards with the same unit test.
    for (int32_t p = 0; p < kParameterCount; p++)
        if (UnitHas(p, unit)) Write(record, &synth->values[p], sizeof(float));
    int32_t curves[3];
    int32_t curveCount = EditorUnitCurves(unit, curves);
    if (!synth->shapes) return;
    for (int32_t c = 0; c < curveCount; c++) {
        const Shape& shape = synth->shapes->shapes[curves[c]];
        // Three 16-bit words go out before the points. A curve of three points takes 6 + 3 × 12 =
        // 42 bytes.
        uint16_t words[3] = {(uint16_t)kUnitStreamMarker, shape.loopPoint, shape.pointCount};
        // If the head of a curve could not be written, its points are left out, as a reader could
        // not tell what they belong to.
        if (!Write(record, words, sizeof words)) continue;
        for (uint16_t i = 0; i < shape.pointCount && shape.points; i++)
            if (!Write(record, &shape.points[i], sizeof(ShapePoint))) break;
    }
}

// A curve that did not read back becomes flat: (0, 0, 0) to (1, 0, 0).
static void ShapeSetFlat(Shape* shape) {
    // Does not free what points held before; the caller must have done so. Zeroed memory already
    // makes the first point, so only the second one's x needs setting. Without memory the shape is
    // left with null points and a count of 0, which agree.
    shape->points = (ShapePoint*)calloc(2, sizeof(ShapePoint));
    shape->loopPoint = 0;
    shape->pointCount = shape->points ? 2 : 0;
    if (shape->points) shape->points[1].x = 1.0f;
    ShapeChanged(shape);
}

// Reads what UnitWrite wrote: the values first, each set through ParameterSetFromUI without the
// mutex held here, then the curves under it. A missing or too large count returns before anything
// has changed.
static void UnitRead(MyPlugin* instance, uint32_t unit, const StreamRecord* record) {
    SynthState* synth = &instance->synth;
    uint32_t count = 0;
    // A stream that does not even say how many values it holds changes
    // nothing: read as 0, it would reset every value of the unit.
    if (!record->read || !record->read(record->user, &count, sizeof count)) return;
    if (count > (uint32_t)kParameterCount) {
        DialogShowError(instance,
                        "The unit preset could not be loaded. It was saved using a newer version of Tessary.");
        return;
    }
    for (int32_t p = 0; p < kParameterCount; p++) {
        if (!UnitHas(p, unit)) continue;
        // The stream holds no bytes for a parameter added after it was written, so none may be
        // read. With a count of 200, parameter 210 gets its default and the next read still starts
        // at the right place.
        if ((uint32_t)p >= count) {
            ParameterSetFromUI(nullptr, instance, p, ParameterTable[p].hostDefault);
            continue;
        }
        float value;
        // A value from a file is cleaned as a patch load cleans it: a stream
        // cannot put NaN, an out-of-range value or a fraction of a switch
        // into the patch.
        if (record->read(record->user, &value, sizeof value))
            ParameterSetFromUI(nullptr, instance, p, ParameterValueSanitise(p, value));
    }
    int32_t curves[3];
    int32_t curveCount = EditorUnitCurves(unit, curves);
    if (curveCount == 0) return;
    pthread_mutex_lock(&synth->engineMutex);
    if (synth->shapes) {
        for (int32_t c = 0; c < curveCount; c++) {
            Shape* shape = &synth->shapes->shapes[curves[c]];
            // The old buffers are freed and every field emptied before the read, so that ShapeRead
            // starts from an empty shape and a failure cannot leave a pointer to freed memory.
            free(shape->points);
            free(shape->editorData);
            shape->points = nullptr;
            shape->editorData = nullptr;
            shape->pointCount = 0;
            shape->loopPoint = 0;
            // A failed read may leave some points behind, so these are freed before the flat curve
            // takes their place. Curves read earlier stay, and the remaining ones are still tried.
            if (!ShapeRead(shape, record->read, record->user)) {
                free(shape->points);
                ShapeSetFlat(shape);
            }
        }
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

// The curve editors of a unit whose curves were replaced or randomised
// drop their selections.
static void ClearUnitSelections(UIState* ui, uint32_t unit) {
    int32_t curves[3];
    int32_t count = EditorUnitCurves(unit, curves);
    for (int32_t c = 0; c < count; c++) CurveEditorSelectionsClear(ui, curves[c]);
}

// ---------------------------------------------------------------------------
// The hook

uint64_t EditorHookMessage(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message, uint64_t argument,
                           void* data) {
    // What argument means depends on the message: a parameter index for the readout, a unit number
    // for randomise, write and read. Messages not listed return 0.
    switch (message) {
        case kUIAppBackground:
            if (ui && instance) PaintBackground(ui, instance);
            return 0;
        case kUIAppAfterLayers:
            if (ui && instance) PaintScopes(ui, instance);
            return 0;
        case kUIAppReadout:
            // The casts carry a negative index through the unsigned argument, so -1 arrives as -1
            // and PaintReadout turns it away.
            if (ui && instance) PaintReadout(ui, instance, (int32_t)(int64_t)argument, (const UIElement*)data);
            return 0;
        case kUIAppCreateKind: return data && EditorCreateKind((UIKindRequest*)data) ? 1 : 0;
        case kUIAppRandomiseUnit:
            // The curves change first and the selections go after, since a selection refers to
            // points that have just been altered. Reading a unit keeps the same order.
            if (instance) RandomiseCurves(&instance->synth, (uint32_t)argument);
            ClearUnitSelections(ui, (uint32_t)argument);
            return 0;
        case kUIAppUnitWrite:
            if (instance && data) UnitWrite(&instance->synth, (uint32_t)argument, (const StreamRecord*)data);
            return 0;
        case kUIAppUnitRead:
            if (instance && data) UnitRead(instance, (uint32_t)argument, (const StreamRecord*)data);
            ClearUnitSelections(ui, (uint32_t)argument);
            return 0;
        default: return 0;
    }
}
