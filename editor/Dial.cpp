// Dials and sliders: painting, dragging, snapping, wheel, keyboard and the
// reset gesture.
#include "editor/Dial.h"

#include "editor/ElementPictures.h"
#include "editor/ValueTypes.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Shows one parameter as a dial or slider and turns pointer, wheel and key messages into new
// parameter values. DialMessage passes each message on. A press opens a parameter gesture and
// stores the shown value in dragStartValues[1], drags compute from that start rather than from the
// last value, and the release closes the gesture, so the three belong together in this order.
// Painting collects the images to draw in a DialDraws, which also serves as the key of the
// element's kept picture; high contrast draws its bars directly instead.
static bool ParameterValid(int32_t parameter) { return parameter >= 0 && parameter < kParameterCount; }

// Writes the answer into the message's pointer data and does nothing for messages sent without
// any.
static void Answer(void* data, uint32_t answer) {
    if (data) ((UIPointerData*)data)->answer = answer;
}

// ---------------------------------------------------------------------------
// Values

float DialDragMotionY(const UIState* ui) {
    // The view reports motion in points, and a point is a design unit at
    // every backing scale; dividing by the UI scale (as a pixel would be)
    // would halve the turn at 200 %.
    int32_t base = UIScaleBaseGet() > 0 ? UIScaleBaseGet() : 100;
    // Moving up gives a positive result, since y grows downwards: a press at 300 and a position of
    // 250 give 50 at base 100. The subtraction is done in 64 bits so that it can't overflow.
    return (float)((int64_t)ui->pressPositionY - ui->relativeMotionY) * 100.0f / (float)base;
}

float DialDragMotionX(const UIState* ui) {
    // A base of zero or less counts as 100 %, which keeps the division below valid.
    int32_t base = UIScaleBaseGet() > 0 ? UIScaleBaseGet() : 100;
    return (float)((int64_t)ui->pressPositionX - ui->relativeMotionX) * 100.0f / (float)base;
}

float DialDragValue(const float* values, int32_t parameter, float start, float motion, bool shift) {
    // With a factor of 1, a motion of 100 covers the whole range, so start 0.2 and motion 25 give
    // 0.45. The result is not limited to 0..1; Drag does that, because it needs the amount of
    // overshoot.
    float value = start + ValueTypeDragFactor(values, parameter) * motion / 100.0f;
    int32_t type = ValueTypeOfParameter(values, parameter);
    // The modifier snaps only these two value types. Others keep the unsnapped value even while it
    // is held.
    if (shift && (type == kValueTypeCoarsePitch || type == kValueTypeAmount))
        value = ValueTypeSnap(values, parameter, value);
    return value;
}

// The value the element shows and edits before stepping: the parameter's,
// or 1 − it with invert_dial.
static float RawShown(MyPlugin* instance, const UIElement* e) {
    // The value is made displayable before the inversion, so a parameter at 0.3 shows as 0.7 on an
    // inverted dial.
    float value = UIDisplayFinite(UIParameterValue(instance, e->parameter));
    return (e->flags & kUIFlagInvertDial) ? 1.0f - value : value;
}

// Undoes the inversion of RawShown. Both must test the same flag, or a drag would jump as soon as
// it starts.
static void SetShown(MyPlugin* instance, UIElement* e, float shown) {
    ParameterSetFromUI(e, instance, e->parameter, (e->flags & kUIFlagInvertDial) ? 1.0f - shown : shown);
}

// ---------------------------------------------------------------------------
// Paint

// High-contrast colours, in the framebuffer's byte order.
constexpr uint32_t kHCDisabledOutline = 0x4FFFFF00;
constexpr uint32_t kHCValueBar = 0xBFFFFF00;
constexpr uint32_t kHCModulationBar = 0xBFFF00FF;
constexpr uint32_t kHCOutline = 0xFF00FFFF;
constexpr uint32_t kHCLabel = 0xFFFFFF;
constexpr uint32_t kHCLabelDisabled = 0xAAAAAA;
constexpr int32_t kHCInset = 8;
constexpr int32_t kHCLabelHeight = 12;

// NaN fails both comparisons and draws as 0, as does anything outside the range, so the pixel
// arithmetic in DrawBar stays within the bar.
static float BarValue(float value) { return value >= 0.0f && value <= 1.0f ? value : 0.0f; }

