// Effect-slot and copy-from menus, and the move-effect popup's paint.
#include "editor/EffectMenus.h"

#include "base/Stream.h"
#include "editor/UnitCopy.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// Fills effect slots, builds the copy menus of the generator and envelope panels, and paints a
// popup's backdrop. Each menu function runs for both the build and the dispatch pass, so its
// action belongs behind a true result from EditorMenuAddItem. A chosen effect goes through
// EffectAdd, which finds a free instance and then sets two parameters. The copy menus list their
// sources first and end with the items of UnitMenuBuild. The table here is indexed by effect kind,
// so its order must follow the kind numbers.
static const int32_t kEnableByKind[kEffectKindCount] = {kParameterTrancegateEnable,   kParameterFiveBandEQEnable,
                                                        kParameterBitcrusherEnable,   kParameterFlangerEnable,
                                                        kParameterPatternDelayEnable, kParameterDelayLineEnable};

// Code 34 is kind 2 (34 % 32) of the second instance (34 / 32 = 1), giving the Bitcrusher enable
// plus 1. This relies on the enables of one kind being consecutive parameters. Codes such as 6 to
// 31 fall between kinds and give -1.
int32_t EffectEnableParameter(int32_t code) {
    if (code < 0 || code >= kEffectCodeCount) return -1;
    int32_t kind = code % kEffectInstanceStride;
    if (kind >= kEffectKindCount) return -1;
    return kEnableByKind[kind] + code / kEffectInstanceStride;
}

int32_t EffectSlotHolding(const SynthState* synth, int32_t code) {
    // Slots store code + 1 because 0 means empty; such small whole numbers are exact in a float,
    // so == is enough.
    for (int32_t s = 0; s < kEffectSlotCount; s++)
        if (synth->values[kParameterEffectSlot1 + s] == (float)(code + 1)) return s;
    return -1;
}

bool EffectAdd(MyPlugin* instance, int32_t slotParameter, int32_t kind) {
    if (!instance || kind < 0 || kind >= kEffectKindCount || slotParameter < kParameterEffectSlot1 ||
        slotParameter > kParameterEffectSlot3)
        return false;
    // For kind 3 the codes tried are 3, 35 and 67; if a slot already holds 3, the new slot gets 36
    // (code 35).
    for (int32_t i = 0; i < kEffectSlotCount; i++) {
        int32_t code = kind + kEffectInstanceStride * i;
        if (EffectSlotHolding(&instance->synth, code) >= 0) continue;
        ParameterSetFromUI(nullptr, instance, slotParameter, (float)(code + 1));
        ParameterSetFromUI(nullptr, instance, EffectEnableParameter(code), 1.0f);
        return true;
    }
    return false;
}

void AddEffectMenu(MenuContext* menu) {
    static const struct {
        const char32_t* title;
        int32_t kind;
    } items[] = {{U"Bitcrusher", 2}, {U"Delay Line", 5},    {U"Five-band EQ", 1},
                 {U"Flanger", 3},    {U"Pattern Delay", 4}, {U"Trancegate", 0}};
    // Without an element the slot is -1, which EffectAdd rejects, so a choice then changes
    // nothing.
    int32_t slot = menu->element ? menu->element->parameter : -1;
    for (const auto& item : items)
        if (EditorMenuAddItem(menu, item.title, 0)) EffectAdd(menu->instance, slot, item.kind);
}

static void GeneratorCopyMenu(MenuContext* menu, uint32_t unit) {
    // Holds only for unit 0 or 1, which swap.
    uint32_t other = 1 - unit;
    if (EditorMenuAddItem(menu, other == 0 ? U"Copy from Generator 1" : U"Copy from Generator 2", 0))
        UnitCopy(menu->instance, other, unit);
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    UnitMenuBuild(menu, 0, unit);
}

void CopyMenuGenerator1(MenuContext* menu) { GeneratorCopyMenu(menu, 0); }
void CopyMenuGenerator2(MenuContext* menu) { GeneratorCopyMenu(menu, 1); }

void EnvelopeCopy(MyPlugin* instance, uint32_t source, uint32_t destination) {
    if (!instance) return;
    ByteBuffer buffer = {};
    uint32_t count = kParameterCount;
    ByteBufferAppend(&buffer, &count, sizeof count);
    // Values follow in table order, without any parameter index beside them.
    for (int32_t p = 0; p < kParameterCount; p++)
        if (ParameterTable[p].unit == (int32_t)source)
            ByteBufferAppend(&buffer, &instance->synth.values[p], sizeof(float));
    MemoryStream stream = MemoryStreamOverBuffer(&buffer);
    StreamRecord reader = StreamRecordForReading(&stream);
    UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppUnitRead, destination, &reader);
    // The reader works on this buffer, so it is freed only after the message returns.
    ByteBufferFree(&buffer);
}

static void EnvelopeCopyMenu(MenuContext* menu, uint32_t unit) {
    static const char32_t* const titles[] = {U"Copy from Envelope 1", U"Copy from Envelope 2", U"Copy from Envelope 3"};
    // The envelope's own entry is skipped in both passes, keeping positions aligned: unit 9 lists
    // Envelopes 1 and 3.
    for (uint32_t source = 8; source <= 10; source++)
        if (source != unit && EditorMenuAddItem(menu, titles[source - 8], 0))
            EnvelopeCopy(menu->instance, source, unit);
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    UnitMenuBuild(menu, 2, unit);
}

void CopyMenuEnvelope1(MenuContext* menu) { EnvelopeCopyMenu(menu, 8); }
void CopyMenuEnvelope2(MenuContext* menu) { EnvelopeCopyMenu(menu, 9); }
void CopyMenuEnvelope3(MenuContext* menu) { EnvelopeCopyMenu(menu, 10); }

void MoveEffectPopupPaint(MyPlugin*, SynthState*, UIState* ui) {
    // The fill blends by the colour's own alpha: opaque at 255, nothing at 0.
    if (ui)
        UIFillRectangleLogical(&ui->framebuffer, 0, 0, kUIDesignWidth, kUIDesignHeight,
                               UIPaletteColour(PAL_POPUP_WEAK_BACKGROUND));
}
