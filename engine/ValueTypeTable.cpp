// The 29 value types as data. Display, entry and randomise functions are
// installed by the editor and library (ValueTypeSetFunctions); a null
// function means the generic rule of its reader.
#include "engine/ValueTypeTable.h"

#include <cassert>

// Works on true arrays only; given a pointer it would divide the pointer's size instead.
#define COUNT_OF(a) static_cast<uint32_t>(sizeof(a) / sizeof((a)[0]))

// The narrow and wide lists share one item count in WithItems, so they must keep the same length
// and order. The four names match the row's range of 1 to 4.
static const char* const kFilterModeNames[] = {"Low Pass", "High Pass", "Band Pass", "Band Stop"};
static const char32_t* const kFilterModeNamesWide[] = {U"Low Pass", U"High Pass", U"Band Pass", U"Band Stop"};

// Three names for the values 1 to 3. The menu text further down repeats them, so a renamed item
// has to change there too.
static const char* const kPitchQuantizeNames[] = {"No Snap", "Semitones", "Octaves"};
static const char32_t* const kPitchQuantizeNamesWide[] = {U"No Snap", U"Semitones", U"Octaves"};

// Modulation sources, item v naming source v - 1.
static const char* const kSourceNames[] = {
    "LFO 1",          "LFO 2",          "LFO 3",    "Amp Envelope", "Envelope 1",    "Envelope 2",
    "Envelope 3",     "Key Track",      "Velocity", "Mod Wheel",    "MIDI Pressure", "Per Note Rnd 1",
    "Per Note Rnd 2", "Per Note Rnd 3", "Math 1",   "Math 2",       "LFO 1 (bi)",    "LFO 2 (bi)",
    "LFO 3 (bi)",     "Noise 1",        "Noise 2",  "Noise 3",      "Note Is Held",  "Note Held Count"};
// Same order as the narrow list. The asserts below compare the lengths but not the order.
static const char32_t* const kSourceNamesWide[] = {
    U"LFO 1",          U"LFO 2",          U"LFO 3",    U"Amp Envelope", U"Envelope 1",    U"Envelope 2",
    U"Envelope 3",     U"Key Track",      U"Velocity", U"Mod Wheel",    U"MIDI Pressure", U"Per Note Rnd 1",
    U"Per Note Rnd 2", U"Per Note Rnd 3", U"Math 1",   U"Math 2",       U"LFO 1 (bi)",    U"LFO 2 (bi)",
    U"LFO 3 (bi)",     U"Noise 1",        U"Noise 2",  U"Noise 3",      U"Note Is Held",  U"Note Held Count"};
// The Source row passes kValueTypeSourceCount as its item count, so a shorter list would be read
// past its end. The row's maximum of 24 is a separate number that must grow along with the lists.
static_assert(COUNT_OF(kSourceNames) == kValueTypeSourceCount);
static_assert(COUNT_OF(kSourceNamesWide) == kValueTypeSourceCount);

// Ordered from longest to shortest, with D as 1.5 times and T as two thirds of the note: 8/1 is 8
// whole notes, 4/1D is 6, 8/1T is 5.33 and 4/1 is 4. The fixed size rejects a surplus name at
// compile time, but a missing one would leave a null at the end.
const char* const ValueTypeSyncRateNames[kValueTypeSyncRateCount] = {
    "8/1",  "4/1D", "8/1T", "4/1",  "2/1D", "4/1T",  "2/1",  "1/1D", "2/1T",  "1/1",   "1/2D", "1/1T",  "1/2",  "1/4D",
    "1/2T", "1/4",  "1/8D", "1/4T", "1/8",  "1/16D", "1/8T", "1/16", "1/32D", "1/16T", "1/32", "1/64D", "1/32T"};

// Positions in the 0-1 range. Across the -36 to 36 semitones of the entry prompt a sixth is 12
// semitones, so the stops are octaves: 2/6 is -12, 3/6 is 0.
static const float kCoarsePitchSnaps[] = {0.0f, 1.0f / 6, 2.0f / 6, 3.0f / 6, 4.0f / 6, 5.0f / 6, 1.0f};
// Eighths first, then the sixths and twelfths they lack, so the list is not in ascending order and
// a search must not rely on one. Across -100 to 100 percent, 0.625 is 25 and 2/3 is about 33.3.
static const float kAmountSnaps[] = {0.0f, 0.125f,   0.25f,    0.375f,   0.5f,     0.625f,    0.75f,    0.875f,
                                     1.0f, 1.0f / 6, 1.0f / 3, 2.0f / 3, 5.0f / 6, 7.0f / 12, 5.0f / 12};

