// Parameter-bound control behaviour and the one way the editor sets a
// parameter.
#include "ui/toolkit/UIParameterControl.h"

#include <atomic>
#include <cmath>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/ValueTypeTable.h"
#include "ui/graphics/UIPainter.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

// Connects parameter-bound elements to the stored values and to the host. ParameterControlMessage
// keeps a press alive in the element's pressed flag and, on release, sends the activate message
// back through the element's own handler, which decides what the control does. New values,
// including those of the reset gesture, go through ParameterSetFromUI, which limits, stores and
// then reports them. For drawing, UIParameterDisplayValue runs the other way, from stored value to
// the stepped and modulated one, without changing what is stored.
static bool ParameterValid(int32_t parameter) { return parameter >= 0 && parameter < kParameterCount; }

// Value types whose values are limited to 0-1 when set; the others (switches
// with several positions, pickers, counts) are stored as given.
static bool ValueTypeClamped(int32_t type) {
    // A type not listed here falls to the default and is stored unlimited, so a new type that must
    // stay in 0-1 needs its own case.
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 9:
        case 10:
        case 11:
        case 12:
        case 14:
        case 15:
        case 17:
        case 18:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 28: return true;
        default: return false;
    }
}

void ParameterSetFromUI(UIElement*, MyPlugin* instance, int32_t parameter, float value) {
    if (!ParameterValid(parameter)) return;
    if (ValueTypeClamped(ParameterTable[parameter].valueType)) {
        if (value <= 0.0f)
            value = 0.0f; // also turns -0 into 0; NaN fails both tests
        else if (value > 1.0f)
            value = 1.0f;
    }
    GlobalParameterMutexLock();
    // Both copies change under one lock, so a reader holding the mutex never sees the patch and
    // the playing values disagree about this parameter.
    instance->patch.values[parameter] = value;
    instance->synth.values[parameter] = value;
    GlobalParameterMutexUnlock();
    const UIHostHooks& host = UIHostHooksTable;
    // The hook is optional: without it the value is still stored, only nobody is told.
    if (host.parameterChanged) host.parameterChanged(host.user, instance, parameter, value);
}

void ParameterGestureBegin(MyPlugin* instance, int32_t parameter) {
    const UIHostHooks& host = UIHostHooksTable;
    if (ParameterValid(parameter) && host.parameterGesture) host.parameterGesture(host.user, instance, parameter, true);
}

void ParameterGestureEnd(MyPlugin* instance, int32_t parameter) {
    const UIHostHooks& host = UIHostHooksTable;
    if (ParameterValid(parameter) && host.parameterGesture)
        host.parameterGesture(host.user, instance, parameter, false);
}

float UIParameterValue(MyPlugin* instance, int32_t parameter) {
    return ParameterValid(parameter) ? instance->synth.values[parameter] : 0.0f;
}

bool UIParameterDisabled(MyPlugin* instance, int32_t parameter) {
    if (!ParameterValid(parameter)) return false;
    int32_t enable = ParameterTable[parameter].enableParameter;
    // An enableParameter of 0 or below means there is no switch, so parameter 0 can't serve as
    // one.
    return enable > 0 && enable < kParameterCount && instance->synth.values[enable] < 0.5f;
}

void ParameterResetGesture(MyPlugin* instance, UIElement* element) {
    int32_t parameter = element->parameter;
    UIState* ui = instance->ui;
    if (!ParameterValid(parameter) || element->disabled || !ui) return;
    float current = instance->synth.values[parameter];
    float hostDefault = ParameterTable[parameter].hostDefault;
    // Restoring needs both the same parameter and a value still exactly at the default. With
    // default 0.5 and value 0.8, the first reset remembers 0.8 and sets 0.5, and the second brings
    // back 0.8. An edit to 0.6 in between makes the next call a fresh reset that remembers 0.6.
    if (ui->lastResetParameter == parameter && current == hostDefault) {
        // -1 matches no valid parameter, so a third gesture resets again. There is one slot for
        // the whole UI, so resetting another parameter forgets this one.
        ui->lastResetParameter = -1;
        ParameterSetFromUI(element, instance, parameter, ui->valueBeforeReset);
    } else {
        ui->lastResetParameter = parameter;
        ui->valueBeforeReset = current;
        ParameterSetFromUI(element, instance, parameter, hostDefault);
    }
}

static uint64_t SendToSelf(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data) {
    // Going through the element's handler lets a widget answer the inner messages. Those it passes
    // on to ParameterControlMessage end in the default case, which stops the recursion.
    return element->handler ? element->handler(synth, ui, instance, element, message, data) : 0;
}

