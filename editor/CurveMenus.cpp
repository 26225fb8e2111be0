// Curve menus: preset shapes, curves from audio files and formulas, curve
// copies, and the point and selection menus.
//
// Sections
//   Replacing a curve
//   Presets
//   Audio files and formulas
//   Point and selection menus
//   Curve menus
#include "editor/CurveMenus.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "editor/CurveEditor.h"
#include "editor/Editor.h"
#include "editor/EditorHook.h"
#include "editor/UnitCopy.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "library/File.h"
#include "library/SampleFile.h"
#include "library/WavImport.h"
#include "platform/Platform.h"
#include "script/ScriptFormula.h"
#include "ui/toolkit/UIState.h"

// Gives a curve new points from a preset, a sound file, a formula or another curve, and edits
// single points from pop-up menus. The replacements made here go through CurveReplace, which
// allocates a buffer first and then fills it and swaps it in under the engine mutex, while the
// point and selection menus change the live buffer in place under the same mutex. A menu function
// runs top to bottom and learns from each item's return value whether it was picked. File and
// formula picks only open a dialog, and the curve number travels through it as a pointer-sized
// value. The point and selection menus act on curvePointMenuTarget, which must be set before they
// run.
const char kCurveAudioFileErrorText[] = "The file could not be loaded, or was too large.";
const char kCurveFormulaPromptText[] = "Enter the formula for the y-position in terms of x:";

// Holds the copied y as it was; PointMenu clamps it to 0..1 only when it is pasted.
float curveValueClipboard = 0.0f;

// ---------------------------------------------------------------------------
// Replacing a curve

static bool CurveValid(int32_t curve) { return curve >= 0 && curve < kShapeCount; }

// Replaces the curve's points by a new zeroed buffer of room points with
// count in use and no loop, under the engine mutex, and calls fill on them
// while the mutex is still held. The curve editors showing it lose their
// selection. False (curve unchanged) when memory runs out.
template <typename Fill>
static bool CurveReplace(SynthState* synth, UIState* ui, int32_t curve, int32_t room, int32_t count, Fill fill) {
    // A count above room would let fill write past the buffer, so it is refused here together with
    // a curve that has too few points. The count must also fit in 16 bits, because that is how it
    // is stored below.
    if (!synth || !CurveValid(curve) || count < kShapePointCountMinimum || count > room) return false;
    // Allocating before the lock keeps the audio thread from waiting on it. The zeroed memory also
    // matters: fill may leave fields, or even whole points, untouched.
    ShapePoint* points = (ShapePoint*)calloc((size_t)room, sizeof(ShapePoint));
    if (!points) return false;
    pthread_mutex_lock(&synth->engineMutex);
    // The shapes pointer is looked at only once the mutex is held. When it is null nothing is
    // swapped, and the unused buffer is freed after the unlock.
    bool done = synth->shapes != nullptr;
    if (done) {
        Shape& shape = synth->shapes->shapes[curve];
        // The fill runs before the old points are freed, so it may still read the curve being
        // replaced. It runs inside the lock and must stay short and never take the engine mutex
        // itself.
        fill(points);
        // Readers that hold the mutex can't see the freed buffer, because pointer and count change
        // before it is released. Code that kept the old points pointer across this call must fetch
        // it again.
        free(shape.points);
        shape.points = points;
        shape.pointCount = (uint16_t)count;
        // The old loop index may lie beyond the new point count, so the loop returns to the first
        // point. This holds for copied curves too: the source's loop point is not carried over.
        shape.loopPoint = 0;
        ShapeChanged(&shape);
    }
    pthread_mutex_unlock(&synth->engineMutex);
    if (!done) free(points);
    CurveEditorSelectionsClear(ui, curve);
    return done;
}

// ---------------------------------------------------------------------------
// Presets

static float RandomFraction() { return (float)((double)rand() * (1.0 / 2147483648.0)); }

// Rounds to the nearest of v + 1 levels, both ends included. With v = 4, a random 0.6 becomes
// floor(2.4 + 0.5) / 4 = 0.5. With v = 0 the random value is used unsnapped, which also avoids the
// division by zero.
static float SnappedRandom(uint32_t v) {
    float y = RandomFraction();
    return v ? std::floor(y * (float)v + 0.5f) / (float)v : y;
}

