// The built-in table of the 276 parameters, indexed by parameter number.
// Each parameter is one f32: a continuous one in [0, 1], a discrete one (its
// value type is discrete, ValueTypeTable.h) a whole number within its value
// type's minimum and maximum. Constant data; any thread.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/ParameterCount.h"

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

// Parameter numbers, named after their long names.
enum ParameterNumber : int {
    kParameterMasterVolume = 0,
    kParameterFilterCutoff = 1,
    kParameterFilterResonance = 2,
    kParameterFilterDrive = 3,
    kParameterFilterKeyTrack = 4,
    kParameterFilterMode = 5,
    kParameterVelocityToAmp = 6,
    kParameterAmpAttackTime = 7,
    kParameterAmpHoldTime = 8,
    kParameterAmpDecayTime = 9,
    kParameterAmpReleaseTime = 10,
    kParameterAmpSustainLevel = 11,
    kParameterAmpGain = 12,
    kParameterGenerator1Enable = 13,
    kParameterGenerator2Enable = 14,
    kParameterGenerator1Volume = 15,
    kParameterGenerator2Volume = 16,
    kParameterGenerator1Pan = 17,
    kParameterGenerator2Pan = 18,
    kParameterGenerator1CoarsePitch = 19,
    kParameterGenerator2CoarsePitch = 20,
    kParameterGenerator1FinePitch = 21,
    kParameterGenerator2FinePitch = 22,
    kParameterGenerator1Phase = 23,
    kParameterGenerator2Phase = 24,
    kParameterGenerator1SyncAmount = 25,
    kParameterGenerator2SyncAmount = 26,
    kParameterGenerator1Distortion1 = 27,
    kParameterGenerator2Distortion1 = 28,
    kParameterGenerator1Distortion2 = 29,
    kParameterGenerator2Distortion2 = 30,
    kParameterGenerator1Distortion3 = 31,
    kParameterGenerator2Distortion3 = 32,
    kParameterGenerator1Retrigger = 33,
    kParameterGenerator2Retrigger = 34,
    kParameterGenerator1Invert = 35,
    kParameterGenerator2Invert = 36,
    kParameterGenerator1KeyTrack = 37,
    kParameterGenerator2KeyTrack = 38,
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
    kParameterMasterFinePitch = 49,
    kParameterMasterCoarsePitchQuantize = 50,
    kParameterEnvelope1DelayTime = 51,
    kParameterEnvelope2DelayTime = 52,
    kParameterEnvelope3DelayTime = 53,
    kParameterEnvelope1AttackTime = 54,
    kParameterEnvelope2AttackTime = 55,
    kParameterEnvelope3AttackTime = 56,
    kParameterEnvelope1HoldTime = 57,
    kParameterEnvelope2HoldTime = 58,
    kParameterEnvelope3HoldTime = 59,
    kParameterEnvelope1DecayTime = 60,
    kParameterEnvelope2DecayTime = 61,
    kParameterEnvelope3DecayTime = 62,
    kParameterEnvelope1ReleaseTime = 63,
    kParameterEnvelope2ReleaseTime = 64,
    kParameterEnvelope3ReleaseTime = 65,
    kParameterEnvelope1SustainLevel = 66,
    kParameterEnvelope2SustainLevel = 67,
    kParameterEnvelope3SustainLevel = 68,
    kParameterEnvelope1AttackCurve = 69,
    kParameterEnvelope2AttackCurve = 70,
    kParameterEnvelope3AttackCurve = 71,
    kParameterEnvelope1DecayCurve = 72,
    kParameterEnvelope2DecayCurve = 73,
    kParameterEnvelope3DecayCurve = 74,
    kParameterEnvelope1ReleaseCurve = 75,
    kParameterEnvelope2ReleaseCurve = 76,
    kParameterEnvelope3ReleaseCurve = 77,
    kParameterEnvelope1Assignment1Destination = 78,
    kParameterEnvelope2Assignment1Destination = 79,
    kParameterEnvelope3Assignment1Destination = 80,
    kParameterEnvelope1Assignment2Destination = 81,
    kParameterEnvelope2Assignment2Destination = 82,
    kParameterEnvelope3Assignment2Destination = 83,
    kParameterEnvelope1Assignment3Destination = 84,
    kParameterEnvelope2Assignment3Destination = 85,
    kParameterEnvelope3Assignment3Destination = 86,
    kParameterEnvelope1Assignment1Amount = 87,
    kParameterEnvelope2Assignment1Amount = 88,
    kParameterEnvelope3Assignment1Amount = 89,
    kParameterEnvelope1Assignment2Amount = 90,
    kParameterEnvelope2Assignment2Amount = 91,
    kParameterEnvelope3Assignment2Amount = 92,
    kParameterEnvelope1Assignment3Amount = 93,
    kParameterEnvelope2Assignment3Amount = 94,
    kParameterEnvelope3Assignment3Amount = 95,
    kParameterLFO1Loop = 96,
    kParameterLFO2Loop = 97,
    kParameterLFO3Loop = 98,
    kParameterLFO1Poly = 99,
    kParameterLFO2Poly = 100,
    kParameterLFO3Poly = 101,
    kParameterLFO1Rate = 102,
    kParameterLFO2Rate = 103,
    kParameterLFO3Rate = 104,
    kParameterLFO1RateTempoSync = 105,
    kParameterLFO2RateTempoSync = 106,
    kParameterLFO3RateTempoSync = 107,
    kParameterLFO1Assignment1Destination = 108,
    kParameterLFO2Assignment1Destination = 109,
    kParameterLFO3Assignment1Destination = 110,
    kParameterLFO1Assignment2Destination = 111,
    kParameterLFO2Assignment2Destination = 112,
    kParameterLFO3Assignment2Destination = 113,
    kParameterLFO1Assignment3Destination = 114,
    kParameterLFO2Assignment3Destination = 115,
    kParameterLFO3Assignment3Destination = 116,
    kParameterLFO1Assignment1Amount = 117,
    kParameterLFO2Assignment1Amount = 118,
    kParameterLFO3Assignment1Amount = 119,
    kParameterLFO1Assignment2Amount = 120,
    kParameterLFO2Assignment2Amount = 121,
    kParameterLFO3Assignment2Amount = 122,
    kParameterLFO1Assignment3Amount = 123,
    kParameterLFO2Assignment3Amount = 124,
    kParameterLFO3Assignment3Amount = 125,
    kParameterMath1SHRate = 126,
    kParameterMath2SHRate = 127,
    kParameterMath1Smoothing = 128,
    kParameterMath2Smoothing = 129,
    kParameterMath1Source = 130,
    kParameterMath2Source = 131,
    kParameterMath1Assignment1Destination = 132,
    kParameterMath2Assignment1Destination = 133,
    kParameterMath1Assignment2Destination = 134,
    kParameterMath2Assignment2Destination = 135,
    kParameterMath1Assignment3Destination = 136,
    kParameterMath2Assignment3Destination = 137,
    kParameterMath1Assignment1Amount = 138,
    kParameterMath2Assignment1Amount = 139,
    kParameterMath1Assignment2Amount = 140,
    kParameterMath2Assignment2Amount = 141,
    kParameterMath1Assignment3Amount = 142,
    kParameterMath2Assignment3Amount = 143,
    kParameterMatrixSource1 = 144,
    kParameterMatrixSource2 = 145,
    kParameterMatrixSource3 = 146,
    kParameterMatrixSource4 = 147,
    kParameterMatrixSource5 = 148,
    kParameterMatrixSource6 = 149,
    kParameterMatrixDestination1 = 150,
    kParameterMatrixDestination2 = 151,
    kParameterMatrixDestination3 = 152,
    kParameterMatrixDestination4 = 153,
    kParameterMatrixDestination5 = 154,
    kParameterMatrixDestination6 = 155,
    kParameterMatrixDestination7 = 156,
    kParameterMatrixDestination8 = 157,
    kParameterMatrixDestination9 = 158,
    kParameterMatrixDestination10 = 159,
    kParameterMatrixDestination11 = 160,
    kParameterMatrixDestination12 = 161,
    kParameterMatrixDestination13 = 162,
    kParameterMatrixDestination14 = 163,
    kParameterMatrixDestination15 = 164,
    kParameterMatrixDestination16 = 165,
    kParameterMatrixDestination17 = 166,
    kParameterMatrixDestination18 = 167,
    kParameterMatrixAmount1 = 168,
    kParameterMatrixAmount2 = 169,
    kParameterMatrixAmount3 = 170,
    kParameterMatrixAmount4 = 171,
    kParameterMatrixAmount5 = 172,
    kParameterMatrixAmount6 = 173,
    kParameterMatrixAmount7 = 174,
    kParameterMatrixAmount8 = 175,
    kParameterMatrixAmount9 = 176,
    kParameterMatrixAmount10 = 177,
    kParameterMatrixAmount11 = 178,
    kParameterMatrixAmount12 = 179,
    kParameterMatrixAmount13 = 180,
    kParameterMatrixAmount14 = 181,
    kParameterMatrixAmount15 = 182,
    kParameterMatrixAmount16 = 183,
    kParameterMatrixAmount17 = 184,
    kParameterMatrixAmount18 = 185,
    kParameterEffectSlot1 = 186,
    kParameterEffectSlot2 = 187,
    kParameterEffectSlot3 = 188,
    kParameterTrancegateEnable = 189,
    kParameterTrancegateEnable2 = 190,
    kParameterTrancegateEnable3 = 191,
    kParameterTrancegateMix = 192,
    kParameterTrancegateMix2 = 193,
    kParameterTrancegateMix3 = 194,
    kParameterTrancegateStereo = 195,
    kParameterTrancegateStereo2 = 196,
    kParameterTrancegateStereo3 = 197,
    kParameterFiveBandEQEnable = 198,
    kParameterFiveBandEQEnable2 = 199,
    kParameterFiveBandEQEnable3 = 200,
    kParameterFiveBandEQBass = 201,
    kParameterFiveBandEQBass2 = 202,
    kParameterFiveBandEQBass3 = 203,
    kParameterFiveBandEQLowMid = 204,
    kParameterFiveBandEQLowMid2 = 205,
    kParameterFiveBandEQLowMid3 = 206,
    kParameterFiveBandEQMid = 207,
    kParameterFiveBandEQMid2 = 208,
    kParameterFiveBandEQMid3 = 209,
    kParameterFiveBandEQHighMid = 210,
    kParameterFiveBandEQHighMid2 = 211,
    kParameterFiveBandEQHighMid3 = 212,
    kParameterFiveBandEQHigh = 213,
    kParameterFiveBandEQHigh2 = 214,
    kParameterFiveBandEQHigh3 = 215,
    kParameterBitcrusherEnable = 216,
    kParameterBitcrusherEnable2 = 217,
    kParameterBitcrusherEnable3 = 218,
    kParameterBitcrusherMix = 219,
    kParameterBitcrusherMix2 = 220,
    kParameterBitcrusherMix3 = 221,
    kParameterBitcrusherBits = 222,
    kParameterBitcrusherBits2 = 223,
    kParameterBitcrusherBits3 = 224,
    kParameterBitcrusherFlipper = 225,
    kParameterBitcrusherFlipper2 = 226,
    kParameterBitcrusherFlipper3 = 227,
    kParameterBitcrusherRateReducer = 228,
    kParameterBitcrusherRateReducer2 = 229,
    kParameterBitcrusherRateReducer3 = 230,
    kParameterFlangerEnable = 231,
    kParameterFlangerEnable2 = 232,
    kParameterFlangerEnable3 = 233,
    kParameterFlangerMix = 234,
    kParameterFlangerMix2 = 235,
    kParameterFlangerMix3 = 236,
    kParameterFlangerDelay = 237,
    kParameterFlangerDelay2 = 238,
    kParameterFlangerDelay3 = 239,
    kParameterFlangerDepth = 240,
    kParameterFlangerDepth2 = 241,
    kParameterFlangerDepth3 = 242,
    kParameterFlangerSpeed = 243,
    kParameterFlangerSpeed2 = 244,
    kParameterFlangerSpeed3 = 245,
    kParameterFlangerFeedback = 246,
    kParameterFlangerFeedback2 = 247,
    kParameterFlangerFeedback3 = 248,
    kParameterPatternDelayEnable = 249,
    kParameterPatternDelayEnable2 = 250,
    kParameterPatternDelayEnable3 = 251,
    kParameterPatternDelayMix = 252,
    kParameterPatternDelayMix2 = 253,
    kParameterPatternDelayMix3 = 254,
    kParameterPatternDelayStereo = 255,
    kParameterPatternDelayStereo2 = 256,
    kParameterPatternDelayStereo3 = 257,
    kParameterDelayLineEnable = 258,
    kParameterDelayLineEnable2 = 259,
    kParameterDelayLineEnable3 = 260,
    kParameterDelayLineDry = 261,
    kParameterDelayLineDry2 = 262,
    kParameterDelayLineDry3 = 263,
    kParameterDelayLineTime = 264,
    kParameterDelayLineTime2 = 265,
    kParameterDelayLineTime3 = 266,
    kParameterDelayLineWet = 267,
    kParameterDelayLineWet2 = 268,
    kParameterDelayLineWet3 = 269,
    kParameterDelayLinePan = 270,
    kParameterDelayLinePan2 = 271,
    kParameterDelayLinePan3 = 272,
    kParameterDelayLineFeedback = 273,
    kParameterDelayLineFeedback2 = 274,
    kParameterDelayLineFeedback3 = 275,
};
static_assert(kParameterDelayLineFeedback3 == kParameterCount - 1, "one name per parameter");