uint64_t ParameterControlMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data) {
    switch (message) {
        case kUIMessagePaint: {
            SendToSelf(synth, ui, instance, element, kUIMessagePaintContent, data);
            if (element->flags & kUIFlagPressed) {
                // The highlight starts as the whole element with square corners. The query hands
                // it over by pointer, so the handler can shrink, recolour or round it; its
                // position is relative to the element.
                UIHighlightRequest highlight = {
                    0, 0, element->w, element->h, UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY), 0};
                SendToSelf(synth, ui, instance, element, kUIMessageHighlightQuery, &highlight);
                UIFillRoundedRectangleLogical(&ui->framebuffer, element->x + highlight.x, element->y + highlight.y,
                                              highlight.w, highlight.h, highlight.colour, highlight.radius);
            }
            return 0;
        }
        case kUIMessageLeftPress:
            if (element->disabled) return 0;
            ui->pressedElement = element;
            element->flags |= kUIFlagPressed;
            return 0;
        case kUIMessageReset:
            if (instance) ParameterResetGesture(instance, element);
            return 0;
        case kUIMessageDrag: {
            const UIPointerData* pointer = (const UIPointerData*)data;
            if (!pointer) return 0;
            // The right and bottom edges are outside: with x 10 and w 20, positions 10 to 29 count
            // as inside.
            bool inside = element->x <= pointer->x && pointer->x < element->x + element->w &&
                          element->y <= pointer->y && pointer->y < element->y + element->h;
            if (inside)
                element->flags |= kUIFlagPressed;
            else
                element->flags &= (uint16_t)~kUIFlagPressed;
            return 0;
        }
        case kUIMessageRelease:
            if (element->flags & kUIFlagPressed) {
                // Cleared before activating, so the handler already sees the control as released.
                // If the drag ended outside, the flag is off and nothing is activated.
                element->flags &= (uint16_t)~kUIFlagPressed;
                SendToSelf(synth, ui, instance, element, kUIMessageActivate, data);
            }
            return 0;
        case kUIMessageKeyPress: element->flags |= kUIFlagPressed; return 0;
        case kUIMessageKeyRelease: {
            element->flags &= (uint16_t)~kUIFlagPressed;
            // A key has no pointer position, so the handler gets zeros instead of a null pointer.
            // The data lives only for this call.
            UIPointerData zeroed = {};
            SendToSelf(synth, ui, instance, element, kUIMessageActivate, &zeroed);
            return 0;
        }
        default: return 0;
    }
}

int32_t UIParameterValueType(SynthState* synth, int32_t parameter) {
    if (!ParameterValid(parameter)) return 0;
    return ParameterValueTypeShown(parameter, synth->values);
}

float UIDisplayFinite(float value) { return std::isfinite(value) ? value : 0.0f; }

int32_t UIDisplayWhole(float value, int32_t low, int32_t high) {
    value = UIDisplayFinite(value);
    // The limits are tested before the cast because converting a float outside the int32_t range
    // is undefined. In between, the cast truncates toward zero, so 3.9 gives 3.
    if (value <= (float)low) return low;
    if (value >= (float)high) return high;
    return (int32_t)value;
}

void UIParameterDisplayValue(MyPlugin* instance, const UIElement* element, float* value, float* shown, uint32_t* flag) {
    *flag = 0;
    int32_t parameter = element->parameter;
    if (!ParameterValid(parameter)) {
        *value = *shown = 0.0f;
        return;
    }
    SynthState* synth = &instance->synth;
    float v = UIDisplayFinite(synth->values[parameter]);
    if (element->flags & kUIFlagInvertDial) v = 1.0f - v;
    int32_t type = UIParameterValueType(synth, parameter);
    int32_t steps = type == kValueTypeSyncRate ? ValueTypeGet(kValueTypeSyncRate)->stepCount
                                               : (int32_t)ParameterStepCounts[parameter];
    // The factor 0.9999 keeps 1.0 in the last step. With 4 steps, 1.0 gives floor(3.9996) = 3 and
    // 3 / 3 = 1, where a plain product would give 4 / 3; 0.5 gives floor(1.9998) = 1 and so 1 / 3.
    // Counts of 0 or 1 skip this, which also avoids dividing by zero.
    if (steps > 1) v = floorf(v * (float)steps * 0.9999f) / (float)(steps - 1);
    *value = v;
    float modulated = v;
    // Modulation is added after inversion and stepping, so the shown value can fall between steps
    // or leave 0-1: 0.9 plus 0.3 shows 1.2.
    if (std::atomic_ref<uint8_t>(instance->display.active).load(std::memory_order_relaxed))
        modulated = UIDisplayFinite(
            v + std::atomic_ref<float>(instance->display.modulationAmounts[parameter]).load(std::memory_order_relaxed));
    *shown = modulated;
}