// A bar separates the items, and a star separates an item's name from its description.
static const char32_t kPitchQuantizeItemsText[] =
    U"No Snap*No pitch snap|Semitones*Snap pitch to semitones after modulation|Octaves*Snap pitch to octaves after "
    U"modulation";

constexpr float kDragFactor = -0.5f;
constexpr float kDragFactorCoarsePitch = -0.3f;

// Builders for the rows: the common fields first, the rest by name below.
static constexpr ValueType Continuous(const char* suffix) {
    // Value initialisation zeroes what is not set below: no functions, items, snaps or steps, and
    // not discrete.
    ValueType t{};
    t.suffix = suffix;
    // The texts start as empty strings and not null, so a row that leaves them out still holds
    // valid pointers.
    t.outsideText = "";
    t.outsideTextWide = U"";
    t.entryMenuLabel = U"";
    t.entryPrompt = "";
    t.hint = U"";
    t.dragFactor = kDragFactor;
    return t;
}

// Starts from Continuous, so both kinds share the same text and drag defaults. Only this builder
// sets a range; continuous rows keep minimum and maximum at 0.
static constexpr ValueType Discrete(uint32_t minimum, uint32_t maximum, bool readOnly) {
    ValueType t = Continuous("");
    t.discrete = 1;
    t.hostReadOnly = readOnly ? 1 : 0;
    t.minimum = minimum;
    t.maximum = maximum;
    return t;
}

// Takes the row by value and returns the changed copy, which is what lets the builders nest inside
// the table.
static constexpr ValueType WithEntry(ValueType t, const char32_t* label, const char* prompt) {
    t.entryMenuLabel = label;
    t.entryPrompt = prompt;
    return t;
}

// Stores the pointers and not the names, so the lists must live as long as the table. The outside
// text is for a value that has no item, such as 0 in the Source row, whose 24 names belong to
// 1-24.
static constexpr ValueType WithItems(ValueType t, const char* const* names, const char32_t* const* wide, uint32_t count,
                                     const char* outside, const char32_t* outsideWide) {
    t.itemNames = names;
    t.itemNamesWide = wide;
    t.itemCount = count;
    t.outsideText = outside;
    t.outsideTextWide = outsideWide;
    return t;
}

// The snap list is kept by pointer as well, and its count must come from the same array.
static constexpr ValueType WithSnaps(ValueType t, const char32_t* hint, const float* snaps, int32_t count) {
    t.hint = hint;
    t.snapValues = snaps;
    t.snapCount = count;
    return t;
}

// A function of its own because no builder sets the drag factor, which has to replace the default
// from Continuous.
static ValueType MakeCoarsePitch() {
    ValueType t = WithEntry(Continuous("semitones"), U"Enter in semitones...", "Enter value in semitones (-36 to 36):");
    t = WithSnaps(t, U"(hold shift for octaves)", kCoarsePitchSnaps, COUNT_OF(kCoarsePitchSnaps));
    t.dragFactor = kDragFactorCoarsePitch;
    return t;
}

// Adds the menu text with descriptions, which WithItems does not cover.
static ValueType MakePitchQuantize() {
    ValueType t = WithItems(Discrete(1, 3, false), kPitchQuantizeNames, kPitchQuantizeNamesWide,
                            COUNT_OF(kPitchQuantizeNames), "", U"");
    t.itemsText = kPitchQuantizeItemsText;
    return t;
}

static ValueType MakeSyncRate() {
    ValueType t = Continuous("");
    // The type stays continuous but is divided into 27 steps, one for each rate name; the shared
    // constant ties the two together.
    t.stepCount = kValueTypeSyncRateCount;
    return t;
}