static void DrawBar(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, float value, bool bipolar,
                    uint32_t colour) {
    value = BarValue(value);
    int32_t top, bottom;
    if (!bipolar) {
        top = y + h - (int32_t)std::lround(value * (float)h);
        bottom = y + h;
    } else {
        // A bipolar bar grows from the middle. With y = 0 and h = 100, a value of 0.75 fills 25 to
        // 50 and 0.25 fills 50 to 75, while 0.5 leaves nothing to fill.
        int32_t middle = y + h / 2;
        int32_t end = y + h - (int32_t)std::lround(value * (float)h);
        top = end < middle ? end : middle;
        bottom = end < middle ? middle : end;
    }
    if (bottom > top) UIFillRectangleLogical(&ui->framebuffer, x, top, w, bottom - top, colour);
}

static void PaintHighContrast(MyPlugin* instance, UIState* ui, UIElement* e, float value, float modulated,
                              bool enabled) {
    // The bars lie 8 units inside the element on every side; the label is placed below it.
    int32_t x = e->x + kHCInset, y = e->y + kHCInset, w = e->w - 2 * kHCInset, h = e->h - 2 * kHCInset;
    if (!enabled) {
        UIDrawRectangleOutline(&ui->framebuffer, x, y, w, h, kHCDisabledOutline, 1);
    } else {
        bool bipolar = (e->flags & kUIFlagBipolar) != 0;
        // The order matters: the modulation bar goes over the value bar, and the outline comes
        // last so that neither covers it.
        DrawBar(ui, x, y, w, h, value, bipolar, kHCValueBar);
        DrawBar(ui, x, y, w, h, modulated, bipolar, kHCModulationBar);
        UIDrawRectangleOutline(&ui->framebuffer, x, y, w, h, kHCOutline, 1);
    }
    // A label set on the element wins over the parameter's short name. The name is looked up only
    // for a valid parameter, as the number indexes the table.
    const char* label = (const char*)e->context1;
    if (!label && ParameterValid(e->parameter)) label = ParameterTable[e->parameter].shortName;
    if (label)
        TextDraw(&ui->framebuffer, label, e->x, e->y + e->h + 1, e->w, kHCLabelHeight,
                 e->disabled ? kHCLabelDisabled : kHCLabel, kTextAlignCentre, kTextSmall, nullptr);
}

// The images of a variant: value and modulation strips (by polarity), the
// disabled image and the used indicator's shift. Each image carries the
// offset it is drawn at, so all of them are placed at the element's corner.
struct DialImages {
    UIStyleFamily value[2]; // unipolar, bipolar
    UIStyleFamily modulation[2];
    int32_t frames; // N: the last strip index
    UIStyleImageId disabled;
    int32_t indicatorShift;
};

static const DialImages kDialNormalImages = {{kStyleFamilyDialNormalUniMainLayer, kStyleFamilyDialNormalBiMainLayer},
                                             {kStyleFamilyDialNormalUniModLayer, kStyleFamilyDialNormalBiModLayer},
                                             80,
                                             kStyleDialDisabledNormal,
                                             0};
static const DialImages kDialSmallImages = {{kStyleFamilyDialSmallUniMainLayer, kStyleFamilyDialSmallBiMainLayer},
                                            {kStyleFamilyDialSmallUniModLayer, kStyleFamilyDialSmallBiModLayer},
                                            80,
                                            kStyleDialDisabledSmall,
                                            -2};
// A slider uses the same strips for both polarities, and its last frame is 100 instead of 80.
static const DialImages kSliderImages = {{kStyleFamilySlider, kStyleFamilySlider},
                                         {kStyleFamilySliderModLayer, kStyleFamilySliderModLayer},
                                         100,
                                         kStyleSliderDisabled,
                                         0};

// An unknown variant gives null. The callers accept that: no dial image is added, and the used
// indicator is drawn without an extra shift.
static const DialImages* ImagesOf(const UIElement* e) {
    float variant = UIElementValueFloat(e);
    if (variant == kDialVariantNormal) return &kDialNormalImages;
    if (variant == kDialVariantSmall) return &kDialSmallImages;
    if (variant == kDialVariantSlider) return &kSliderImages;
    return nullptr;
}

int32_t DialFrameIndex(float value, int32_t frames) {
    // Non-finite values show as 0, like every display of a value; anything
    // below the first frame shows the first.
    if (!std::isfinite(value)) return 0;
    // The fraction is cut off, not rounded: with 80 frames, 0.5 gives 40 and 0.999 gives 79, so
    // the last frame appears only at full value.
    float scaled = value * (float)frames;
    if (!(scaled >= 0.0f)) return 0;
    // The upper limit is tested before the conversion, because converting a float too large for an
    // int is undefined.
    return scaled >= (float)frames ? frames : (int32_t)scaled;
}

