// The parameter table: 276 rows indexed by parameter number, and the step
// counts of the parameters shown in steps.
//
// Rows are grouped by family as the synth panel groups them; inside the
// envelope, LFO and math families the order is instance-major per field
// (51 Env1Dly, 52 Env2Dly, 53 Env3Dly, 54 Env1Att ...).
#include "engine/ParameterTable.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "engine/ValueTypeTable.h"

// --- Help texts -------------------------------------------------------------

static const char32_t kHelp0[] = U"Master volume, applied after all effects.";
// Used by row 3 alone. The number in each of these names is the first table row that points at the
// text, so a text keeps one definition however many rows share it.
static const char32_t kHelp3[] = U"Determines the amount of distortion applied during filtering.";
// Used by row 4 alone. The text defines the 100% end of the range, where cutoff and pitch move by
// equal offsets; the row's default of 0.0 is the opposite end.
static const char32_t kHelp4[] =
    U"At 100%, the offset of the cutoff frequency of the filter matches the offset of the note's pitch from C4.";
// Shared by rows 23 and 24, one for each generator, which is why the wording names no generator
// number. Any change shows up for both.
static const char32_t kHelp23[] = U"An offset added to the generator's main phase.";
// Used by row 45 alone; the two related switches that follow it, Always Glide and Portamento Rate,
// carry a null help pointer instead.
static const char32_t kHelp45[] = U"The time it takes for the pitch to glide between notes.";
// Shared by rows 69 to 71, the attack curves of the three envelopes. Their default is 0.5, the
// middle of the range, while the decay and release curves start at 0.4.
static const char32_t kHelp69[] = U"Adjusts the snap of the attack section of the envelope.";
// Shared by rows 72 to 74. It differs from the attack and release texts in one word only, so a
// rewording should be made in all three to keep the panel consistent.
static const char32_t kHelp72[] = U"Adjusts the snap of the decay section of the envelope.";
// Shared by rows 75 to 77, the last of the three curve texts. These rows use value type 1, the
// same type as the pan rows, not the plain type 0.
static const char32_t kHelp75[] = U"Adjusts the snap of the release section of the envelope.";
// Shared by rows 102 to 104. It names no unit, because the type in which these rows are shown
// depends on the tempo sync switch in rows 105 to 107; the text has to hold for both forms.
static const char32_t kHelp102[] = U"Determines how long one cycle of the LFO takes.";
// Shared by rows 126 and 127. It describes the first stage of a chain, sampling, then smoothing,
// then remapping, and the text for rows 128 and 129 continues it. The rows have the LFO rates'
// value type 21 but no alternate, so their shown type never switches.
static const char32_t kHelp126[] =
    U"How frequently the blended modulation source will be sampled. Sent to the smoothing unit.";
// Shared by rows 128 and 129. The held values it mentions are the output of the sampling stage
// described by the text above, so the two should be edited together.
static const char32_t kHelp128[] = U"How much smoothing is applied to the held values. Sent to the remapping unit.";
// Shared by rows 192 to 194. The gate has a mix text of its own, while the mix rows of the
// bitcrusher, flanger and pattern delay share a general one. These rows also default to 1.0, the
// fully gated end.
static const char32_t kHelp192[] = U"At 0% the gate is disabled and at 100% the gate is fully enabled.";
// The most widely shared text, used by nine rows: 219 to 221 for the bitcrusher, 234 to 236 for
// the flanger and 252 to 254 for the pattern delay. It must stay true for all three effects, so
// anything specific to one of them needs a new text. The delay line has no row here, since it sets
// dry and wet separately.
static const char32_t kHelp219[] = U"The dry/wet percent of the effect.";
// Shared by rows 222 to 224, the bit depth setting in each of the three bitcrusher instances.
static const char32_t kHelp222[] = U"Determines the precision each input sample is converted to.";
// Shared by rows 225 to 227. These are the only effect rows that also get a step count further
// down, so their widgets move from bit to bit.
static const char32_t kHelp225[] = U"Select the bit to flip. Higher values have a more noticable effect.";
// Shared by rows 228 to 230. They use value type 12, the same type as the filter cutoff in row 1,
// which fits a text that speaks of a frequency.
static const char32_t kHelp228[] = U"Determines the Nyquist frequency to resample at.";
// Shared by rows 237 to 239. It gives the lower end of the flanger's sweep; the next text builds
// on it by calling this value the minimum delay.
static const char32_t kHelp237[] = U"The minimum delay into the buffer.";
// Shared by rows 240 to 242. The depth is a width and not an end point: the upper end of the sweep
// is delay plus depth, so raising the delay alone shifts the whole sweep. Both settings use value
// type 23, so they are read on the same scale.
static const char32_t kHelp240[] =
    U"This is added to the minimum delay to determine the maximum delay into the buffer.";
// Shared by rows 243 to 245. The minimum and maximum positions are the two ends set by the delay
// and depth rows, so the three flanger texts only make sense read together.
static const char32_t kHelp243[] =
    U"The rate at which the delay into the buffer moves between the minimum and maximum positions";
// Shared by rows 246 to 248. The rows use value type 1 like the pans and curves, although their
// default of 0.1 is not the middle of the range.
static const char32_t kHelp246[] = U"The amount the wet signal is mixed back into the buffer.";
// Shared by rows 261 to 263. The delay line has no single mix control: this level and the wet
// level are independent, with defaults of 0.66 and 0.33.
static const char32_t kHelp261[] = U"The volume of the dry signal.";
// Shared by rows 264 to 266. The time is a share of one bar and not a number of milliseconds, so
// the delay it stands for changes with the tempo. The default of 0.25 lies a quarter of the way
// through the range.
static const char32_t kHelp264[] = U"The percentage offset into the 1-bar delay line of the tap.";
// Shared by rows 267 to 269. The feedback text below refers to this setting by the name Wet, so
// renaming the parameter means changing that text too.
static const char32_t kHelp267[] = U"The volume of the wet signal.";
static const char32_t kHelp270[] = U"The stereo pan of the wet signal.";
// Shared by rows 273 to 275. The compiler joins the two adjacent literals into one string, so the
// space at the end of the first half is needed to keep the words apart. The note about Wet warns
// that the signal sent back already depends on that level, so the two settings act together.
static const char32_t kHelp273[] =
    U"The amount of the wet signal to send back to the start of the line. Note that the Wet parameter also affects "
    U"this.";