// A row's position is its type index, so inserting or moving a row renumbers the ones after it.
// The table is writable because ValueTypeSetFunctions fills in the functions later. Some rows come
// from ordinary functions, so it may be filled during static initialisation: installing functions
// from another file's static initialiser could come too early and be overwritten.
ValueType ValueTypeTable[kValueTypeCount] = {
    /*  0 Percent */ WithEntry(Continuous("%"), U"Enter in percent...", "Enter value in percent (0 to 100):"),
    /*  1 Bipolar percent */
    WithEntry(Continuous("%"), U"Enter in percent...", "Enter value in percent (-100 to 100):"),
    /*  2 Volume */ Continuous("%"),
    /*  3 Master mono */ Discrete(0, 1, true),
    /*  4 Polyphony */ Discrete(0, 32, true),
    /*  5 Switch */ Discrete(0, 1, false),
    /*  6 Generator switch */ Discrete(0, 1, false),
    /*  7 Bypass switch */ Discrete(0, 1, false),
    /*  8 Legato switch */ Discrete(0, 1, true),
    /*  9 Bend range */ Continuous("semitones"),
    /* 10 Coarse pitch */ MakeCoarsePitch(),
    /* 11 Amount */
    WithSnaps(WithEntry(Continuous("%"), U"Enter in percent...", "Enter value in percent (-100 to 100):"),
              U"(hold shift to snap)", kAmountSnaps, COUNT_OF(kAmountSnaps)),
    /* 12 Frequency */ WithEntry(Continuous("Hz"), U"Enter in Hz...", "Enter value in Hz (40 to 21500):"),
    /* 13 Filter mode */
    WithItems(Discrete(1, 4, false), kFilterModeNames, kFilterModeNamesWide, COUNT_OF(kFilterModeNames), "", U""),
    /* 14 Portamento time */ WithEntry(Continuous("s"), U"Enter in seconds...", "Enter value in seconds (0 to 5):"),
    /* 15 Fine pitch */ WithEntry(Continuous("cents"), U"Enter in cents...", "Enter value in cents (-50 to 50):"),
    /* 16 Pitch quantize */ MakePitchQuantize(),
    /* 17 Gain */ WithEntry(Continuous("dB"), U"Enter in dB...", "Enter value in dB (-60 to 0):"),
    /* 18 Envelope time */ WithEntry(Continuous("s"), U"Enter in seconds...", "Enter time in seconds:"),
    /* 19 Destination */ WithItems(Discrete(0, 276, false), nullptr, nullptr, 0, "unassigned", U"unassigned"),
    /* 20 Source */
    WithItems(Discrete(0, 24, false), kSourceNames, kSourceNamesWide, kValueTypeSourceCount, "(source)", U"(source)"),
    /* 21 LFO rate */ WithEntry(Continuous("Hz"), U"Enter in Hz...", "Enter value in Hz (0 to 100):"),
    /* 22 Flanger speed */ Continuous("Hz"),
    /* 23 Flanger delay */ Continuous("ms"),
    /* 24 Bits */ Continuous("bits"),
    /* 25 EQ gain */ Continuous("dB"),
    /* 26 Flipper bit */ Continuous(""),
    /* 27 Effect slot */ Discrete(0, 4095, true),
    /* 28 Sync rate */ MakeSyncRate(),
};

const ValueType* ValueTypeGet(int index) {
    // The index must lie in 0-28; the assert checks it only in builds without NDEBUG. The pointer
    // leads into the live table, so functions installed later show through it.
    assert(index >= 0 && index < kValueTypeCount && "value type out of range");
    return &ValueTypeTable[index];
}

// Merges instead of replacing: a null entry keeps what is already installed. One caller can set
// only the randomiser and another only the display, in either order, but a function once installed
// cannot be cleared this way.
void ValueTypeSetFunctions(int index, const ValueTypeFunctions* functions) {
    ValueType* type = &ValueTypeTable[index];
    assert(index >= 0 && index < kValueTypeCount && "value type out of range");
    if (functions->format) {
        type->format = functions->format;
    }
    if (functions->randomise) {
        type->randomise = functions->randomise;
    }
    if (functions->entryFormat) {
        type->entryFormat = functions->entryFormat;
    }
    if (functions->entryParse) {
        type->entryParse = functions->entryParse;
    }
    if (functions->addMenuItems) {
        type->addMenuItems = functions->addMenuItems;
    }
}