// The images a dial or slider shows, in drawing order: also the key of its
// kept picture, so it is cleared whole before it is filled.
struct DialDraws {
    // Three places are enough for the fullest case: modulation, value and used indicator. Add does
    // not check the limit, so a further image needs a larger array.
    struct {
        UIStyleImage* image;
        int32_t x, y;   // design units
        uint32_t alpha; // 255: drawn as it is
    } draws[3];
    int32_t count;
    UIState* ui; // where they are drawn
    // Field by field: a whole-struct copy could bring padding bytes along.
    void Add(UIStyleImage* image, int32_t x, int32_t y, uint32_t alpha) {
        draws[count].image = image;
        draws[count].x = x;
        draws[count].y = y;
        draws[count].alpha = alpha;
        count++;
    }
};

// Called back by ElementPicturesPaint with the DialDraws as context. It draws in list order, so
// later images cover earlier ones.
static void PaintDraws(void* context) {
    const DialDraws* d = (const DialDraws*)context;
    UIFramebuffer* fb = &d->ui->framebuffer;
    for (int32_t i = 0; i < d->count; i++) {
        if (d->draws[i].alpha >= 255)
            UIDrawStyleImage(fb, d->draws[i].image, d->draws[i].x, d->draws[i].y, true);
        else
            UIDrawStyleImageAlpha(fb, d->draws[i].image, d->draws[i].x, d->draws[i].y, d->draws[i].alpha);
    }
}

static void AddFrame(DialDraws* out, UIStyleFamily family, int32_t index, int32_t x, int32_t y) {
    // An index past the end of the strip adds nothing, so a strip shorter than expected is not
    // read beyond its last image.
    if (index >= UIStyleStripLength(family)) return;
    out->Add(UIStyleStrip(family) + index, x, y, 255);
}

static void AddFrames(DialDraws* out, UIElement* e, const DialImages* images, float value, float modulated,
                      bool enabled) {
    if (!images) return;
    if (!enabled) {
        // A disabled dial shows this single image, whatever its value is.
        out->Add(UIStyleImageGet(images->disabled), e->x, e->y, 255);
        return;
    }
    int32_t polarity = (e->flags & kUIFlagBipolar) ? 1 : 0;
    // Modulation is added first so that the value's image lies on top of it.
    AddFrame(out, images->modulation[polarity], DialFrameIndex(modulated, images->frames), e->x, e->y);
    AddFrame(out, images->value[polarity], DialFrameIndex(value, images->frames), e->x, e->y);
}

static void AddUsedIndicator(DialDraws* out, const UIElement* e, const DialImages* images, float value, bool enabled) {
    // Unused means exactly at rest: 0, or 0.5 for a bipolar element. The exact comparison makes
    // even the smallest change count as used.
    bool used = (e->flags & kUIFlagBipolar) ? value != 0.5f : value != 0.0f;
    // Moves the indicator diagonally: a used one on a normal dial lands at x + 3, y + 4, an unused
    // one at x + 6, y + 7. The small dial takes a further 2 off both.
    int32_t k = (used ? -2 : 1) + (images ? images->indicatorShift : 0);
    out->Add(UIStyleImageGet(used ? kStyleUsedIndicator : kStyleUnusedIndicator), e->x + 5 + k, e->y + 6 + k,
             enabled ? 255 : 96);
}

static void Paint(MyPlugin* instance, UIState* ui, UIElement* e) {
    bool enabled = ParameterValid(e->parameter) && !e->disabled;
    float value = 0.0f, modulated = 0.0f;
    uint32_t flag;
    // Without a valid parameter both values stay 0 and the element is painted as disabled.
    if (ParameterValid(e->parameter)) UIParameterDisplayValue(instance, e, &value, &modulated, &flag);
    const DialImages* images = ImagesOf(e);
    DialDraws draws;
    // Clears padding and unused entries too. The key is handed over as raw bytes, so leftover
    // stack contents would make equal pictures look different.
    memset(&draws, 0, sizeof draws);
    draws.ui = ui;
    if (UIIsHighContrast())
        PaintHighContrast(instance, ui, e, value, modulated, enabled);
    else
        AddFrames(&draws, e, images, value, modulated, enabled);
    if (e->flags & kUIFlagHasUsedIndicator) AddUsedIndicator(&draws, e, images, value, enabled);
    // The same structure is both the key and the context for PaintDraws. In high contrast it holds
    // at most the indicator, as the bars have already been drawn.
    ElementPicturesPaint(ui, e, &draws, sizeof draws, PaintDraws, &draws);
}

// ---------------------------------------------------------------------------
// Input

