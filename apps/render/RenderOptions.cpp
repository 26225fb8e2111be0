/*
 * Turns argv into a checked RenderOptions and prints the parameter list. RenderParseOptions pulls
 * arguments one at a time from a cursor, stores or converts each value and stops at the first
 * error; the checks that involve more than one option wait until the arguments run out. A --param
 * value goes through ParseParameter, which finds the parameter by name in ParameterTable and lets
 * its value type decide which numbers are accepted. RenderListParameters walks the same table, so
 * it prints the names that --param looks up.
 */
#include "apps/render/RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/common/AppCommandLine.h"
#include "engine/ParameterTable.h"
#include "engine/ValueTypeTable.h"

namespace {

const char kProgram[] = "tessary-render";

// The limits in this text are typed by hand: 8000-384000, 1-16384, 0-60, 30 s and -90 dBFS repeat
// the constants in RenderOptions.h, and some appear again in the messages of RenderParseOptions.
// Changing a constant means changing these texts too.
const char kUsage[] =
    "usage: tessary-render --midi IN.mid --out OUT.wav [OPTIONS]\n"
    "       tessary-render --list-patches | --list-params\n"
    "\n"
    "Plays a standard MIDI file through the instrument, as a host would, and writes\n"
    "a 32-bit float stereo WAV file. Identical runs give identical files.\n"
    "\n"
    "  --midi FILE         the MIDI file to play (format 0 or 1)\n"
    "  --out FILE          the WAV file to write; it appears only once complete\n"
    "  --factory NAME      play a factory patch, e.g. \"BA Reese\" (--list-patches)\n"
    "  --patch FILE        play a .synthpatch file\n"
    "  --channel N         play only the notes and controllers of MIDI channel N\n"
    "                      (1-16); may be given again for further channels\n"
    "  --track N           play only track N of the file (1 is the first); may be\n"
    "                      given again. The instrument is one sound: it plays every\n"
    "                      channel alike and ignores program changes, so these pick\n"
    "                      the part it should play, as a host gives it one track\n"
    "  --param \"NAME=VALUE\"\n"
    "                      set a parameter by its long name before the first note,\n"
    "                      after the patch (--list-params): 0 to 1 for a continuous\n"
    "                      parameter, a whole number for a switch or selector;\n"
    "                      may be given again for further parameters\n"
    "  --tail auto|SECONDS what follows the last MIDI event: auto (the default)\n"
    "                      renders until the sound stays below -90 dBFS, for at\n"
    "                      most 30 s; a number renders that many seconds (0-60)\n"
    "  --rate HZ           sample rate, 8000-384000 (default 48000)\n"
    "  --block FRAMES      frames per render call, 1-16384 (default 512)\n"
    "  -q, --quiet         no progress line and no summary (warnings still show)\n"
    "  --list-patches      list the factory patches\n"
    "  --list-params       list the parameters: number, name, range, default, unit\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "\n"
    "Factory patch names start with their category: BA basses, FX effects, LD leads,\n"
    "PD pads, PL plucks, SQ sequences.\n"
    "\n"
    "Exit status: 0 success, 1 the render failed, 2 usage error.\n";

// The values double as row numbers of kOptions, so a new option goes at the same position in both,
// ahead of kOptionCount, which sizes the table.
enum RenderOption {
    kOptionHelp,
    kOptionVersion,
    kOptionMidi,
    kOptionOut,
    kOptionFactory,
    kOptionPatch,
    kOptionParam,
    kOptionTail,
    kOptionRate,
    kOptionBlock,
    kOptionQuiet,
    kOptionListPatches,
    kOptionListParams,
    kOptionChannel,
    kOptionTrack,
    kOptionCount
};

// A row holds the long name, the short letter or 0, and whether a value follows.
// RenderParseOptions compares the row number with RenderOption, so two swapped rows would make one
// option act as the other.
const AppOption kOptions[kOptionCount] = {
    {"--help", 'h', false},      {"--version", 0, false}, {"--midi", 0, true},     {"--out", 0, true},
    {"--factory", 0, true},      {"--patch", 0, true},    {"--param", 0, true},    {"--tail", 0, true},
    {"--rate", 0, true},         {"--block", 0, true},    {"--quiet", 'q', false}, {"--list-patches", 0, false},
    {"--list-params", 0, false}, {"--channel", 0, true},  {"--track", 0, true},
};

// Accepts a decimal number within minimum and maximum, both included. On failure *value stays
// untouched, so a default already stored there survives.
bool ParseUnsigned(const char* text, uint32_t minimum, uint32_t maximum, uint32_t* value) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    unsigned long parsed = std::strtoul(text, &end, 10);
    // "end == text" catches text without digits and "*end" catches leftovers: "48000Hz" stops at
    // the H. The minus sign needs its own test because strtoul accepts it and wraps the result
    // round to a large unsigned number.
    if (errno || end == text || *end || text[0] == '-' || parsed < minimum || parsed > maximum) return false;
    *value = (uint32_t)parsed;
    return true;
}

