// Trancegate and pattern-delay editors.
#include "editor/StepEditors.h"

#include <pthread.h>

#include <cmath>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

// Draws and edits two step grids: the trancegate's on/off patterns, held as bits in stepPatterns,
// and the pattern delay's bar levels in tapGains. The element's value picks the effect instance,
// and StepAt turns a pointer position into a step for both editors. Edits are written under the
// engine mutex and then mark the UI dirty. A trancegate press flips one step, while a
// pattern-delay press also claims the element and records which bar it edits, so that later drag
// messages continue on the same bar.
constexpr int32_t kDisabledMargin = 4;

// The limits keep the result on a real step. With a pitch of 10, -10 gives -9 / 10 = 0, where -11
// would give -1, and 158 gives 159 / 10 = 15.
int32_t StepAt(int32_t dx) {
    if (dx < -10 || dx > 158) return -1;
    return (dx + 1) / kStepPitch; // toward zero: -10 to 8 is step 0
}

// The range is checked on the float before the cast, so -0.5 gives -1 instead of truncating to
// instance 0, and a NaN fails both tests. Callers must reject -1 before indexing.
static int32_t InstanceOf(const UIElement* e) {
    float which = UIElementValueFloat(e);
    return which >= 0.0f && which < (float)kShapeTapGainInstances ? (int32_t)which : -1;
}

static uint64_t AnswerPlain(void* data) {
    if (data) *(uint32_t*)data = kUIKindPlain;
    return kUIKindPlain;
}

static void PaintHighContrastFrame(UIState* ui, const UIElement* e, uint32_t colour) {
    UIDrawRectangleOutline(&ui->framebuffer, e->x - kDisabledMargin, e->y - kDisabledMargin, e->w + 2 * kDisabledMargin,
                           e->h + 2 * kDisabledMargin, colour, 1);
}

// On the high-contrast skin's black the disabled fill hardly shows: the
// frame stays, dimmed as a switched-off toggle's edges are.
static void PaintDisabled(UIState* ui, const UIElement* e) {
    // The fill covers the same enlarged rectangle as the frame, so the frame has to be drawn after
    // it.
    UIFillRectangleLogical(&ui->framebuffer, e->x - kDisabledMargin, e->y - kDisabledMargin, e->w + 2 * kDisabledMargin,
                           e->h + 2 * kDisabledMargin, UIPaletteColour(PAL_TRANCEGATE_DISABLED));
    if (UIIsHighContrast()) PaintHighContrastFrame(ui, e, 0x50FFFFFF);
}

// ---------------------------------------------------------------------------
// Trancegate