static void Press(MyPlugin* instance, UIState* ui, UIElement* e) {
    if (e->disabled || !ParameterValid(e->parameter)) return;
    ParameterGestureBegin(instance, e->parameter);
    // Stores the shown value, already inverted where the flag asks for it, because Drag writes its
    // result back through SetShown.
    ui->dragStartValues[1] = RawShown(instance, e);
    ui->relativeDragElement = e;
}

static void Drag(MyPlugin* instance, UIState* ui, UIElement* e, const UIPointerData* pointer) {
    int32_t parameter = e->parameter;
    if (!ParameterValid(parameter) || !pointer) return;
    DisplayFeed& feed = instance->display;
    std::atomic_ref<int64_t> dragged(feed.draggedParameter);
    // Starts smoothing only for continuous, modulatable parameters, and only while no drag is
    // announced. The slot then holds this parameter until the release, so later drag messages skip
    // the block.
    if (ParameterStepCounts[parameter] == 0 && ParameterTable[parameter].modulatable == 1 &&
        dragged.load(std::memory_order_relaxed) == -1 && PluginProcess.settings.dialSmoothing == kDialSmoothingOn) {
        // The engine moves the sounding value from here towards the set one.
        std::atomic_ref<float>(feed.draggedValue)
            .store(UIParameterValue(instance, parameter), std::memory_order_relaxed);
        // The value is stored first and the parameter last with release order, so a reader that
        // acquires the parameter number also sees the matching start value.
        dragged.store(parameter, std::memory_order_release);
    }
    float start = ui->dragStartValues[1];
    float value = DialDragValue(instance->synth.values, parameter, start, DialDragMotionY(ui), pointer->modifier0 != 0);
    if (value > 1.0f) {
        // Past the end the start follows, so that turning back answers at once.
        ui->dragStartValues[1] = start + (1.0f - value);
        value = 1.0f;
    } else if (value < 0.0f) {
        // The same at the lower end: a start of 0.1 that reached -0.2 becomes 0.3.
        ui->dragStartValues[1] = start - value;
        value = 0.0f;
    }
    SetShown(instance, e, value);
}

static void Release(MyPlugin* instance, UIElement* e) {
    ParameterGestureEnd(instance, e->parameter);
    // Frees the slot, so that the next drag can announce its own parameter and start value.
    std::atomic_ref<int64_t>(instance->display.draggedParameter).store(-1, std::memory_order_release);
}

static void Wheel(MyPlugin* instance, UIElement* e, const UIPointerData* pointer) {
    if (e->disabled || !ParameterValid(e->parameter) || !pointer) return;
    // Each wheel unit moves the value by a fixed step, and the result is held within 0..1 before
    // it is set.
    float value = UIDisplayFinite(UIParameterValue(instance, e->parameter)) + (float)pointer->wheel * kDialWheelStep;
    ParameterSetFromUI(e, instance, e->parameter, value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value);
}

static void KeyboardStep(MyPlugin* instance, UIState* ui, UIElement* e, float direction) {
    if (!ParameterValid(e->parameter)) return;
    int32_t steps = ValueTypeStepCount(instance->synth.values, e->parameter);
    // A stepped parameter moves by exactly one step per key press, so 4 steps give 0.25. A
    // continuous one has no step count to divide by and uses the fixed step.
    float step = steps > 0 ? 1.0f / (float)steps : kDialKeyboardStep;
    float value = UIDisplayFinite(UIParameterValue(instance, e->parameter)) + direction * step;
    ParameterSetFromUI(e, instance, e->parameter, value);
    ui->keyboardTarget = e;
}

uint64_t DialMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void* data) {
    switch (message) {
        case kUIMessagePaint: Paint(instance, ui, e); return 0;
        case kUIMessageLeftPress: Press(instance, ui, e); return 0;
        case kUIMessageReset:
        case kUIMessageDoubleClick:
            // A disabled or unbound element returns without an answer, so the sender can tell that
            // no reset took place.
            if (e->disabled || !ParameterValid(e->parameter)) return 0;
            ParameterResetGesture(instance, e);
            Answer(data, 1);
            return 0;
        case kUIMessageWheel: Wheel(instance, e, (const UIPointerData*)data); return 0;
        case kUIMessageDrag: Drag(instance, ui, e, (const UIPointerData*)data); return 0;
        case kUIMessageRelease: Release(instance, e); return 0;
        case kUIMessageKeyStepUp: KeyboardStep(instance, ui, e, 1.0f); return 0;
        case kUIMessageKeyStepDown: KeyboardStep(instance, ui, e, -1.0f); return 0;
        case kUIMessageKindQuery:
            // The kind is both written to data and returned, so a caller may ask without passing a
            // place for it.
            if (data) *(uint32_t*)data = 4;
            return 4;
        default: return 0;
    }
}
