/*
 * Replaces or nudges a patch's values with rand() draws and sends each changed value through the
 * patch's edit setter. Both commands push the history before touching anything, run every
 * parameter through one shared step that differs by a mode flag, and finish the edits once at the
 * end. That step attaches the value types' own randomisers on first use and falls back on a
 * continuous or a discrete draw for types without one. The full randomisation also redraws curve
 * points under the engine mutex and renames the patch under the global parameter mutex.
 */
#include "library/PatchRandomise.h"

#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "library/Patch.h"
#include "library/PatchHistory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// rand() x 2^-31: uniform in [0, 1) with the platform's 31-bit rand().
static float RandomUnit(void) { return (float)((double)rand() * (1.0 / 2147483648.0)); }

int RandomModulatableParameter(void) {
    // Draws again until the row is modulatable, so the table must hold at least one such row or
    // the loop would not end.
    for (;;) {
        int parameter = rand() % kParameterCount;
        if (ParameterTable[parameter].modulatable) return parameter;
    }
}

static float ValueTypeRandomiseVolume(void) { return 0.5f; }
static float ValueTypeRandomiseGeneratorSwitch(void) { return rand() % 5 == 0 ? 0.0f : 1.0f; }
static float ValueTypeRandomiseBypassSwitch(void) { return rand() % 10 == 0 ? 1.0f : 0.0f; }
static float ValueTypeRandomiseDestination(void) { return (float)(RandomModulatableParameter() + 1); }

void ValueTypeRandomisersInstall(void) {
    static bool installed;
    if (installed) return;
    installed = true;
    const struct {
        int type;
        ValueTypeRandomiseFunction randomise;
    } rows[] = {
        {kValueTypeVolume, ValueTypeRandomiseVolume},
        {kValueTypeGeneratorSwitch, ValueTypeRandomiseGeneratorSwitch},
        {kValueTypeBypassSwitch, ValueTypeRandomiseBypassSwitch},
        {kValueTypeDestination, ValueTypeRandomiseDestination},
    };
    for (const auto& row : rows) {
        ValueTypeFunctions functions = {};
        functions.randomise = row.randomise;
        ValueTypeSetFunctions(row.type, &functions);
    }
}

void ParameterRandomise(MyPlugin* instance, int parameter, bool vary) {
    ValueTypeRandomisersInstall();
    const ValueType* type = ValueTypeGet(ParameterTable[parameter].valueType);
    if (type->hostReadOnly) return;
    float v = instance->synth.values[parameter];
    float value = v;
    if (type->randomise) {
        if (!vary || rand() % 10 == 0) {
            float result = type->randomise();
            // A result of -1 means the type declines, and the present value stays.
            if (result != -1.0f) value = result;
        }
    } else if (!type->discrete) {
        if (!vary) {
            value = RandomUnit();
        } else {
            // A value resting at 0, 0.5 or 1 moves once in 20 calls, others once in 10. The step
            // lies within 0.05 either way and is clamped: 0.98 plus 0.04 ends at 1.
            int chance = (v == 0.0f || v == 0.5f || v == 1.0f) ? 20 : 10;
            if (rand() % chance == 0) value = std::fmin(1.0f, std::fmax(0.0f, v + (RandomUnit() * 0.1f - 0.05f)));
        }
    } else if (!vary || rand() % 50 == 0) {
        // Both ends can be drawn: minimum 2 and maximum 5 give a span of 4 and values 2 to 5.
        uint32_t span = type->maximum - type->minimum + 1;
        value = (float)(type->minimum + (uint32_t)rand() % span);
    }
    if (value != v) PatchParameterSetFromUI(instance, parameter, value);
}

void PatchVary(MyPlugin* instance) {
    PatchHistoryPush(instance);
    for (int parameter = 0; parameter < kParameterCount; parameter++) ParameterRandomise(instance, parameter, true);
    PatchParameterEditsFinish(instance);
}

void PatchRandomise(MyPlugin* instance) {
    static const int randomisedCurves[] = {0, 1, 2, 3, 4, 5, 13, 14, 18, 19, 20};
    PatchHistoryPush(instance);
    for (int parameter = 0; parameter < kParameterCount; parameter++) ParameterRandomise(instance, parameter, false);
    SynthState* synth = &instance->synth;
    pthread_mutex_lock(&synth->engineMutex);
    if (synth->shapes) {
        for (int index : randomisedCurves) {
            Shape* shape = &synth->shapes->shapes[index];
            for (uint16_t i = 0; i < shape->pointCount; i++) {
                // Height and curvature (-20 up to 20) change, while the points' number and
                // horizontal positions stay.
                shape->points[i].y = RandomUnit();
                shape->points[i].curvature = RandomUnit() * 40.0f - 20.0f;
            }
            ShapeChanged(shape);
        }
    }
    pthread_mutex_unlock(&synth->engineMutex);
    GlobalParameterMutexLock();
    memset(instance->patch.name, 0, kPatchNameBytes);
    strcpy(instance->patch.name, "random");
    GlobalParameterMutexUnlock();
    PatchParameterEditsFinish(instance);
}