int32_t CurvePresetMenuItems(MenuContext* menu) {
    static const char32_t* const titles[kCurvePresetCount] = {
        U"Triangle",    U"Ramp up",     U"Ramp down",     U"Sine",         U"Pulse (25%)",
        U"Pulse (50%)", U"Pulse (75%)", U"Random spikes", U"Random hills", U"Random steps"};
    // The pick is only remembered here and returned after the last item, so the caller can apply
    // it when the menu's remaining items have been added.
    int32_t chosen = kCurvePresetNone;
    for (int32_t i = 0; i < kCurvePresetCount; i++)
        if (EditorMenuAddItem(menu, titles[i], 0)) chosen = i;
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    if (EditorMenuAddItem(menu, U"From audio file...", 0)) chosen = kCurvePresetAudioFile;
    if (EditorMenuAddItem(menu, U"Enter formula...", 0)) chosen = kCurvePresetFormula;
    return chosen;
}

// The points of a shape preset for grid divisions h and v; returns the count.
static int32_t PresetPoints(int32_t preset, uint32_t h, uint32_t v, ShapePoint* p) {
    // Sets the position only. The rest of each point keeps the zeros the caller's array started
    // with.
    auto set = [p](int32_t i, float x, float y) {
        p[i].x = x;
        p[i].y = y;
    };
    switch (preset) {
        case kCurvePresetTriangle: set(0, 0.0f, 0.0f), set(1, 0.5f, 1.0f), set(2, 1.0f, 0.0f); return 3;
        case kCurvePresetRampUp: set(0, 0.0f, 0.0f), set(1, 1.0f, 1.0f); return 2;
        case kCurvePresetRampDown: set(0, 0.0f, 1.0f), set(1, 1.0f, 0.0f); return 2;
        case kCurvePresetSine:
            // 28 equal steps place points exactly on the extremes and the midline: i = 7 gives x =
            // 0.25 and the top, i = 14 the middle, i = 21 the bottom. The sine is moved from -1..1
            // to 0..1.
            for (int32_t i = 0; i < 29; i++) {
                float x = (float)i / 28.0f;
                set(i, x, std::sin(x * 6.2831855f) * 0.5f + 0.5f);
            }
            return 29;
        case kCurvePresetPulse25:
        case kCurvePresetPulse50:
        case kCurvePresetPulse75: {
            // Gives 0.25, 0.5 or 0.75, which relies on the three pulse presets being consecutive
            // in the enum. Both points share this x, and since a curve is flat outside its points,
            // it is 1 before the edge and 0 after it.
            float edge = 0.25f * (float)(preset - kCurvePresetPulse25 + 1);
            set(0, edge, 1.0f), set(1, edge, 0.0f);
            return 2;
        }
        case kCurvePresetRandomSpikes: {
            // One point on each grid line, both ends included: h = 8 gives 9 points at x = 0, 1/8
            // and so on up to 1. Without a grid there are 16 divisions.
            int32_t n = h ? (int32_t)h + 1 : 17;
            for (int32_t i = 0; i < n; i++) set(i, (float)i / (float)(n - 1), SnappedRandom(v));
            return n;
        }
        case kCurvePresetRandomHills: {
            // Points lie at half grid steps. Each odd point repeats the height before it, so a
            // flat half step alternates with a slope to the next random height. The count is odd,
            // so the last point is free to take the first one's height, and the curve ends where
            // it began.
            int32_t n = h ? 2 * (int32_t)h + 1 : 33;
            for (int32_t i = 0; i < n; i++) set(i, (float)i / (float)(n - 1), i % 2 ? p[i - 1].y : SnappedRandom(v));
            set(n - 1, 1.0f, p[0].y);
            return n;
        }
        case kCurvePresetRandomSteps: {
            // Two points per step. With h = 4 the x values are 0, 1/4, 1/4, 2/4, 2/4, 3/4, 3/4, 1:
            // an odd point ends a step at the old height, and the next even point starts a new one
            // at the same x, making a vertical jump.
            int32_t n = h ? 2 * (int32_t)h : 32;
            for (int32_t i = 0; i < n; i++)
                set(i, (float)((i + 1) / 2) / (float)(n / 2), i % 2 ? p[i - 1].y : SnappedRandom(v));
            return n;
        }
        default: return 0;
    }
}

static void CurveFormulaPrompt(MyPlugin* instance, UIState* ui, int32_t curve) {
    // Offers the last entered formula again, or an empty text when there is no editor or nothing
    // has been entered yet.
    const char* initial = ui && ui->editor && ui->editor->curves.formulaText ? ui->editor->curves.formulaText : "";
    DialogShowTextPrompt(instance, kCurveFormulaPromptText, initial, CurveFromFormula, (void*)(intptr_t)curve, 0);
}