// longName, shortName, hostDefault, modulatable, valueType, help, enableParameter, unit, alternate, initDefault
const ParameterDescriptor ParameterTable[kParameterCount] = {
    /*   0 */ {"Master Volume", "MstVol", 0.65f, 0, 2, kHelp0, 0, -1, -1, 0.65f},
    /*   1 */ {"Filter Cutoff", "FltCut", 1.0f, 1, 12, nullptr, 0, -1, -1, 1.0f},
    /*   2 */ {"Filter Resonance", "FltRes", 0.0f, 1, 0, nullptr, 0, -1, -1, 0.0f},
    /*   3 */ {"Filter Drive", "FltDrive", 0.0f, 1, 0, kHelp3, 0, -1, -1, 0.0f},
    /*   4 */ {"Filter Key Track", "FltKeyTk", 0.0f, 1, 0, kHelp4, 0, -1, -1, 0.0f},
    /*   5 */ {"Filter Mode", "FltMode", 1.0f, 0, 13, nullptr, 0, -1, -1, 1.0f},
    /*   6 */ {"Velocity to Amp", "VelToAmp", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /*   7 */ {"Amp Attack Time", "AmpAtt", 0.145f, 1, 18, nullptr, 0, -1, -1, 0.145f},
    /*   8 */ {"Amp Hold Time", "AmpHold", 0.145f, 1, 18, nullptr, 0, -1, -1, 0.145f},
    /*   9 */ {"Amp Decay Time", "AmpDec", 0.0f, 1, 18, nullptr, 0, -1, -1, 0.0f},
    /*  10 */ {"Amp Release Time", "AmpRel", 0.175f, 1, 18, nullptr, 0, -1, -1, 0.175f},
    /*  11 */ {"Amp Sustain Level", "AmpSus", 1.0f, 1, 17, nullptr, 0, -1, -1, 1.0f},
    /*  12 */ {"Amp Gain", "AmpGain", 0.65f, 1, 17, nullptr, 0, -1, -1, 0.65f},
    /*  13 */ {"Generator 1 Enable", "Gen1Enbl", 1.0f, 0, 6, nullptr, 0, -1, -1, 1.0f},
    /*  14 */ {"Generator 2 Enable", "Gen2Enbl", 0.0f, 0, 6, nullptr, 0, -1, -1, 0.0f},
    /*  15 */ {"Generator 1 Volume", "Gen1Vol", 0.8f, 1, 17, nullptr, 13, 0, -1, 0.8f},
    /*  16 */ {"Generator 2 Volume", "Gen2Vol", 0.8f, 1, 17, nullptr, 14, 1, -1, 0.8f},
    /*  17 */ {"Generator 1 Pan", "Gen1Pan", 0.5f, 1, 1, nullptr, 13, 0, -1, 0.5f},
    /*  18 */ {"Generator 2 Pan", "Gen2Pan", 0.5f, 1, 1, nullptr, 14, 1, -1, 0.5f},
    /*  19 */ {"Generator 1 Coarse Pitch", "Gen1Coar", 0.5f, 1, 10, nullptr, 13, 0, -1, 0.5f},
    /*  20 */ {"Generator 2 Coarse Pitch", "Gen2Coar", 0.5f, 1, 10, nullptr, 14, 1, -1, 0.5f},
    /*  21 */ {"Generator 1 Fine Pitch", "Gen1Fine", 0.5f, 1, 15, nullptr, 13, 0, -1, 0.5f},
    /*  22 */ {"Generator 2 Fine Pitch", "Gen2Fine", 0.5f, 1, 15, nullptr, 14, 1, -1, 0.5f},
    /*  23 */ {"Generator 1 Phase", "Gen1Phas", 0.25f, 1, 0, kHelp23, 13, 0, -1, 0.25f},
    /*  24 */ {"Generator 2 Phase", "Gen2Phas", 0.25f, 1, 0, kHelp23, 14, 1, -1, 0.25f},
    /*  25 */ {"Generator 1 Sync Amount", "Gen1Sync", 0.0f, 1, 0, nullptr, 13, 0, -1, 0.0f},
    /*  26 */ {"Generator 2 Sync Amount", "Gen2Sync", 0.0f, 1, 0, nullptr, 14, 1, -1, 0.0f},
    /*  27 */ {"Generator 1 Distortion 1", "Gen1Dist1", 1.0f, 1, 0, nullptr, 13, 0, -1, 1.0f},
    /*  28 */ {"Generator 2 Distortion 1", "Gen2Dist1", 1.0f, 1, 0, nullptr, 14, 1, -1, 1.0f},
    /*  29 */ {"Generator 1 Distortion 2", "Gen1Dist2", 0.0f, 1, 0, nullptr, 13, 0, -1, 0.0f},
    /*  30 */ {"Generator 2 Distortion 2", "Gen2Dist2", 0.0f, 1, 0, nullptr, 14, 1, -1, 0.0f},
    /*  31 */ {"Generator 1 Distortion 3", "Gen1Dist3", 0.0f, 1, 0, nullptr, 13, 0, -1, 0.0f},
    /*  32 */ {"Generator 2 Distortion 3", "Gen2Dist3", 0.0f, 1, 0, nullptr, 14, 1, -1, 0.0f},
    /*  33 */ {"Generator 1 Retrigger", "Gen1Rtrg", 0.0f, 0, 5, nullptr, 13, 0, -1, 0.0f},
    /*  34 */ {"Generator 2 Retrigger", "Gen2Rtrg", 0.0f, 0, 5, nullptr, 14, 1, -1, 0.0f},
    /*  35 */ {"Generator 1 Invert", "Gen1Inv", 0.0f, 1, 5, nullptr, 13, 0, -1, 0.0f},
    /*  36 */ {"Generator 2 Invert", "Gen2Inv", 0.0f, 1, 5, nullptr, 14, 1, -1, 0.0f},
    /*  37 */ {"Generator 1 Key Track", "Gen1KeyT", 1.0f, 0, 6, nullptr, 13, 0, -1, 1.0f},
    /*  38 */ {"Generator 2 Key Track", "Gen2KeyT", 1.0f, 0, 6, nullptr, 14, 1, -1, 1.0f},
    /*  39 */ {"Master Mono", "MstMono", 0.0f, 0, 3, nullptr, 0, -1, -1, 0.0f},
    /*  40 */ {"Maximum Polyphonic Voices", "MaxPoly", 0.0f, 0, 4, nullptr, 0, -1, -1, 0.0f},
    /*  41 */ {"Bypass FX", "BypassFX", 0.0f, 0, 7, nullptr, 0, -1, -1, 0.0f},
    /*  42 */ {"Legato", "Legato", 0.0f, 0, 8, nullptr, 0, -1, -1, 0.0f},
    /*  43 */ {"Pitch Bend Up Range", "PBUp", 1.0f / 24, 0, 9, nullptr, 0, -1, -1, 1.0f / 24},
    /*  44 */ {"Pitch Bend Down Range", "PBDown", 1.0f / 24, 0, 9, nullptr, 0, -1, -1, 1.0f / 24},
    /*  45 */ {"Portamento Time", "PortaTime", 0.0f, 1, 14, kHelp45, 0, -1, -1, 0.0f},
    /*  46 */ {"Always Glide", "PortaAlw", 0.0f, 0, 5, nullptr, 0, -1, -1, 0.0f},
    /*  47 */ {"Portamento Rate", "PortaRate", 0.0f, 0, 5, nullptr, 0, -1, -1, 0.0f},
    /*  48 */ {"Master Coarse Pitch", "MstCoarse", 0.5f, 1, 10, nullptr, 0, -1, -1, 0.5f},
    /*  49 */ {"Master Fine Pitch", "MstFine", 0.5f, 1, 15, nullptr, 0, -1, -1, 0.5f},
    /*  50 */ {"Master Coarse Pitch Quantize", "MstPtchQ", 1.0f, 0, 16, nullptr, 0, -1, -1, 1.0f},
    /*  51 */ {"Envelope 1 Delay Time", "Env1Dly", 0.0f, 1, 18, nullptr, 0, 8, -1, 0.0f},
    /*  52 */ {"Envelope 2 Delay Time", "Env2Dly", 0.0f, 1, 18, nullptr, 0, 9, -1, 0.0f},
    /*  53 */ {"Envelope 3 Delay Time", "Env3Dly", 0.0f, 1, 18, nullptr, 0, 10, -1, 0.0f},
    /*  54 */ {"Envelope 1 Attack Time", "Env1Att", 0.0f, 1, 18, nullptr, 0, 8, -1, 0.0f},
    /*  55 */ {"Envelope 2 Attack Time", "Env2Att", 0.0f, 1, 18, nullptr, 0, 9, -1, 0.0f},
    /*  56 */ {"Envelope 3 Attack Time", "Env3Att", 0.0f, 1, 18, nullptr, 0, 10, -1, 0.0f},
    /*  57 */ {"Envelope 1 Hold Time", "Env1Hold", 0.0f, 1, 18, nullptr, 0, 8, -1, 0.0f},
    /*  58 */ {"Envelope 2 Hold Time", "Env2Hold", 0.0f, 1, 18, nullptr, 0, 9, -1, 0.0f},
    /*  59 */ {"Envelope 3 Hold Time", "Env3Hold", 0.0f, 1, 18, nullptr, 0, 10, -1, 0.0f},
    /*  60 */ {"Envelope 1 Decay Time", "Env1Dec", 0.4f, 1, 18, nullptr, 0, 8, -1, 0.4f},
    /*  61 */ {"Envelope 2 Decay Time", "Env2Dec", 0.4f, 1, 18, nullptr, 0, 9, -1, 0.4f},
    /*  62 */ {"Envelope 3 Decay Time", "Env3Dec", 0.4f, 1, 18, nullptr, 0, 10, -1, 0.4f},
    /*  63 */ {"Envelope 1 Release Time", "Env1Rel", 0.8f, 1, 18, nullptr, 0, 8, -1, 0.8f},
    /*  64 */ {"Envelope 2 Release Time", "Env2Rel", 0.8f, 1, 18, nullptr, 0, 9, -1, 0.8f},
    /*  65 */ {"Envelope 3 Release Time", "Env3Rel", 0.8f, 1, 18, nullptr, 0, 10, -1, 0.8f},
    /*  66 */ {"Envelope 1 Sustain Level", "Env1Sus", 0.0f, 1, 17, nullptr, 0, 8, -1, 0.0f},
    /*  67 */ {"Envelope 2 Sustain Level", "Env2Sus", 0.0f, 1, 17, nullptr, 0, 9, -1, 0.0f},
    /*  68 */ {"Envelope 3 Sustain Level", "Env3Sus", 0.0f, 1, 17, nullptr, 0, 10, -1, 0.0f},
    /*  69 */ {"Envelope 1 Attack Curve", "Env1AtCv", 0.5f, 1, 1, kHelp69, 0, 8, -1, 0.5f},
    /*  70 */ {"Envelope 2 Attack Curve", "Env2AtCv", 0.5f, 1, 1, kHelp69, 0, 9, -1, 0.5f},
    /*  71 */ {"Envelope 3 Attack Curve", "Env3AtCv", 0.5f, 1, 1, kHelp69, 0, 10, -1, 0.5f},
    /*  72 */ {"Envelope 1 Decay Curve", "Env1DcCv", 0.4f, 1, 1, kHelp72, 0, 8, -1, 0.4f},
    /*  73 */ {"Envelope 2 Decay Curve", "Env2DcCv", 0.4f, 1, 1, kHelp72, 0, 9, -1, 0.4f},
    /*  74 */ {"Envelope 3 Decay Curve", "Env3DcCv", 0.4f, 1, 1, kHelp72, 0, 10, -1, 0.4f},
    /*  75 */ {"Envelope 1 Release Curve", "Env1RlCv", 0.4f, 1, 1, kHelp75, 0, 8, -1, 0.4f},
    /*  76 */ {"Envelope 2 Release Curve", "Env2RlCv", 0.4f, 1, 1, kHelp75, 0, 9, -1, 0.4f},
    /*  77 */ {"Envelope 3 Release Curve", "Env3RlCv", 0.4f, 1, 1, kHelp75, 0, 10, -1, 0.4f},
    /*  78 */ {"Envelope 1 Assignment 1 Destination", "Env1Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  79 */ {"Envelope 2 Assignment 1 Destination", "Env2Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  80 */ {"Envelope 3 Assignment 1 Destination", "Env3Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  81 */ {"Envelope 1 Assignment 2 Destination", "Env1Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  82 */ {"Envelope 2 Assignment 2 Destination", "Env2Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  83 */ {"Envelope 3 Assignment 2 Destination", "Env3Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  84 */ {"Envelope 1 Assignment 3 Destination", "Env1Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  85 */ {"Envelope 2 Assignment 3 Destination", "Env2Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  86 */ {"Envelope 3 Assignment 3 Destination", "Env3Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /*  87 */ {"Envelope 1 Assignment 1 Amount", "Env1Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  88 */ {"Envelope 2 Assignment 1 Amount", "Env2Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  89 */ {"Envelope 3 Assignment 1 Amount", "Env3Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  90 */ {"Envelope 1 Assignment 2 Amount", "Env1Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  91 */ {"Envelope 2 Assignment 2 Amount", "Env2Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  92 */ {"Envelope 3 Assignment 2 Amount", "Env3Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  93 */ {"Envelope 1 Assignment 3 Amount", "Env1Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  94 */ {"Envelope 2 Assignment 3 Amount", "Env2Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  95 */ {"Envelope 3 Assignment 3 Amount", "Env3Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /*  96 */ {"LFO 1 Loop", "LFO1Loop", 1.0f, 0, 5, nullptr, 0, 18, -1, 1.0f},
    /*  97 */ {"LFO 2 Loop", "LFO2Loop", 1.0f, 0, 5, nullptr, 0, 19, -1, 1.0f},
    /*  98 */ {"LFO 3 Loop", "LFO3Loop", 1.0f, 0, 5, nullptr, 0, 20, -1, 1.0f},
    /*  99 */ {"LFO 1 Poly", "LFO1Free", 0.0f, 0, 5, nullptr, 0, 18, -1, 0.0f},
    /* 100 */ {"LFO 2 Poly", "LFO2Free", 0.0f, 0, 5, nullptr, 0, 19, -1, 0.0f},
    /* 101 */ {"LFO 3 Poly", "LFO3Free", 0.0f, 0, 5, nullptr, 0, 20, -1, 0.0f},
    /* 102 */
    {"LFO 1 Rate", "LFO1Rate", 16.0f / 27, 1, 21, kHelp102, 0, 18, (kValueTypeSyncRate << 16) | 105, 16.0f / 27},
    /* 103 */
    {"LFO 2 Rate", "LFO2Rate", 16.0f / 27, 1, 21, kHelp102, 0, 19, (kValueTypeSyncRate << 16) | 106, 16.0f / 27},
    /* 104 */
    {"LFO 3 Rate", "LFO3Rate", 16.0f / 27, 1, 21, kHelp102, 0, 20, (kValueTypeSyncRate << 16) | 107, 16.0f / 27},
    /* 105 */ {"LFO 1 Rate Tempo Sync", "LFO1RtSyn", 1.0f, 0, 5, nullptr, 0, 18, -1, 1.0f},
    /* 106 */ {"LFO 2 Rate Tempo Sync", "LFO2RtSyn", 1.0f, 0, 5, nullptr, 0, 19, -1, 1.0f},
    /* 107 */ {"LFO 3 Rate Tempo Sync", "LFO3RtSyn", 1.0f, 0, 5, nullptr, 0, 20, -1, 1.0f},
    /* 108 */ {"LFO 1 Assignment 1 Destination", "LFO1Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 109 */ {"LFO 2 Assignment 1 Destination", "LFO2Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 110 */ {"LFO 3 Assignment 1 Destination", "LFO3Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 111 */ {"LFO 1 Assignment 2 Destination", "LFO1Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 112 */ {"LFO 2 Assignment 2 Destination", "LFO2Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 113 */ {"LFO 3 Assignment 2 Destination", "LFO3Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 114 */ {"LFO 1 Assignment 3 Destination", "LFO1Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 115 */ {"LFO 2 Assignment 3 Destination", "LFO2Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 116 */ {"LFO 3 Assignment 3 Destination", "LFO3Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 117 */ {"LFO 1 Assignment 1 Amount", "LFO1Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 118 */ {"LFO 2 Assignment 1 Amount", "LFO2Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 119 */ {"LFO 3 Assignment 1 Amount", "LFO3Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 120 */ {"LFO 1 Assignment 2 Amount", "LFO1Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 121 */ {"LFO 2 Assignment 2 Amount", "LFO2Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 122 */ {"LFO 3 Assignment 2 Amount", "LFO3Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 123 */ {"LFO 1 Assignment 3 Amount", "LFO1Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 124 */ {"LFO 2 Assignment 3 Amount", "LFO2Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 125 */ {"LFO 3 Assignment 3 Amount", "LFO3Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 126 */ {"Math 1 S&H Rate", "Math1SHRt", 1.0f, 1, 21, kHelp126, 0, 13, -1, 1.0f},
    /* 127 */ {"Math 2 S&H Rate", "Math2SHRt", 1.0f, 1, 21, kHelp126, 0, 14, -1, 1.0f},
    /* 128 */ {"Math 1 Smoothing", "Math1Smth", 0.0f, 1, 0, kHelp128, 0, 13, -1, 0.0f},
    /* 129 */ {"Math 2 Smoothing", "Math2Smth", 0.0f, 1, 0, kHelp128, 0, 14, -1, 0.0f},
    /* 130 */ {"Math 1 Source", "Math1Src", 0.0f, 0, 20, nullptr, 0, 13, -1, 0.0f},
    /* 131 */ {"Math 2 Source", "Math2Src", 0.0f, 0, 20, nullptr, 0, 14, -1, 0.0f},
    /* 132 */ {"Math 1 Assignment 1 Destination", "Math1Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 133 */ {"Math 2 Assignment 1 Destination", "Math2Dest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 134 */ {"Math 1 Assignment 2 Destination", "Math1Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 135 */ {"Math 2 Assignment 2 Destination", "Math2Dest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 136 */ {"Math 1 Assignment 3 Destination", "Math1Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 137 */ {"Math 2 Assignment 3 Destination", "Math2Dest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 138 */ {"Math 1 Assignment 1 Amount", "Math1Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 139 */ {"Math 2 Assignment 1 Amount", "Math2Amt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 140 */ {"Math 1 Assignment 2 Amount", "Math1Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 141 */ {"Math 2 Assignment 2 Amount", "Math2Amt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 142 */ {"Math 1 Assignment 3 Amount", "Math1Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 143 */ {"Math 2 Assignment 3 Amount", "Math2Amt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 144 */ {"Matrix Source 1", "MtxSrc1", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 145 */ {"Matrix Source 2", "MtxSrc2", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 146 */ {"Matrix Source 3", "MtxSrc3", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 147 */ {"Matrix Source 4", "MtxSrc4", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 148 */ {"Matrix Source 5", "MtxSrc5", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 149 */ {"Matrix Source 6", "MtxSrc6", 0.0f, 0, 20, nullptr, 0, -1, -1, 0.0f},
    /* 150 */ {"Matrix Destination 1", "MtxDest1", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 151 */ {"Matrix Destination 2", "MtxDest2", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 152 */ {"Matrix Destination 3", "MtxDest3", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 153 */ {"Matrix Destination 4", "MtxDest4", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 154 */ {"Matrix Destination 5", "MtxDest5", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 155 */ {"Matrix Destination 6", "MtxDest6", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 156 */ {"Matrix Destination 7", "MtxDest7", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 157 */ {"Matrix Destination 8", "MtxDest8", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 158 */ {"Matrix Destination 9", "MtxDest9", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 159 */ {"Matrix Destination 10", "MtxDest10", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 160 */ {"Matrix Destination 11", "MtxDest11", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 161 */ {"Matrix Destination 12", "MtxDest12", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 162 */ {"Matrix Destination 13", "MtxDest13", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 163 */ {"Matrix Destination 14", "MtxDest14", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 164 */ {"Matrix Destination 15", "MtxDest15", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 165 */ {"Matrix Destination 16", "MtxDest16", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 166 */ {"Matrix Destination 17", "MtxDest17", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 167 */ {"Matrix Destination 18", "MtxDest18", 0.0f, 0, 19, nullptr, 0, -1, -1, 0.0f},
    /* 168 */ {"Matrix Amount 1", "MtxAmt1", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 169 */ {"Matrix Amount 2", "MtxAmt2", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 170 */ {"Matrix Amount 3", "MtxAmt3", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 171 */ {"Matrix Amount 4", "MtxAmt4", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 172 */ {"Matrix Amount 5", "MtxAmt5", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 173 */ {"Matrix Amount 6", "MtxAmt6", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 174 */ {"Matrix Amount 7", "MtxAmt7", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 175 */ {"Matrix Amount 8", "MtxAmt8", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 176 */ {"Matrix Amount 9", "MtxAmt9", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 177 */ {"Matrix Amount 10", "MtxAmt10", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 178 */ {"Matrix Amount 11", "MtxAmt11", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 179 */ {"Matrix Amount 12", "MtxAmt12", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 180 */ {"Matrix Amount 13", "MtxAmt13", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 181 */ {"Matrix Amount 14", "MtxAmt14", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 182 */ {"Matrix Amount 15", "MtxAmt15", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 183 */ {"Matrix Amount 16", "MtxAmt16", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 184 */ {"Matrix Amount 17", "MtxAmt17", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 185 */ {"Matrix Amount 18", "MtxAmt18", 0.5f, 1, 11, nullptr, 0, -1, -1, 0.5f},
    /* 186 */ {"Effect Slot 1", "FXSlot1", 5.0f, 0, 27, nullptr, 0, 200, -1, 5.0f},
    /* 187 */ {"Effect Slot 2", "FXSlot2", 0.0f, 0, 27, nullptr, 0, 200, -1, 0.0f},
    /* 188 */ {"Effect Slot 3", "FXSlot3", 0.0f, 0, 27, nullptr, 0, 200, -1, 0.0f},
    /* 189 */ {"Trancegate Enable", "TGEnbl", 0.0f, 0, 5, nullptr, 0, -1, -1, 0.0f},
    /* 190 */ {"Trancegate Enable (2)", "TGEnbl-2", 0.0f, 0, 5, nullptr, 0, -1, -1, 0.0f},
    /* 191 */ {"Trancegate Enable (3)", "TGEnbl-3", 0.0f, 0, 5, nullptr, 0, -1, -1, 0.0f},
    /* 192 */ {"Trancegate Mix", "TGMix", 1.0f, 1, 0, kHelp192, 189, 102, -1, 1.0f},
    /* 193 */ {"Trancegate Mix (2)", "TGMix-2", 1.0f, 1, 0, kHelp192, 190, 134, -1, 1.0f},
    /* 194 */ {"Trancegate Mix (3)", "TGMix-3", 1.0f, 1, 0, kHelp192, 191, 166, -1, 1.0f},
    /* 195 */ {"Trancegate Stereo", "TGStereo", 0.0f, 0, 5, nullptr, 189, 102, -1, 0.0f},
    /* 196 */ {"Trancegate Stereo (2)", "TGStereo-2", 0.0f, 0, 5, nullptr, 190, 134, -1, 0.0f},
    /* 197 */ {"Trancegate Stereo (3)", "TGStereo-3", 0.0f, 0, 5, nullptr, 191, 166, -1, 0.0f},
    /* 198 */ {"Five-band EQ Enable", "EQ5Enbl", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 199 */ {"Five-band EQ Enable (2)", "EQ5Enbl-2", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 200 */ {"Five-band EQ Enable (3)", "EQ5Enbl-3", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 201 */ {"Five-band EQ Bass", "EQ5Bass", 0.5f, 1, 25, nullptr, 198, 103, -1, 0.5f},
    /* 202 */ {"Five-band EQ Bass (2)", "EQ5Bass-2", 0.5f, 1, 25, nullptr, 199, 135, -1, 0.5f},
    /* 203 */ {"Five-band EQ Bass (3)", "EQ5Bass-3", 0.5f, 1, 25, nullptr, 200, 167, -1, 0.5f},
    /* 204 */ {"Five-band EQ Low-Mid", "EQ5LoMid", 0.5f, 1, 25, nullptr, 198, 103, -1, 0.5f},
    /* 205 */ {"Five-band EQ Low-Mid (2)", "EQ5LoMid-2", 0.5f, 1, 25, nullptr, 199, 135, -1, 0.5f},
    /* 206 */ {"Five-band EQ Low-Mid (3)", "EQ5LoMid-3", 0.5f, 1, 25, nullptr, 200, 167, -1, 0.5f},
    /* 207 */ {"Five-band EQ Mid", "EQ5Mid", 0.5f, 1, 25, nullptr, 198, 103, -1, 0.5f},
    /* 208 */ {"Five-band EQ Mid (2)", "EQ5Mid-2", 0.5f, 1, 25, nullptr, 199, 135, -1, 0.5f},
    /* 209 */ {"Five-band EQ Mid (3)", "EQ5Mid-3", 0.5f, 1, 25, nullptr, 200, 167, -1, 0.5f},
    /* 210 */ {"Five-band EQ High-Mid", "EQ5HiMid", 0.5f, 1, 25, nullptr, 198, 103, -1, 0.5f},
    /* 211 */ {"Five-band EQ High-Mid (2)", "EQ5HiMid-2", 0.5f, 1, 25, nullptr, 199, 135, -1, 0.5f},
    /* 212 */ {"Five-band EQ High-Mid (3)", "EQ5HiMid-3", 0.5f, 1, 25, nullptr, 200, 167, -1, 0.5f},
    /* 213 */ {"Five-band EQ High", "EQ5High", 0.5f, 1, 25, nullptr, 198, 103, -1, 0.5f},
    /* 214 */ {"Five-band EQ High (2)", "EQ5High-2", 0.5f, 1, 25, nullptr, 199, 135, -1, 0.5f},
    /* 215 */ {"Five-band EQ High (3)", "EQ5High-3", 0.5f, 1, 25, nullptr, 200, 167, -1, 0.5f},
    /* 216 */ {"Bitcrusher Enable", "BCEnbl", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 217 */ {"Bitcrusher Enable (2)", "BCEnbl-2", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 218 */ {"Bitcrusher Enable (3)", "BCEnbl-3", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 219 */ {"Bitcrusher Mix", "BCMix", 0.9f, 1, 0, kHelp219, 216, 104, -1, 0.9f},
    /* 220 */ {"Bitcrusher Mix (2)", "BCMix-2", 0.9f, 1, 0, kHelp219, 217, 136, -1, 0.9f},
    /* 221 */ {"Bitcrusher Mix (3)", "BCMix-3", 0.9f, 1, 0, kHelp219, 218, 168, -1, 0.9f},
    /* 222 */ {"Bitcrusher Bits", "BCBits", 0.33f, 1, 24, kHelp222, 216, 104, -1, 0.33f},
    /* 223 */ {"Bitcrusher Bits (2)", "BCBits-2", 0.33f, 1, 24, kHelp222, 217, 136, -1, 0.33f},
    /* 224 */ {"Bitcrusher Bits (3)", "BCBits-3", 0.33f, 1, 24, kHelp222, 218, 168, -1, 0.33f},
    /* 225 */ {"Bitcrusher Flipper", "BCFlip", 0.0f, 1, 26, kHelp225, 216, 104, -1, 0.0f},
    /* 226 */ {"Bitcrusher Flipper (2)", "BCFlip-2", 0.0f, 1, 26, kHelp225, 217, 136, -1, 0.0f},
    /* 227 */ {"Bitcrusher Flipper (3)", "BCFlip-3", 0.0f, 1, 26, kHelp225, 218, 168, -1, 0.0f},
    /* 228 */ {"Bitcrusher Rate Reducer", "BCRate", 1.0f, 1, 12, kHelp228, 216, 104, -1, 1.0f},
    /* 229 */ {"Bitcrusher Rate Reducer (2)", "BCRate-2", 1.0f, 1, 12, kHelp228, 217, 136, -1, 1.0f},
    /* 230 */ {"Bitcrusher Rate Reducer (3)", "BCRate-3", 1.0f, 1, 12, kHelp228, 218, 168, -1, 1.0f},
    /* 231 */ {"Flanger Enable", "FlgEnbl", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 232 */ {"Flanger Enable (2)", "FlgEnbl-2", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 233 */ {"Flanger Enable (3)", "FlgEnbl-3", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 234 */ {"Flanger Mix", "FlgMix", 0.75f, 1, 0, kHelp219, 231, 105, -1, 0.75f},
    /* 235 */ {"Flanger Mix (2)", "FlgMix-2", 0.75f, 1, 0, kHelp219, 232, 137, -1, 0.75f},
    /* 236 */ {"Flanger Mix (3)", "FlgMix-3", 0.75f, 1, 0, kHelp219, 233, 169, -1, 0.75f},
    /* 237 */ {"Flanger Delay", "FlgDly", 0.3f, 1, 23, kHelp237, 231, 105, -1, 0.3f},
    /* 238 */ {"Flanger Delay (2)", "FlgDly-2", 0.3f, 1, 23, kHelp237, 232, 137, -1, 0.3f},
    /* 239 */ {"Flanger Delay (3)", "FlgDly-3", 0.3f, 1, 23, kHelp237, 233, 169, -1, 0.3f},
    /* 240 */ {"Flanger Depth", "FlgDpth", 0.5f, 1, 23, kHelp240, 231, 105, -1, 0.5f},
    /* 241 */ {"Flanger Depth (2)", "FlgDpth-2", 0.5f, 1, 23, kHelp240, 232, 137, -1, 0.5f},
    /* 242 */ {"Flanger Depth (3)", "FlgDpth-3", 0.5f, 1, 23, kHelp240, 233, 169, -1, 0.5f},
    /* 243 */ {"Flanger Speed", "FlgSpd", 0.338f, 1, 22, kHelp243, 231, 105, -1, 0.338f},
    /* 244 */ {"Flanger Speed (2)", "FlgSpd-2", 0.338f, 1, 22, kHelp243, 232, 137, -1, 0.338f},
    /* 245 */ {"Flanger Speed (3)", "FlgSpd-3", 0.338f, 1, 22, kHelp243, 233, 169, -1, 0.338f},
    /* 246 */ {"Flanger Feedback", "FlgFdbk", 0.1f, 1, 1, kHelp246, 231, 105, -1, 0.1f},
    /* 247 */ {"Flanger Feedback (2)", "FlgFdbk-2", 0.1f, 1, 1, kHelp246, 232, 137, -1, 0.1f},
    /* 248 */ {"Flanger Feedback (3)", "FlgFdbk-3", 0.1f, 1, 1, kHelp246, 233, 169, -1, 0.1f},
    /* 249 */ {"Pattern Delay Enable", "PtDEnbl", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 250 */ {"Pattern Delay Enable (2)", "PtDEnbl-2", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 251 */ {"Pattern Delay Enable (3)", "PtDEnbl-3", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 252 */ {"Pattern Delay Mix", "PtDMix", 0.13f, 1, 0, kHelp219, 249, 106, -1, 0.13f},
    /* 253 */ {"Pattern Delay Mix (2)", "PtDMix-2", 0.13f, 1, 0, kHelp219, 250, 138, -1, 0.13f},
    /* 254 */ {"Pattern Delay Mix (3)", "PtDMix-3", 0.13f, 1, 0, kHelp219, 251, 170, -1, 0.13f},
    /* 255 */ {"Pattern Delay Stereo", "PtDSter", 0.0f, 0, 5, nullptr, 249, 106, -1, 0.0f},
    /* 256 */ {"Pattern Delay Stereo (2)", "PtDSter-2", 0.0f, 0, 5, nullptr, 250, 138, -1, 0.0f},
    /* 257 */ {"Pattern Delay Stereo (3)", "PtDSter-3", 0.0f, 0, 5, nullptr, 251, 170, -1, 0.0f},
    /* 258 */ {"Delay Line Enable", "DLEnbl", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 259 */ {"Delay Line Enable (2)", "DLEnbl-2", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 260 */ {"Delay Line Enable (3)", "DLEnbl-3", 1.0f, 0, 5, nullptr, 0, -1, -1, 1.0f},
    /* 261 */ {"Delay Line Dry", "DLDry", 0.66f, 1, 0, kHelp261, 258, 107, -1, 0.66f},
    /* 262 */ {"Delay Line Dry (2)", "DLDry-2", 0.66f, 1, 0, kHelp261, 259, 139, -1, 0.66f},
    /* 263 */ {"Delay Line Dry (3)", "DLDry-3", 0.66f, 1, 0, kHelp261, 260, 171, -1, 0.66f},
    /* 264 */ {"Delay Line Time", "DLTime", 0.25f, 1, 0, kHelp264, 258, 107, -1, 0.25f},
    /* 265 */ {"Delay Line Time (2)", "DLTime-2", 0.25f, 1, 0, kHelp264, 259, 139, -1, 0.25f},
    /* 266 */ {"Delay Line Time (3)", "DLTime-3", 0.25f, 1, 0, kHelp264, 260, 171, -1, 0.25f},
    /* 267 */ {"Delay Line Wet", "DLWet", 0.33f, 1, 0, kHelp267, 258, 107, -1, 0.33f},
    /* 268 */ {"Delay Line Wet (2)", "DLWet-2", 0.33f, 1, 0, kHelp267, 259, 139, -1, 0.33f},
    /* 269 */ {"Delay Line Wet (3)", "DLWet-3", 0.33f, 1, 0, kHelp267, 260, 171, -1, 0.33f},
    /* 270 */ {"Delay Line Pan", "DLPan", 0.5f, 1, 1, kHelp270, 258, 107, -1, 0.5f},
    /* 271 */ {"Delay Line Pan (2)", "DLPan-2", 0.5f, 1, 1, kHelp270, 259, 139, -1, 0.5f},
    /* 272 */ {"Delay Line Pan (3)", "DLPan-3", 0.5f, 1, 1, kHelp270, 260, 171, -1, 0.5f},
    /* 273 */ {"Delay Line Feedback", "DLFeed", 0.0f, 1, 0, kHelp273, 258, 107, -1, 0.0f},
    /* 274 */ {"Delay Line Feedback (2)", "DLFeed-2", 0.0f, 1, 0, kHelp273, 259, 139, -1, 0.0f},
    /* 275 */ {"Delay Line Feedback (3)", "DLFeed-3", 0.0f, 1, 0, kHelp273, 260, 171, -1, 0.0f},
};

// --- Step counts ------------------------------------------------------------

extern const std::array<uint32_t, kParameterCount> ParameterStepCounts = []() constexpr {
    // The braces set every entry to zero, so a parameter not named below has no step count. A row
    // added to the table therefore stays stepless until it gets an assignment here. The array is
    // indexed by parameter number, exactly like the table, and the function is called on the spot
    // to give the constant its value.
    std::array<uint32_t, kParameterCount> counts{};
    // The three coarse pitch parameters, one per generator and the master one, share value type 10
    // in the table and so take the same count. If one of them changes its range, its entry here
    // has to follow.
    counts[kParameterGenerator1CoarsePitch] = kParameterCoarsePitchSteps;
    counts[kParameterGenerator2CoarsePitch] = kParameterCoarsePitchSteps;
    counts[kParameterMasterCoarsePitch] = kParameterCoarsePitchSteps;
    // The up and down ranges have identical rows apart from their names, with value type 9 and a
    // default of 1/24, so both directions use one count.
    counts[kParameterPitchBendUpRange] = kParameterBendRangeSteps;
    counts[kParameterPitchBendDownRange] = kParameterBendRangeSteps;
    // The flipper picks one of 16 bits: its widgets step through them too.
    counts[kParameterBitcrusherFlipper] = kParameterFlipperSteps;
    // Each effect exists in three instances with parameter numbers of their own, so the second and
    // third flippers need separate entries. Leaving one out would make that instance's widget
    // stepless while the others step.
    counts[kParameterBitcrusherFlipper2] = kParameterFlipperSteps;
    counts[kParameterBitcrusherFlipper3] = kParameterFlipperSteps;
    // The finished array is returned by value and becomes the constant, which nothing can alter
    // afterwards.
    return counts;
}
();

// --- Lookups ----------------------------------------------------------------

const ParameterDescriptor* ParameterDescriptorGet(int parameter) {
    // The string literal is never null, so it does not affect the test; it only puts a readable
    // message in the failure output. The check disappears when NDEBUG is defined, so a number from
    // 0 to 275 is a precondition that callers must meet. Numbers from outside the program should
    // be tested before they get here.
    assert(parameter >= 0 && parameter < kParameterCount && "parameter number out of range");
    // Points straight into the constant table, so the pointer stays valid for the whole run and
    // must not be freed. Asking twice for the same number gives the same address.
    return &ParameterTable[parameter];
}

// Searches the table from row 0 and returns the index of the first exact match, which is the
// parameter number itself. "Filter Cutoff" gives 1, while its short name "FltCut" gives -1,
// because only the long names are compared. Callers must test for -1 before using the result as an
// index.
int ParameterFindByLongName(const char* longName) {
    // strcmp needs two valid strings, so a null name is treated like an unknown one.
    if (!longName) {
        return -1;
    }
    // A plain scan: a name near the end, or one that is not there, costs up to 276 comparisons.
    // Code that needs the same parameter often should keep the number instead of looking it up
    // again.
    for (int i = 0; i < kParameterCount; i++) {
        // The whole string has to agree, including case, spaces and the instance suffix. "LFO 1
        // Rate" therefore does not stop at "LFO 1 Rate Tempo Sync", and "Flanger Mix" gives 234
        // while "Flanger Mix (2)" gives 235.
        if (std::strcmp(ParameterTable[i].longName, longName) == 0) {
            return i;
        }
    }
    // Zero could not serve as the failure value, since it is the number of Master Volume.
    return -1;
}

// Chooses between a row's normal value type and its alternate by looking at the current value of a
// partner parameter. For LFO 1 Rate, row 102, the partner is 105: with values[105] at 1.0 the
// result is kValueTypeSyncRate, and with 0.0 it is the row's own type 21. The values array is
// indexed by parameter number and must reach at least to the partner's entry. The number passed in
// has to be valid, as for ParameterDescriptorGet.
int ParameterValueTypeShown(int parameter, const float* values) {
    const ParameterDescriptor* row = ParameterDescriptorGet(parameter);
    // An alternate of -1 marks a row with a single type, which is the case for all rows but the
    // three LFO rates. Passing null for the values is allowed and simply gives the normal type.
    if (row->alternate >= 0 && values) {
        // The alternate packs two numbers: the partner's parameter number in the low 16 bits and
        // the other value type above them. Row 103 holds (kValueTypeSyncRate << 16) | 106, so the
        // mask leaves 106.
        int partner = row->alternate & 0xFFFF;
        // The bound is tested before the read, so a wrong partner number in the table cannot index
        // past the parameters. The comparison is strict: a switch at exactly 0.5 counts as off,
        // and so does NaN, for which every such comparison is false.
        if (partner < kParameterCount && values[partner] > 0.5f) {
            // The shift drops the partner number and leaves the value type. The alternate is known
            // to be non-negative at this point, so no sign bits come down with it.
            return row->alternate >> 16;
        }
    }
    return row->valueType;
}

// Answers from the row's normal value type alone and never looks at the alternate, so for an LFO
// rate the result is the same whether tempo sync is on or off. ParameterValueSanitise goes by the
// same type, so both agree on which values are item numbers.
bool ParameterIsDiscrete(int parameter) {
    // The flag is stored as a number in the type table; comparing it with zero turns any non-zero
    // entry into true. The lookup goes through ParameterDescriptorGet, so its range precondition
    // applies here as well.
    return ValueTypeTable[ParameterDescriptorGet(parameter)->valueType].discrete != 0;
}

// Makes a raw value fit to store for its parameter. Continuous parameters are limited to 0 to 1,
// and discrete ones are rounded down to a whole item number. For Master Volume, if its type is
// continuous, 1.2 becomes 1.0 and -0.1 becomes 0.0, whereas a discrete 2.7 becomes 2.0. Unlike the
// lookups above, it accepts any parameter number and any float, including NaN.
float ParameterValueSanitise(int parameter, float value) {
    // The range test has to come first, because the number is used as a table index below. NaN and
    // the infinities are caught here too: NaN would pass through both comparisons of the clamp
    // unchanged, and floor would return it as it is.
    if (parameter < 0 || parameter >= kParameterCount || !std::isfinite(value)) {
        // The fallback is zero and not the row's default, so a NaN for Master Volume gives 0.0 and
        // not 0.65. A caller that wants the default must take it from the table itself.
        return 0.0f;
    }
    // Indexes the table directly, since the number has already been checked. The row's normal type
    // is used even where an alternate may be shown, so a rate is treated the same way with or
    // without tempo sync.
    const ValueType& type = ValueTypeTable[ParameterTable[parameter].valueType];
    // The two kinds need different handling because a discrete value is an item number and may lie
    // well above 1: Effect Slot 1 has a default of 5.0, which a clamp to 1 would destroy.
    if (!type.discrete) {
        // Both ends are included, so 0.0 and 1.0 pass unchanged, as does everything between them;
        // no rounding takes place for a continuous parameter, even one that has a step count.
        return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    }
    // Not clamped: a value outside the type's range keeps its own meaning
    // (no destination, no source, a silent filter, an empty slot), which
    // clamping would turn into the last item.
    return std::floor(value);
}