uint64_t TrancegateMessage(SynthState* synth, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    // Answered before the checks below, so the query works even without a synth or a valid
    // instance.
    if (message == kUIMessageKindQuery) return AnswerPlain(data);
    int32_t n = InstanceOf(e);
    if (!synth || !ui || n < 0 || !synth->shapes) return 0;
    bool enabled = synth->values[kParameterTrancegateEnable + n] >= 0.5f;
    bool stereo = synth->values[kParameterTrancegateStereo + n] >= 0.5f;
    uint16_t* patterns = synth->shapes->stepPatterns;
    if (message == kUIMessagePaint) {
        if (!enabled) {
            PaintDisabled(ui, e);
            return 0;
        }
        // Each instance owns two pattern words, so instance 1 uses words 2 and 3. In mono both
        // rows show the first word, and the second keeps its stored steps unseen.
        uint16_t rows[2] = {patterns[2 * n], stereo ? patterns[2 * n + 1] : patterns[2 * n]};
        uint32_t on = UIPaletteColour(PAL_TRANCEGATE_STEP_ON), off = UIPaletteColour(PAL_TRANCEGATE_STEP_OFF);
        if (UIIsHighContrast()) {
            PaintHighContrastFrame(ui, e, 0xFFFFFFFF);
            on = 0xFFFFFFFF;
            off = 0xFF000000;
        }
        // Bit s is step s, so bit 0 is the leftmost cell.
        for (int32_t s = 0; s < kStepCount; s++)
            for (int32_t row = 0; row < 2; row++)
                UIFillRectangleLogical(&ui->framebuffer, e->x + kStepPitch * s, e->y + kTrancegateRowPitch * row,
                                       kStepCellWidth, kTrancegateCellHeight, (rows[row] >> s) & 1 ? on : off);
        return 0;
    }
    if (message != kUIMessageLeftPress || !enabled || !data) return 0;
    const UIPointerData* pointer = (const UIPointerData*)data;
    int32_t dx = pointer->x - e->x, dy = pointer->y - e->y;
    int32_t step = StepAt(dx);
    if (step < 0 || dy < -13 || dy > 240) return 0;
    // In mono a press on the lower row edits the first word, the one both rows show. At dy 20 the
    // row is 1 in stereo and 0 in mono.
    int32_t row = dy >= 16 && stereo ? 1 : 0;
    pthread_mutex_lock(&synth->engineMutex);
    // Flips a single bit: step 3 is mask 8, so pattern 9 becomes 1 and a second press restores it.
    synth->shapes->stepPatterns[2 * n + row] ^= (uint16_t)(1u << step);
    pthread_mutex_unlock(&synth->engineMutex);
    ui->dirty = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Pattern delay

// Bar top offset for a level: trunc((1 - level) × 28), 0 when outside 0-28.
static int32_t BarOffset(float level) {
    // Level 0.25 gives 0.75 × 28 = 21, which leaves a bar 7 high at the bottom of the cell.
    float a = (1.0f - level) * (float)kPatternDelayCellHeight;
    return a >= 0.0f && a < (float)kPatternDelayCellHeight + 1.0f ? (int32_t)a : 0;
}

// The second bar's offset: the same, clamped to 0-28 instead.
static int32_t BarClamped(float level) {
    // A level above 1 gives offset 0, a full bar; one below 0 gives 28, no bar at all.
    float b = (1.0f - level) * (float)kPatternDelayCellHeight;
    return b > 0.0f ? (b < (float)kPatternDelayCellHeight ? (int32_t)b : kPatternDelayCellHeight) : 0;
}

static void PatternDelayDrag(SynthState* synth, UIState* ui, UIElement* e, const UIPointerData* pointer, int32_t n) {
    int32_t step = StepAt(pointer->x - e->x);
    // One unit below the element's top is level 1, 15 units give 1 - 14 / 28 = 0.5, and 29 give 0.
    // Positions above or below are clamped, so a drag past either end holds the limit.
    float level = 1.0f - (float)(pointer->y - e->y - 1) / (float)kPatternDelayCellHeight;
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    // Beyond the sides nothing is written, unlike the vertical overshoot.
    if (step < 0) return;
    int32_t row = ui->scrollGrabOffset == 1 ? 1 : 0;
    pthread_mutex_lock(&synth->engineMutex);
    // The two levels of a step lie side by side: step 3 uses entries 6 and 7.
    synth->shapes->tapGains[n][2 * step + row] = level;
    pthread_mutex_unlock(&synth->engineMutex);
    ui->dirty = 1;
}

uint64_t PatternDelayEditorMessage(SynthState* synth, UIState* ui, MyPlugin*, UIElement* e, uint32_t message,
                                   void* data) {
    if (message == kUIMessageKindQuery) return AnswerPlain(data);
    int32_t n = InstanceOf(e);
    if (!synth || !ui || n < 0 || !synth->shapes) return 0;
    const float* gains = synth->shapes->tapGains[n];
    switch (message) {
        case kUIMessagePaint: {
            if (synth->values[kParameterPatternDelayEnable + n] < 0.5f) {
                PaintDisabled(ui, e);
                return 0;
            }
            uint32_t background = UIPaletteColour(PAL_TRANCEGATE_STEP_OFF);
            uint32_t bar = UIPaletteColour(PAL_TRANCEGATE_STEP_ON);
            if (UIIsHighContrast()) {
                PaintHighContrastFrame(ui, e, 0xFFFFFFFF);
                background = 0xFF000000;
                bar = 0xFFFFFFFF;
            }
            bool stereo = synth->values[kParameterPatternDelayStereo + n] > 0.5f;
            UIFramebuffer* fb = &ui->framebuffer;
            for (int32_t s = 0; s < kStepCount; s++) {
                int32_t x = e->x + kStepPitch * s;
                UIFillRectangleLogical(fb, x, e->y, kStepCellWidth, kPatternDelayCellHeight, background);
                int32_t a = BarOffset(gains[2 * s]);
                // In mono the second bar repeats the first; its own stored level is kept but not
                // drawn.
                int32_t b = stereo ? BarClamped(gains[2 * s + 1]) : a;
                UIFillRectangleLogical(fb, x, e->y + a, 3, kPatternDelayCellHeight - a, bar);
                UIFillRectangleLogical(fb, x + 4, e->y + b, 3, kPatternDelayCellHeight - b, bar);
            }
            return 0;
        }
        case kUIMessageLeftPress:
        case kUIMessageRightPress:
            // Taken also while drawn disabled: the levels can be set up
            // before the effect is switched on.
            if (!data) return 0;
            ui->pressedElement = e;
            // A left press edits the first bar and a right press the second. This must be set
            // before PatternDelayDrag, which reads it here and on each later drag.
            ui->scrollGrabOffset = message == kUIMessageRightPress ? 1 : 0;
            PatternDelayDrag(synth, ui, e, (const UIPointerData*)data, n);
            return 1;
        case kUIMessageDrag:
            // Without this check, a drag begun on another element could write levels here.
            if (data && ui->pressedElement == e) PatternDelayDrag(synth, ui, e, (const UIPointerData*)data, n);
            return 0;
        default: return 0;
    }
}