// The parameter a person means by `typed`: its long name, case and spacing aside.
int ParameterFind(const std::string& typed) {
    // The exact name goes first, so a name that also loosely matches an earlier table entry still
    // finds its own parameter.
    int exact = ParameterFindByLongName(typed.c_str());
    if (exact >= 0) return exact;
    // Among loose matches the first in table order wins; -1 means that neither search found one.
    for (int i = 0; i < kParameterCount; i++)
        if (AppNamesMatch(typed, ParameterTable[i].longName)) return i;
    return -1;
}

// What a discrete value outside its type's items does in the instrument, or
// null when the value is one of its items.
const char* DiscreteValueMeaning(int valueType, uint32_t value) {
    // The texts returned here end the warning that ParseParameter builds, so they are phrases
    // without a full stop.
    const ValueType* type = ValueTypeGet(valueType);
    // Effect slot values have gaps that a minimum and maximum cannot express, so they are settled
    // before the plain range test. 38 gives 37 % 32 = 5, the last kind of the second instance; 39
    // gives 6 and counts as an empty slot.
    if (valueType == kValueTypeEffectSlot) {
        // 0 empty; else kind (v - 1) mod 32 (six kinds) of instance (v - 1) / 32 (three).
        bool effect = value == 0 || (value - 1 <= 95 && (value - 1) % 32 <= 5);
        return effect ? nullptr : "an empty effect slot";
    }
    if (value >= type->minimum && value <= type->maximum) return nullptr;
    switch (valueType) {
        case kValueTypeMasterMono:
        case kValueTypeSwitch:
        case kValueTypeGeneratorSwitch:
        case kValueTypeBypassSwitch:
        case kValueTypeLegatoSwitch: return "it acts as on";
        case kValueTypePolyphony: return "32 voices";
        case kValueTypeFilterMode: return "the filter is silent";
        case kValueTypePitchQuantize: return "no pitch snap";
        case kValueTypeDestination: return "no destination";
        case kValueTypeSource: return "no source";
        default: return "a value the instrument does not define";
    }
}

// --param "NAME=VALUE": names hold spaces and parentheses but no '='.
bool ParseParameter(const char* text, RenderParameterSetting* setting, std::string* message) {
    const char* equals = std::strrchr(text, '=');
    if (!equals) {
        *message = std::string("--param takes \"NAME=VALUE\", not \"") + text + "\"";
        return false;
    }
    // The name is what stands before the last '=', with its spaces kept; ParameterFind deals with
    // spacing.
    std::string typed(text, (size_t)(equals - text));
    int id = ParameterFind(typed);
    if (id < 0) {
        // The list of names is built just on this failing path, as candidates for the suggestion
        // in the message.
        std::vector<std::string> names;
        for (int i = 0; i < kParameterCount; i++) names.push_back(ParameterTable[i].longName);
        *message = "--param: no parameter is called \"" + typed + "\"" + AppDidYouMean(typed, names) +
                   "; --list-params lists them";
        return false;
    }
    // The index found in ParameterTable is also the id stored in the setting.
    const ParameterDescriptor* parameter = &ParameterTable[id];
    const ValueType* type = ValueTypeGet(parameter->valueType);
    char* end = nullptr;
    double number = std::strtod(equals + 1, &end);
    // An empty value leaves end where it began, and "0.5x" leaves it at the x. "inf" and "nan" are
    // numbers to strtod, so isfinite has to turn them away.
    bool isNumber = end != equals + 1 && !*end && std::isfinite(number);
    std::string where = std::string("--param \"") + text + "\": " + parameter->longName;
    if (!type->discrete) {
        if (!isNumber || number < 0.0 || number > 1.0) {
            *message = where + " takes a value from 0 to 1";
            return false;
        }
    } else {
        // The range test comes before the conversion to uint32_t below, which is undefined for a
        // negative or too large double. Comparing with floor rejects fractions such as 2.5.
        if (!isNumber || number < 0.0 || number > 4095.0 || number != std::floor(number)) {
            char range[96];
            std::snprintf(range, sizeof range, " takes a whole number from 0 to 4095 (its items are %u-%u)",
                          type->minimum, type->maximum);
            *message = where + range;
            return false;
        }
        // A whole number outside the items is accepted and stored; the user just gets a warning
        // that says how it will act.
        const char* meaning = DiscreteValueMeaning(parameter->valueType, (uint32_t)number);
        if (meaning) {
            char range[96];
            // A minimum-maximum pair would hide the gaps between the instances, so the effect slot
            // gets a wording of its own.
            if (parameter->valueType == kValueTypeEffectSlot)
                std::snprintf(range, sizeof range, " names no effect (1-6, +32 or +64 for instances 2 and 3): ");
            else
                std::snprintf(range, sizeof range, " lies outside its items (%u-%u): ", type->minimum, type->maximum);
            AppWarn(kProgram, std::string("\"") + text + "\"" + range + meaning);
        }
    }
    *setting = RenderParameterSetting{(uint32_t)id, (float)number};
    return true;
}

} // namespace

