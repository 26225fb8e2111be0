// The built-in table of the 276 parameters, indexed by parameter number.
// Each parameter is one f32: a continuous one in [0, 1], a discrete one (its
// value type is discrete, ValueTypeTable.h) a whole number within its value
// type's minimum and maximum. Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "engine/Plugin.h"  // kParameterCount

struct ParameterDescriptor {
    const char* longName;       // host name; UI definitions bind widgets by it
    const char* shortName;      // at most 10 characters (modulation destinations)
    float hostDefault;          // default reported to the host
    int32_t modulatable;        // 1: may be a modulation destination
    int32_t valueType;          // 0-28, index into ValueTypeTable
    const char32_t* help;       // help text, or null
    int32_t enableParameter;    // switch that enables this parameter's unit, 0 for none
    int32_t unit;               // synth-panel unit id, -1 for none
    int32_t alternate;          // -1, or (alternate value type << 16) | partner parameter
    float initDefault;          // fresh instance and built-in init patch; equals hostDefault
};

constexpr int kParameterShortNameLimit = 10;
constexpr int kParameterNoAlternate = -1;
constexpr int kParameterNoUnit = -1;

// Parameter numbers the instance code and its tests refer to by name.
enum ParameterNumber : int {
    kParameterMasterVolume = 0,
    kParameterFilterCutoff = 1,
    kParameterFilterMode = 5,
    kParameterAmpAttackTime = 7,
    kParameterAmpHoldTime = 8,
    kParameterGenerator1Enable = 13,
    kParameterGenerator2Enable = 14,
    kParameterGenerator1CoarsePitch = 19,
    kParameterGenerator2CoarsePitch = 20,
    kParameterMasterMono = 39,
    kParameterMaximumPolyphonicVoices = 40,
    kParameterBypassFX = 41,
    kParameterLegato = 42,
    kParameterPitchBendUpRange = 43,
    kParameterPitchBendDownRange = 44,
    kParameterPortamentoTime = 45,
    kParameterAlwaysGlide = 46,
    kParameterPortamentoRate = 47,
    kParameterMasterCoarsePitch = 48,
    kParameterLFO1Rate = 102,
    kParameterLFO1RateTempoSync = 105,
    kParameterEffectSlot1 = 186,
};

extern const ParameterDescriptor ParameterTable[kParameterCount];
// Steps of a parameter's display index; 0 for a parameter without steps.
extern const std::array<uint32_t, kParameterCount> ParameterStepCounts;

// The row of a parameter; asserts 0 <= parameter < 276.
const ParameterDescriptor* ParameterDescriptorGet(int parameter);
// Parameter number of a long name (exact match), -1 when none.
int ParameterFindByLongName(const char* longName);
// The value type a parameter is shown with: the alternate type while the
// partner parameter's value in values is above 0.5, else its own.
int ParameterValueTypeShown(int parameter, const float* values);
// True when the parameter's value type is discrete.
bool ParameterIsDiscrete(int parameter);

// Cleans one value from outside (host, restored state, patch file): NaN and
// infinities become 0; continuous values are clamped to [0, 1]; discrete
// values are floored and clamped to their type's minimum and maximum. A
// parameter number outside 0-275 gives 0.
float ParameterValueSanitise(int parameter, float value);