void CurvePresetApply(MyPlugin* instance, SynthState* synth, UIState* ui, int32_t preset, int32_t curve) {
    // Must come before the grid lookup below, which uses curve as an array index.
    if (!CurveValid(curve)) return;
    if (preset == kCurvePresetFormula) {
        CurveFormulaPrompt(instance, ui, curve);
        return;
    }
    if (preset == kCurvePresetAudioFile) {
        DialogBrowseFile2(instance, ".wav", nullptr, "Wave files", kPlatformBrowseOpen, CurveFromAudioFile,
                          (void*)(intptr_t)curve);
        return;
    }
    if (preset < 0 || preset >= kCurvePresetCount) return;
    // Without an editor the zero grid selects the presets' own division counts and unsnapped
    // random heights.
    CurveGridRecord grid = ui && ui->editor ? ui->editor->curves.grids[curve] : CurveGridRecord{0, 0};
    // Capping at 16 divisions bounds the largest preset, the hills, at 2 * 16 + 1 = 33 points,
    // well inside the array below.
    uint32_t h = std::min<uint32_t>(grid.horizontal, 16), v = std::min<uint32_t>(grid.vertical, 16);
    ShapePoint points[kCurvePresetRoom] = {};
    int32_t count = PresetPoints(preset, h, v, points);
    // The points are worked out on the stack first, so only a short copy happens while the mutex
    // is held.
    CurveReplace(synth, ui, curve, kCurvePresetRoom, count,
                 [&](ShapePoint* p) { memcpy(p, points, (size_t)count * sizeof(ShapePoint)); });
}

// ---------------------------------------------------------------------------
// Audio files and formulas

void CurveSetFromSamples(SynthState* synth, UIState* ui, int32_t curve, const float* s, uint64_t n, uint32_t stride) {
    // A stride of 0 would read the first sample over and over, so it counts as one channel.
    if (stride == 0) stride = 1;
    auto sample = [&](uint64_t k) {
        // Takes the first channel of frame k: in stereo, frame 3 is s[6]. A NaN or infinity
        // becomes silence, since one such value would spoil the whole average of its slice.
        float value = s[k * stride];
        return std::isfinite(value) ? value : 0.0f;
    };
    // Long input is averaged down to 60 points, 2 to 59 frames give one point each, and anything
    // shorter asks for the two points a curve needs, which then stay zeroed.
    int32_t count = n > 59 ? kCurveSampledPoints : n >= 2 ? (int32_t)n : 2;
    CurveReplace(synth, ui, curve, kCurveSampledPoints, count, [&](ShapePoint* p) {
        if (n > 59) {
            for (int32_t i = 0; i < kCurveSampledPoints; i++) {
                // Cuts the frames into 60 slices that meet without gap or overlap. With n = 100,
                // slice 0 is frame 0, slice 1 is frames 1 and 2, and slice 59 ends exactly at 100.
                // From 60 frames up no slice is empty.
                uint64_t from = n * (uint64_t)i / 60, to = n * (uint64_t)(i + 1) / 60;
                double sum = 0.0;
                // Maps a sample from -1..1 to a height in 0..1, so silence lies at 0.5. Louder
                // samples are clamped only after averaging.
                for (uint64_t k = from; k < to; k++) sum += sample(k) * 0.5 + 0.5;
                p[i].x = (float)i / 59.0f;
                p[i].y = to > from ? std::clamp((float)(sum / (double)(to - from)), 0.0f, 1.0f) : 0.5f;
            }
        } else if (n >= 2) {
            for (uint64_t i = 0; i < n; i++) {
                // The divisor is at least 1, because this branch starts at two frames. The last
                // frame lands exactly on x = 1.
                p[i].x = (float)i / (float)(n - 1);
                p[i].y = std::clamp(sample(i) * 0.5f + 0.5f, 0.0f, 1.0f);
            }
        }
    });
}