// Does not reset options first: whatever the command line leaves out keeps its value, so the
// caller passes a fresh RenderOptions. When an option with a single value is repeated the last one
// wins, while --channel, --track and --param add to their lists.
RenderParse RenderParseOptions(int argc, char** argv, RenderOptions* options, std::string* message) {
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, kOptions, kOptionCount);
        if (argument.kind == kAppArgumentEnd) break;
        if (argument.kind == kAppArgumentError) {
            *message = argument.message;
            return kRenderParseUsageError;
        }
        // An argc of 2 means the word stands alone after the program name. This test has to
        // precede the next one, which rejects words in general.
        if (argument.kind == kAppArgumentWord && !std::strcmp(argument.value, "help") && argc == 2) {
            std::fputs(kUsage, stdout);
            return kRenderParseDone;
        }
        if (argument.kind == kAppArgumentWord) {
            *message = std::string("unexpected word \"") + argument.value + "\" (the MIDI file follows --midi)";
            return kRenderParseUsageError;
        }
        // The path and name options keep this pointer without copying the text, so the text must
        // outlive options.
        const char* value = argument.value;
        switch (argument.option) {
            // Help and version return at once: later arguments are not read, and a missing --midi
            // is not reported.
            case kOptionHelp: std::fputs(kUsage, stdout); return kRenderParseDone;
            case kOptionVersion: AppPrintVersion(kProgram); return kRenderParseDone;
            case kOptionMidi: options->midiPath = value; break;
            case kOptionOut: options->outPath = value; break;
            case kOptionFactory: options->factoryName = value; break;
            case kOptionPatch: options->patchPath = value; break;
            case kOptionQuiet: options->quiet = true; break;
            case kOptionListPatches: options->listPatches = true; break;
            case kOptionListParams: options->listParams = true; break;
            case kOptionRate:
                if (!ParseUnsigned(value, kRenderMinimumRate, kRenderMaximumRate, &options->rate)) {
                    *message = "--rate takes a whole number of Hz from 8000 to 384000";
                    return kRenderParseUsageError;
                }
                break;
            case kOptionBlock:
                if (!ParseUnsigned(value, 1, kRenderMaximumBlock, &options->block)) {
                    *message = "--block takes a whole number of frames from 1 to 16384";
                    return kRenderParseUsageError;
                }
                break;
            case kOptionChannel: {
                uint32_t channel = 0;
                if (!ParseUnsigned(value, 1, 16, &channel)) {
                    *message = "--channel takes a MIDI channel from 1 to 16";
                    return kRenderParseUsageError;
                }
                options->channels.push_back(channel);
                break;
            }
            case kOptionTrack: {
                uint32_t track = 0;
                if (!ParseUnsigned(value, 1, kRenderMaximumTrack, &track)) {
                    *message = "--track takes a track number from 1 (the first track of the file)";
                    return kRenderParseUsageError;
                }
                options->tracks.push_back(track);
                break;
            }
            case kOptionTail: {
                // Each --tail decides the mode afresh, so "--tail 5 --tail auto" ends up automatic
                // even though tailSeconds still holds 5.
                options->autoTail = !std::strcmp(value, "auto");
                if (options->autoTail) break;
                char* end = nullptr;
                double seconds = std::strtod(value, &end);
                // The range test is written as a negation so that NaN, which fails both
                // comparisons, is rejected too.
                if (end == value || *end || !(seconds >= 0.0 && seconds <= kRenderMaximumTailSeconds)) {
                    *message = "--tail takes auto or seconds from 0 to 60";
                    return kRenderParseUsageError;
                }
                options->tailSeconds = seconds;
                break;
            }
            case kOptionParam: {
                RenderParameterSetting setting;
                // The message is already filled in by ParseParameter when it returns false.
                if (!ParseParameter(value, &setting, message)) return kRenderParseUsageError;
                options->parameters.push_back(setting);
                break;
            }
        }
    }
    // A list needs no input or output file, so this return comes before the checks for them.
    // Waiting until the arguments have run out lets --list-params stand anywhere on the line.
    if (options->listParams || options->listPatches) return kRenderParseRun;
    if (!options->midiPath || !options->outPath) {
        *message = !options->midiPath && !options->outPath ? "--midi IN.mid and --out OUT.wav are needed"
                   : !options->midiPath                    ? "--midi IN.mid is needed"
                                                           : "--out OUT.wav is needed";
        return kRenderParseUsageError;
    }
    // Both would set the starting sound, and neither takes precedence, so giving the two together
    // is an error.
    if (options->factoryName && options->patchPath) {
        *message = "--factory and --patch choose the same thing: give one of them";
        return kRenderParseUsageError;
    }
    return kRenderParseRun;
}