extern const ParameterDescriptor ParameterTable[kParameterCount];
// Steps of a parameter's display index; 0 for a parameter without steps.
extern const std::array<uint32_t, kParameterCount> ParameterStepCounts;

constexpr uint32_t kParameterCoarsePitchSteps = 73;  // -36..36 semitones
constexpr uint32_t kParameterBendRangeSteps = 36;    // 1..36 semitones
constexpr uint32_t kParameterFlipperSteps = 16;      // bits 0..15 of the bitcrusher flipper
constexpr uint32_t kParameterCoarseOctaveSteps = 7;  // the "Octaves" snap: -3..3 octaves

// The step rule: a value v in [0, 1] over `steps` steps falls in step
// floor(v × steps × 0.9999), returned as a float (NaN stays NaN). The
// shrink makes v = 1 the last step and keeps every nominal step value
// k / (steps - 1) inside step k. Every stepped reading of a value uses it.
constexpr float ParameterStepScale(uint32_t steps)
{
    return (float)(steps * 0.9999);
}

inline float ParameterStep(float v, uint32_t steps)
{
    return std::floor(v * ParameterStepScale(steps));
}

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
// values are floored, not clamped (every reader gives a value outside its
// type's range a meaning of its own). Cleaning a clean value changes
// nothing. A parameter number outside 0-275 gives 0.
float ParameterValueSanitise(int parameter, float value);