void CurveFromAudioFile(MyPlugin* instance, void* user, int descriptor, const char32_t* path) {
    int32_t curve = (int32_t)(intptr_t)user;
    // The panel hands over a counted descriptor; a failed open gives none,
    // and the read by path below reports the failure.
    if (descriptor >= 0) FileClose(descriptor);
    if (!instance || !path || !CurveValid(curve)) return;
    uint64_t length = 0;
    uint8_t* data = FileReadAll(instance, path, kCurveAudioFileLimit, kCurveAudioFileErrorText, &length);
    if (!data) return;
    float* frames = nullptr;
    uint64_t frameCount = 0;
    SampleFileHeader header = {};
    // Decodes from memory into a frame buffer that this function then owns and frees on both paths
    // below. The file's bytes are not needed after the call.
    const char* error = SampleDatabaseReadWAV(data, length, false, kSampleKindSample, 0, -1, nullptr, -1, -1, -1,
                                              &frames, &frameCount, &header, 1.0f);
    free(data);
    if (error) {
        free(frames);
        DialogShowError(instance, error);
        return;
    }
    // A missing frame buffer is passed on as zero frames, so the null pointer is never read. The
    // channel count serves as the stride, which picks the first channel.
    CurveSetFromSamples(&instance->synth, instance->ui, curve, frames, frames ? frameCount : 0,
                        header.channels ? header.channels : 1);
    free(frames);
}

void CurveSetFromFormula(SynthState* synth, UIState* ui, int32_t curve, const char* formula) {
    // Every value is computed before the engine mutex is taken: a compile
    // never keeps the audio thread waiting.
    float values[kCurveSampledPoints];
    // Starting with an inverted range lets the first usable value set both ends. If no value is
    // usable, hi - lo is minus infinity and the curve counts as flat.
    float lo = INFINITY, hi = -INFINITY;
    for (int32_t i = 0; i < kCurveSampledPoints; i++) {
        values[i] = (float)FormulaEvaluate(formula ? formula : "", (double)i / 59.0);
        // Only a NaN differs from itself, so this keeps NaN out of the range.
        if (values[i] == values[i]) lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    }
    // The results are stretched to the full height, so 0.3 * x and x give the same ramp. A nearly
    // constant formula is drawn at 0.5 instead, which avoids dividing by almost nothing.
    bool varies = hi - lo > kCurveFormulaFlatRange;
    for (float& y : values) {
        float scaled = varies ? (y - lo) / (hi - lo) : 0.5f;
        // Written so that a NaN fails the test and becomes 0.5. That covers NaN results as well as
        // infinity over infinity when the formula has a pole.
        y = scaled >= 0.0f && scaled <= 1.0f ? scaled : 0.5f;
    }
    CurveReplace(synth, ui, curve, kCurveSampledPoints, kCurveSampledPoints, [&](ShapePoint* p) {
        for (int32_t i = 0; i < kCurveSampledPoints; i++) p[i] = {(float)i / 59.0f, values[i], 0.0f};
    });
}

void CurveFromFormula(MenuContext* context, const char* text) {
    if (!context || !context->instance || !text) return;
    MyPlugin* instance = context->instance;
    UIState* ui = instance->ui;
    int32_t curve = (int32_t)(intptr_t)context->data;
    if (ui && ui->editor) {
        // The copy is made before the old text is freed. If memory runs out, the previous formula
        // stays remembered and the curve is still set from text.
        char* copy = strdup(text);
        if (copy) {
            free(ui->editor->curves.formulaText);
            ui->editor->curves.formulaText = copy;
        }
    }
    CurveSetFromFormula(&instance->synth, ui, curve, text);
}

// ---------------------------------------------------------------------------
// Point and selection menus

static Shape* TargetShape(MenuContext* menu) {
    // Looks the shape up anew from the stored curve number, so a curve whose buffer was swapped is
    // reached through its current pointer.
    SynthState* synth = &menu->instance->synth;
    int32_t curve = curvePointMenuTarget.curve;
    if (!synth->shapes || !CurveValid(curve)) return nullptr;
    Shape* shape = &synth->shapes->shapes[curve];
    return shape->points ? shape : nullptr;
}