// --- --list-params ---

static std::string RenderParameterUnit(int valueType) {
    // Fixed texts come first, then the type's item names, then its suffix; a type with none of
    // these gets an empty column.
    const ValueType* type = ValueTypeGet(valueType);
    switch (valueType) {
        case kValueTypeMasterMono:
        case kValueTypeSwitch:
        case kValueTypeGeneratorSwitch:
        case kValueTypeBypassSwitch:
        case kValueTypeLegatoSwitch: return "0 off, 1 on";
        // A value of 9 stands for 8 voices, while 0, 1 and 2 stand for 32.
        case kValueTypePolyphony: return "value - 1 voices (0-2: 32)";
        case kValueTypeDestination: return "0 none, else the destination's number + 1";
        case kValueTypeEffectSlot:
            return "0 empty, 1 Trancegate, 2 Five-Band EQ, 3 Bitcrusher, 4 Flanger, 5 Pattern Delay, 6 Delay Line; "
                   "+32 for the second instance, +64 for the third";
        case kValueTypeSyncRate: return "tempo-sync steps";
    }
    if (type->itemNames) {
        // Items are numbered from 1 because that is the value to type for them. For a source the
        // list opens with "0 none", which is not among the item names, and the first item then
        // gets a comma before it.
        std::string items = valueType == kValueTypeSource ? "0 none" : "";
        for (uint32_t i = 0; i < type->itemCount; i++)
            items += (items.empty() ? "" : ", ") + std::to_string(i + 1) + " " + type->itemNames[i];
        return items;
    }
    return type->suffix && type->suffix[0] ? std::string("shown in ") + type->suffix : "";
}

// Goes through the table twice: once to find the longest name, then to print rows aligned to it.
void RenderListParameters() {
    // Starts at the length of the heading "name", so the column cannot become narrower than its
    // title.
    int width = 4;
    for (int i = 0; i < kParameterCount; i++) width = std::max(width, (int)std::strlen(ParameterTable[i].longName));
    std::printf("%3s  %-*s  %-6s  %-7s  %s\n", "#", width, "name", "range", "default", "unit");
    for (int i = 0; i < kParameterCount; i++) {
        const ParameterDescriptor* parameter = &ParameterTable[i];
        const ValueType* type = ValueTypeGet(parameter->valueType);
        char range[32];
        // A continuous parameter is shown as 0-1, the range ParseParameter enforces. For a
        // discrete one this is the range of its items, although --param takes numbers beyond it
        // with a warning.
        if (type->discrete)
            std::snprintf(range, sizeof range, "%u-%u", type->minimum, type->maximum);
        else
            std::snprintf(range, sizeof range, "0-1");
        // The first column is the index in ParameterTable, the same number a
        // RenderParameterSetting carries as its id.
        std::printf("%3d  %-*s  %-6s  %-7g  %s\n", i, width, parameter->longName, range, parameter->hostDefault,
                    RenderParameterUnit(parameter->valueType).c_str());
    }
}