void PointMenu(MenuContext* menu) {
    Shape* shape = TargetShape(menu);
    int32_t point = curvePointMenuTarget.point;
    // The stored index may be older than the curve's present points, so it is checked before any
    // item uses it.
    if (!shape || point < 0 || point >= shape->pointCount) return;
    SynthState* synth = &menu->instance->synth;
    const UIElement* element = curvePointMenuTarget.element;
    const CurveEditorRecord* record = element ? (const CurveEditorRecord*)element->context0 : nullptr;
    // Without an element or record the loop item and its separator are left out, but the other
    // items still work.
    if (record && record->loopStartSupport) {
        if (EditorMenuAddItem(menu, U"Set loop start", shape->loopPoint == point ? (uint32_t)kMenuChecked : 0u)) {
            pthread_mutex_lock(&synth->engineMutex);
            shape->loopPoint = (uint16_t)point;
            ShapeChanged(shape);
            pthread_mutex_unlock(&synth->engineMutex);
        }
        EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    }
    if (EditorMenuAddItem(menu, U"&Copy value", 0)) curveValueClipboard = shape->points[point].y;
    if (EditorMenuAddItem(menu, U"Paste &value", 0)) {
        pthread_mutex_lock(&synth->engineMutex);
        shape->points[point].y = std::clamp(curveValueClipboard, 0.0f, 1.0f);
        ShapeChanged(shape);
        pthread_mutex_unlock(&synth->engineMutex);
    }
    if (shape->pointCount >= 3 && EditorMenuAddItem(menu, U"&Delete", 0)) {
        pthread_mutex_lock(&synth->engineMutex);
        // Keeps the loop on the same point after the later ones slide down: deleting point 2 moves
        // a loop at 4 to 3. Deleting the loop point itself sends the loop to 0.
        if (point <= shape->loopPoint) shape->loopPoint = point == shape->loopPoint ? 0 : shape->loopPoint - 1;
        // Moves the points after the deleted one down by one. For the last point the size is 0 and
        // only the count changes.
        memmove(shape->points + point, shape->points + point + 1,
                (size_t)(shape->pointCount - point - 1) * sizeof(ShapePoint));
        shape->pointCount--;
        ShapeChanged(shape);
        pthread_mutex_unlock(&synth->engineMutex);
    }
}

void SelectionMenu(MenuContext* menu) {
    if (!EditorMenuAddItem(menu, U"Delete selected", 0)) return;
    UIElement* element = curvePointMenuTarget.element;
    CurveEditorRecord* record = element ? (CurveEditorRecord*)element->context0 : nullptr;
    Shape* shape = TargetShape(menu);
    if (!record || !shape) return;
    SynthState* synth = &menu->instance->synth;
    bool valid = CurveEditorSelectionCheck(record, synth, curvePointMenuTarget.curve);
    // Read after the check, which may have clamped or cleared the range. The selection is then
    // switched off whether or not it was usable.
    int32_t first = record->selectionFirst, end = record->selectionEnd;
    record->selectionActive = 0;
    if (!valid) return;
    pthread_mutex_lock(&synth->engineMutex);
    // Deletes at first each time, because the next selected point slides into that place; k only
    // counts. If the minimum is reached early, the last selected points remain. The loop point is
    // corrected on every round: with first = 2 and end = 5, a loop at 4 goes to 3, then 2, then 0.
    for (int32_t k = first; k < end && shape->pointCount > kShapePointCountMinimum; k++) {
        if (shape->loopPoint == first)
            shape->loopPoint = 0;
        else if (shape->loopPoint > first)
            shape->loopPoint--;
        memmove(shape->points + first, shape->points + first + 1,
                (size_t)(shape->pointCount - first - 1) * sizeof(ShapePoint));
        shape->pointCount--;
    }
    ShapeChanged(shape);
    pthread_mutex_unlock(&synth->engineMutex);
}

// ---------------------------------------------------------------------------
// Curve menus

namespace {

// A menu title with the index of the curve its points are taken from.
struct CopyItem {
    const char32_t* title;
    int32_t curve;
};

const CopyItem kCopyItems[] = {
    {U"Copy Math 1 curve", 13}, {U"Copy Math 2 curve", 14}, {U"Copy LFO 1 curve", 18},  {U"Copy LFO 2 curve", 19},
    {U"Copy LFO 3 curve", 20},  {U"Copy Gen 1/1 curve", 0}, {U"Copy Gen 1/2 curve", 1}, {U"Copy Gen 1/3 curve", 2},
    {U"Copy Gen 2/1 curve", 3}, {U"Copy Gen 2/2 curve", 4}, {U"Copy Gen 2/3 curve", 5},
};

// A menu title with a unit number as UnitCopy takes it. It is not always a curve index: generator
// curves 0-5 belong to units 50-55.
struct SiblingItem {
    const char32_t* title;
    uint32_t unit;
};

void CopyCurve(MyPlugin* instance, int32_t source, int32_t destination) {
    SynthState* synth = &instance->synth;
    if (!synth->shapes) return;
    // A reference, so the points pointer is read again inside the fill, under the mutex. The count
    // is taken before that and sizes the new buffer exactly.
    const Shape& from = synth->shapes->shapes[source];
    int32_t count = from.pointCount;
    if (!from.points || count < kShapePointCountMinimum) return;
    CurveReplace(synth, instance->ui, destination, count, count,
                 [&](ShapePoint* p) { memcpy(p, from.points, (size_t)count * sizeof(ShapePoint)); });
}

void CurveMenu(MenuContext* menu, int32_t curve, const SiblingItem* siblings, int32_t siblingCount, uint32_t presetKind,
               uint32_t unit) {
    MyPlugin* instance = menu->instance;
    // Picks are collected while the items are added and carried out after the copy items, so the
    // curve stays unchanged while those are built. The curve's own copy item is left out.
    int32_t preset = CurvePresetMenuItems(menu);
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    int32_t copied = -1;
    for (const CopyItem& item : kCopyItems)
        if (item.curve != curve && EditorMenuAddItem(menu, item.title, 0)) copied = item.curve;
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    if (preset != kCurvePresetNone) CurvePresetApply(instance, &instance->synth, instance->ui, preset, curve);
    if (copied >= 0) CopyCurve(instance, copied, curve);
    for (int32_t i = 0; i < siblingCount; i++)
        if (EditorMenuAddItem(menu, siblings[i].title, 0)) UnitCopy(instance, siblings[i].unit, unit);
    if (siblingCount) EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    UnitMenuBuild(menu, presetKind, unit);
}

// Generators have no sibling copies, and their unit number is the curve index plus 50.
void GeneratorCurveMenu(MenuContext* menu, int32_t curve) { CurveMenu(menu, curve, nullptr, 0, 6, 50 + curve); }

} // namespace

void CurveMenuMath1(MenuContext* menu) {
    // For the Math and LFO menus the curve index and the unit number are the same, so 13 is passed
    // as both.
    static const SiblingItem siblings[] = {{U"Copy from Math 2", 14}};
    CurveMenu(menu, 13, siblings, 1, 4, 13);
}

void CurveMenuMath2(MenuContext* menu) {
    static const SiblingItem siblings[] = {{U"Copy from Math 1", 13}};
    CurveMenu(menu, 14, siblings, 1, 4, 14);
}

void CurveMenuLFO1(MenuContext* menu) {
    static const SiblingItem siblings[] = {{U"Copy from LFO 2", 19}, {U"Copy from LFO 3", 20}};
    CurveMenu(menu, 18, siblings, 2, 5, 18);
}

void CurveMenuLFO2(MenuContext* menu) {
    static const SiblingItem siblings[] = {{U"Copy from LFO 1", 18}, {U"Copy from LFO 3", 20}};
    CurveMenu(menu, 19, siblings, 2, 5, 19);
}

void CurveMenuLFO3(MenuContext* menu) {
    static const SiblingItem siblings[] = {{U"Copy from LFO 1", 18}, {U"Copy from LFO 2", 19}};
    CurveMenu(menu, 20, siblings, 2, 5, 20);
}

void CurveMenuGenerator1(MenuContext* menu) { GeneratorCurveMenu(menu, 0); }
void CurveMenuGenerator2(MenuContext* menu) { GeneratorCurveMenu(menu, 1); }
void CurveMenuGenerator3(MenuContext* menu) { GeneratorCurveMenu(menu, 2); }
void CurveMenuGenerator4(MenuContext* menu) { GeneratorCurveMenu(menu, 3); }
void CurveMenuGenerator5(MenuContext* menu) { GeneratorCurveMenu(menu, 4); }
void CurveMenuGenerator6(MenuContext* menu) { GeneratorCurveMenu(menu, 5); }

// Maps a unit number to its menu: 52 gives CurveMenuGenerator3, which edits curve 2. Any other
// number gives null, which the caller must test before calling it.
EditorMenuFunction CurveMenuForUnit(int32_t which) {
    static const EditorMenuFunction generators[] = {CurveMenuGenerator1, CurveMenuGenerator2, CurveMenuGenerator3,
                                                    CurveMenuGenerator4, CurveMenuGenerator5, CurveMenuGenerator6};
    switch (which) {
        case 13: return CurveMenuMath1;
        case 14: return CurveMenuMath2;
        case 18: return CurveMenuLFO1;
        case 19: return CurveMenuLFO2;
        case 20: return CurveMenuLFO3;
        default: return which >= 50 && which <= 55 ? generators[which - 50] : nullptr;
    }
}
