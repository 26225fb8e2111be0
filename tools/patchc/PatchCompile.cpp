// tessary-patchc: turns factory patch recipes (readable text) into
// .synthpatch files through the instrument's own patch writer, and lists
// what it made for the resource-pack builder.
//
//   tessary-patchc --out FOLDER --manifest OUT.txt RECIPE...
//
// Each recipe becomes FOLDER/<category>/<name>.synthpatch; the manifest gets
// one line "factory <TAB> patches/<category>/<name>.synthpatch <TAB> FILE"
// per patch. Recipes whose file name begins with '_' are bases for others
// to inherit and make no patch.
//
// Recipe lines ('#' starts a comment, blank lines are skipped):
//   inherit = FILE                 apply another recipe first (path relative to this one)
//   category = Factory Leads       folder of the patch
//   name = LD Glass                patch name (printable ASCII, no '/')
//   author = ...                   author text (at most 39 characters)
//   notes = ...                    further text kept with the patch
//   <parameter long name> = VALUE  a parameter, see below
//   curve N = x y c, x y c, ...    points of curve N (0-31): x, y, curvature
//   loop N = P                     loop start point of curve N
//   pattern N = x.x.xx.x x.x.xx.x  trancegate pattern N (1-6), step 1 first, x on
//   tap I K = LEFT RIGHT           pattern delay I (1-3): tap K (1-15) gains, K 0 the direct signal
//   taps I = none                  every gain of pattern delay I to 0
//
// Values: a plain number is stored as it stands. With a unit: "Hz"
// (cutoff, bitcrusher rate, LFO and S&H rates), "s" or "ms" (envelope
// times), "st" (coarse pitch, semitones from the middle), "ct" (fine pitch,
// cents), "dB" (EQ gains), "%" (assignment amounts take -100 % to +100 %,
// everything else 0-100 %). Names: the item names of a parameter's value
// type ("Low Pass", "Velocity"), a parameter long name for a destination,
// an effect such as "Delay Line (2)" for an effect slot, a tempo-sync
// length such as "1/8D" for a synced LFO rate, "on" and "off".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "library/Patch.h"

namespace {

// The recipe given on the command line is depth 0, so a chain of eight inherits still loads. A
// file that inherits itself, directly or through others, ends in an error instead of endless
// recursion.
constexpr int kRecipeInheritDepthLimit = 8;
constexpr uint64_t kRecipeSizeLimit = 1 << 20;
constexpr float kFrequencyLow = 40.0f, kFrequencyRange = 537.5f; // 40 x 537.5^v Hz
constexpr float kRateScale = 100.0f;                             // 100 x v^4 Hz
constexpr float kTimeScale = 32.0f;                              // 32 x v^5 s
constexpr float kSemitonesPerCoarseRange = 72.0f;
constexpr float kCentsPerFineRange = 100.0f;
constexpr float kEQDecibelRange = 40.0f;

// The position in this list goes into the stored slot value (see ParseValue), so reordering the
// names would make existing recipes select other effects.
const char* const kEffectNames[] = {"Trancegate", "Five-band EQ",  "Bitcrusher",
                                    "Flanger",    "Pattern Delay", "Delay Line"};

// Everything one recipe and its inherited files have set so far. The maps hold just the entries
// that were named, and a later line for the same key replaces the earlier one. CompileRecipe lays
// the result over a fresh instance's defaults.
struct Recipe {
    std::string category, name, author, notes;
    std::map<int, float> values;
    std::map<int, std::vector<ShapePoint>> curves;
    std::map<int, int> loops;
    // Keyed from 0, while recipes count patterns from 1. Bit 0 is step 1.
    std::map<int, uint16_t> patterns;
    std::map<int, float> taps; // instance x 32 + index
    std::set<int> clearedTaps; // instances whose gains start from 0
};

// Text of blanks alone gives an empty string. Stripping '\r' lets recipes with CRLF line ends
// parse the same way.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The number must take up the whole text: "0.5x", an empty string, "inf" and "nan" are all
// refused, and *value is then left alone.
bool ParseFloat(const std::string& text, float* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *value = (float)v;
    return true;
}

// Parses as a float and then demands a whole number, so "3.0" passes and "3.5" does not. Both
// bounds are inclusive.
bool ParseInt(const std::string& text, int minimum, int maximum, int* value) {
    float v;
    if (!ParseFloat(text, &v) || v != std::floor(v) || v < (float)minimum || v > (float)maximum) return false;
    *value = (int)v;
    return true;
}

// A number with an optional unit suffix, for parameter p.
bool ParseQuantity(int p, const std::string& text, float* value, std::string* error) {
    int type = ParameterTable[p].valueType;
    // "ms" has to come before "s": the first matching suffix wins, and "20 ms" matched as "s"
    // would leave "20 m", which is no number.
    static const char* const kUnits[] = {"Hz", "ms", "st", "ct", "dB", "%", "s"};
    std::string unit, number = text;
    for (const char* u : kUnits) {
        size_t n = strlen(u);
        // The text must be longer than the unit, so a bare "s" is not cut down to an empty number.
        if (text.size() > n && text.compare(text.size() - n, n, u) == 0) {
            unit = u;
            number = Trim(text.substr(0, text.size() - n));
            break;
        }
    }
    float v;
    // Returning false with *error still empty means "not a quantity". ParseValue relies on this to
    // go on and try names, for example one that merely ends in "s".
    if (!ParseFloat(number, &v)) return false;
    // A number without a unit is already in stored form, so neither the conversions nor the range
    // check below apply to it.
    if (unit.empty()) {
        *value = v;
        return true;
    }
    bool ok = true;
    // Each branch inverts the curve noted at its constant. Cutoff 40 Hz gives 0 and 21500 Hz gives
    // 1; an LFO at 6.25 Hz gives (6.25 / 100)^0.25 = 0.5; an envelope time of 1 s or 1000 ms gives
    // (1 / 32)^0.2 = 0.5. The linear units are centred on 0.5: 12 st gives 0.5 + 12 / 72 = 0.667,
    // and an amount of -100 % gives 0. The frequency must be above zero because of the logarithm.
    if (unit == "Hz" && type == kValueTypeFrequency && v > 0) {
        *value = std::log(v / kFrequencyLow) / std::log(kFrequencyRange);
    } else if (unit == "Hz" && type == kValueTypeLFORate && v >= 0) {
        *value = std::pow(v / kRateScale, 0.25f);
    } else if ((unit == "s" || unit == "ms") && type == kValueTypeEnvelopeTime && v >= 0) {
        *value = std::pow((unit == "ms" ? v / 1000.0f : v) / kTimeScale, 0.2f);
    } else if (unit == "st" && type == kValueTypeCoarsePitch) {
        *value = 0.5f + v / kSemitonesPerCoarseRange;
    } else if (unit == "ct" && type == kValueTypeFinePitch) {
        *value = 0.5f + v / kCentsPerFineRange;
    } else if (unit == "dB" && type == kValueTypeEQGain) {
        *value = 0.5f + v / kEQDecibelRange;
    } else if (unit == "%") {
        *value = type == kValueTypeAmount ? 0.5f + v / 200.0f : v / 100.0f;
    } else {
        ok = false;
    }
    // Converted values of continuous parameters must land in 0 to 1, with a small tolerance so
    // that rounding at the ends is not refused. That bounds coarse pitch to about 36 st either
    // way, fine pitch to 50 ct and EQ gain to 20 dB.
    if (!ok) {
        *error = "the unit " + unit + " does not fit " + ParameterTable[p].longName;
    } else if (!ParameterIsDiscrete(p) && (*value < -0.0001f || *value > 1.0001f)) {
        *error = text + " lies outside the range of " + ParameterTable[p].longName;
        ok = false;
    }
    return ok;
}

// Tries the readings in a fixed order: quantity, on/off, item names, then the names special to the
// value type. *error must be empty on entry, since its content tells a bad quantity from text that
// is no quantity at all.
bool ParseValue(int p, const std::string& text, float* value, std::string* error) {
    int type = ParameterTable[p].valueType;
    if (ParseQuantity(p, text, value, error)) return true;
    // A number whose unit does not fit or whose value is out of range stops here, so its specific
    // message is not replaced by the general one at the end.
    if (!error->empty()) return false;
    if (text == "on" || text == "off") {
        *value = text == "on" ? 1.0f : 0.0f;
        return true;
    }
    const ValueType* vt = ValueTypeGet(type);
    // Item names count from 1: the first name is stored as 1.
    if (vt->itemNames)
        for (uint32_t i = 0; i < vt->itemCount; i++)
            if (text == vt->itemNames[i]) {
                *value = (float)(i + 1);
                return true;
            }
    // A destination is stored as the parameter's index plus one, which leaves 0 for "none". A
    // parameter that cannot be modulated is refused even though its name exists.
    if (type == kValueTypeDestination) {
        int target = ParameterFindByLongName(text.c_str());
        if (target >= 0 && ParameterTable[target].modulatable) {
            *value = (float)(target + 1);
            return true;
        }
        if (text == "none") {
            *value = 0;
            return true;
        }
    }
    if (type == kValueTypeEffectSlot) {
        if (text == "none") {
            *value = 0;
            return true;
        }
        // A slot value is 1 + 32 x (instance - 1) + kind. "Delay Line (2)" has kind 5 and instance
        // 2, so it becomes 1 + 32 + 5 = 38. The first instance is written without a number; "Delay
        // Line (1)" does not match.
        for (int k = 0; k < 6; k++)
            for (int i = 1; i <= 3; i++) {
                std::string name = kEffectNames[k];
                if (i > 1) name += " (" + std::to_string(i) + ")";
                if (text == name) {
                    *value = (float)(1 + 32 * (i - 1) + k);
                    return true;
                }
            }
    }
    // A length such as "1/8D" gets this far because ParseFloat refuses the text after the 1. The
    // added half step aims at the middle of the step, away from the border with its neighbour.
    if (type == kValueTypeLFORate)
        for (int i = 0; i < kValueTypeSyncRateCount; i++)
            if (text == ValueTypeSyncRateNames[i]) {
                *value = ((float)i + 0.5f) / ParameterStepScale(kValueTypeSyncRateCount);
                return true;
            }
    *error = "'" + text + "' is no value of " + ParameterTable[p].longName;
    return false;
}

bool ParseCurve(const std::string& text, std::vector<ShapePoint>* points) {
    points->clear();
    size_t start = 0;
    // The "<=" lets the loop see an empty item after a trailing comma, or an empty text, and both
    // then fail the sscanf below.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        float x, y, c;
        char extra;
        // The last conversion matches only if something follows the third number, so a result of 4
        // means stray text and is refused along with too few numbers.
        if (sscanf(item.c_str(), "%f %f %f %c", &x, &y, &c, &extra) != 3) return false;
        // Written as the negation of what is allowed, so that a NaN, which fails each comparison,
        // is refused too.
        if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1 && c >= -kShapeCurvatureLimit && c <= kShapeCurvatureLimit))
            return false;
        // Two points may share the same x, which allows a vertical jump; going backwards is
        // refused.
        if (!points->empty() && x < points->back().x) return false;
        points->push_back(ShapePoint{x, y, c});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return points->size() >= (size_t)kShapePointCountMinimum && points->size() <= (size_t)kShapePointCountMaximum;
}

// Step 1 goes to bit 0. "x.x.xx.x" sets bits 0, 2, 4, 5 and 7, which is 0xB5, so the same eight
// steps twice give 0xB5B5. Spaces are for grouping and take no step; exactly 16 steps are
// required.
bool ParsePattern(const std::string& text, uint16_t* pattern) {
    int step = 0;
    uint16_t bits = 0;
    for (char ch : text) {
        if (ch == ' ') continue;
        if ((ch != 'x' && ch != '.') || step == 16) return false;
        if (ch == 'x') bits |= (uint16_t)(1u << step);
        step++;
    }
    *pattern = bits;
    return step == 16;
}

// Reads one file line by line into *recipe and calls itself for "inherit" with the same object.
// Lines therefore act in order: what follows an inherit line overrides the inherited setting, and
// what stands before it can be overridden by it. On failure *recipe may be partly filled, and
// *error names the file and, for a faulty line, its number.
bool ReadRecipe(const std::string& path, Recipe* recipe, int depth, std::string* error) {
    if (depth > kRecipeInheritDepthLimit) {
        *error = path + ": inheritance nested too deeply";
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": " + strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < kRecipeSizeLimit) text.append(chunk, got);
    fclose(file);
    std::string folder = path.rfind('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        // The cut is made before the line is split, so no value, notes included, can contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        // The first '=' splits the line, so the value may contain more of them.
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = where + "expected KEY = VALUE";
            return false;
        }
        std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        int n = 0, k = 0;
        char word[16], extra;
        if (key == "inherit") {
            // The path is taken relative to the folder of the file being read, not the working
            // directory, so bases can inherit from further bases.
            if (!ReadRecipe(folder + "/" + value, recipe, depth + 1, error)) return false;
        } else if (key == "category") {
            recipe->category = value;
        } else if (key == "name") {
            recipe->name = value;
        } else if (key == "author") {
            recipe->author = value;
        } else if (key == "notes") {
            recipe->notes = value;
        } else if (sscanf(key.c_str(), "%15s %d %c", word, &n, &extra) == 2 && !strcmp(word, "curve")) {
            std::vector<ShapePoint> points;
            if (n < 0 || n >= kShapeCount || !ParseCurve(value, &points)) {
                *error = where + "a curve is 0-31 with 2 or more points 'x y curvature' in ascending x";
                return false;
            }
            recipe->curves[n] = points;
        } else if (sscanf(key.c_str(), "%15s %d %c", word, &n, &extra) == 2 && !strcmp(word, "loop")) {
            int point;
            // This is only a coarse bound. The curve may be set by a later line, so CompileRecipe
            // compares the loop point with the final number of points.
            if (n < 0 || n >= kShapeCount || !ParseInt(value, 0, kShapePointCountMaximum, &point)) {
                *error = where + "loop N = point index";
                return false;
            }
            recipe->loops[n] = point;
        } else if (sscanf(key.c_str(), "%15s %d %c", word, &n, &extra) == 2 && !strcmp(word, "pattern")) {
            uint16_t bits;
            if (n < 1 || n > kShapeStepPatternCount || !ParsePattern(value, &bits)) {
                *error = where + "pattern 1-6 = 16 steps of 'x' or '.'";
                return false;
            }
            recipe->patterns[n - 1] = bits;
        } else if (sscanf(key.c_str(), "%15s %d %c", word, &n, &extra) == 2 && !strcmp(word, "taps")) {
            if (n < 1 || n > kShapeTapGainInstances || value != "none") {
                *error = where + "taps 1-3 = none";
                return false;
            }
            // Forgets the gains collected so far for this instance, including inherited ones, and
            // notes that the instance's defaults must be zeroed as well. Tap lines that come later
            // still count.
            recipe->clearedTaps.insert(n - 1);
            for (auto it = recipe->taps.begin(); it != recipe->taps.end();)
                it = it->first / kShapeTapGainCount == n - 1 ? recipe->taps.erase(it) : std::next(it);
        } else if (sscanf(key.c_str(), "%15s %d %d %c", word, &n, &k, &extra) == 3 && !strcmp(word, "tap")) {
            float left, right;
            if (n < 1 || n > kShapeTapGainInstances || k < 0 || k > 15 ||
                sscanf(value.c_str(), "%f %f %c", &left, &right, &extra) != 2 || !(left >= 0 && left <= 1) ||
                !(right >= 0 && right <= 1)) {
                *error = where + "tap 1-3 0-15 = LEFT RIGHT with gains 0-1";
                return false;
            }
            // Left and right gains alternate within an instance. With 32 gains each, "tap 2 3"
            // fills entries 32 + 6 = 38 and 39.
            recipe->taps[(n - 1) * kShapeTapGainCount + 2 * k] = left;
            recipe->taps[(n - 1) * kShapeTapGainCount + 2 * k + 1] = right;
        } else {
            // Any other key must be a parameter's long name, so a misspelt keyword is reported as
            // an unknown parameter.
            int p = ParameterFindByLongName(key.c_str());
            if (p < 0) {
                *error = where + "no parameter is called '" + key + "'";
                return false;
            }
            float v;
            std::string why;
            if (!ParseValue(p, value, &v, &why)) {
                *error = where + why;
                return false;
            }
            recipe->values[p] = v;
        }
    }
    return true;
}

bool NameIsPlain(const std::string& name, size_t limit) {
    if (name.empty() || name.size() > limit) return false;
    // The range test also refuses bytes above 126, whether char is signed or not, so UTF-8 text
    // outside ASCII fails.
    for (char c : name)
        if (c < 32 || c > 126 || c == '/' || c == '\\' || c == '"') return false;
    return true;
}

// Builds the patch on a fresh instance and writes it with the patch writer.
bool CompileRecipe(const Recipe& recipe, const std::string& outPath, std::string* error) {
    // Starting from an initialised instance gives defaults to whatever the recipe does not
    // mention.
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) {
        *error = "out of memory";
        return false;
    }
    PluginInitialiseInstance(plugin);
    PatchRecord* patch = &plugin->patch;
    memset(patch->name, 0, sizeof patch->name);
    // The length is not checked here: main has to pass the name and the author text through its
    // limits before calling this function.
    memcpy(patch->name, recipe.name.data(), recipe.name.size());
    for (const auto& [p, v] : recipe.values) patch->values[p] = v;
    PatchRecordSanitise(patch);
    // Copied after PatchRecordSanitise so that the synth state holds the same values as the patch
    // record.
    memcpy(plugin->synth.values, patch->values, sizeof plugin->synth.values);
    ShapeData* shapes = plugin->synth.shapes;
    for (const auto& [n, points] : recipe.curves) {
        // The shape takes ownership of the copy. It has to come from malloc because point arrays
        // are released with free, as the old one is below.
        ShapePoint* copy = (ShapePoint*)malloc(points.size() * sizeof(ShapePoint));
        memcpy(copy, points.data(), points.size() * sizeof(ShapePoint));
        free(shapes->shapes[n].points);
        shapes->shapes[n].points = copy;
        shapes->shapes[n].pointCount = (uint16_t)points.size();
        // The old loop point may lie past the end of the new curve. Loops are applied after all
        // curves, so this reset cannot undo a loop line.
        shapes->shapes[n].loopPoint = 0;
    }
    bool ok = true;
    for (const auto& [n, point] : recipe.loops) {
        // A loop line without a curve line is measured against the default curve. After a failure
        // the loop carries on, but ok stays false and no file is written.
        if (point >= shapes->shapes[n].pointCount) {
            *error = "loop point past the end of curve " + std::to_string(n);
            ok = false;
        }
        shapes->shapes[n].loopPoint = (uint16_t)point;
    }
    for (const auto& [n, bits] : recipe.patterns) shapes->stepPatterns[n] = bits;
    // Clearing comes before the explicit gains; the other way round would wipe the tap lines that
    // follow "taps I = none".
    for (int instance : recipe.clearedTaps)
        for (int i = 0; i < kShapeTapGainCount; i++) shapes->tapGains[instance][i] = 0;
    for (const auto& [index, gain] : recipe.taps)
        shapes->tapGains[index / kShapeTapGainCount][index % kShapeTapGainCount] = gain;
    memset(shapes->author, 0, sizeof shapes->author);
    memcpy(shapes->author, recipe.author.data(), recipe.author.size());
    memset(shapes->patchNotes, 0, sizeof shapes->patchNotes);
    // Notes that are too long are cut, and the last byte keeps the zero from the memset.
    memcpy(shapes->patchNotes, recipe.notes.data(), std::min(recipe.notes.size(), sizeof shapes->patchNotes - 1));
    if (ok) {
        // Writing to a temporary name and renaming at the end means a failed save does not replace
        // an existing patch with half a file.
        std::string temporary = outPath + ".tmp";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0 && PatchSaveToFile(plugin, fd, nullptr, false);
        // close stands before "&& ok" so that the descriptor is closed even when saving failed,
        // and an error reported only at closing still counts.
        ok = fd >= 0 && close(fd) == 0 && ok;
        ok = ok && rename(temporary.c_str(), outPath.c_str()) == 0;
        if (!ok) *error = "cannot write " + outPath;
    }
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    return ok;
}

// Creates one level only, so the parent must exist. main therefore makes the output folder before
// the category folders.
bool EnsureFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

int Fail(const std::string& text) {
    fprintf(stderr, "tessary-patchc: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string outFolder, manifestPath;
    std::vector<std::string> recipes;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option without a value after it is taken as a recipe path.
        if ((a == "--out" || a == "--manifest") && i + 1 < argc)
            (a == "--out" ? outFolder : manifestPath) = argv[++i];
        else
            recipes.push_back(a);
    }
    if (outFolder.empty() || manifestPath.empty())
        return Fail("usage: tessary-patchc --out FOLDER --manifest OUT.txt RECIPE...");
    std::string manifest = "# Factory patches made by tessary-patchc.\n";
    std::set<std::string> made;
    if (!EnsureFolder(outFolder)) return Fail("cannot create " + outFolder);
    for (const std::string& path : recipes) {
        std::string file = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // The underscore is looked for in the file name, not in the folders before it.
        if (file.empty() || file[0] == '_') continue;
        Recipe recipe;
        std::string error;
        if (!ReadRecipe(path, &recipe, 0, &error)) return Fail(error);
        // Checked on the finished recipe, so a name or category may come from an inherited file.
        // The limit keeps the name shorter than kPatchNameBytes for the copy in CompileRecipe.
        if (!NameIsPlain(recipe.name, kPatchNameBytes - 1 - 11) || !NameIsPlain(recipe.category, 64) ||
            recipe.name.find('.') != std::string::npos)
            return Fail(path +
                        ": name and category are printable ASCII without '/', '\\', '\"' (and no '.' in the name)");
        if (recipe.author.size() >= kShapeAuthorBytes)
            return Fail(path + ": the author text is longer than 39 characters");
        std::string relative = "patches/" + recipe.category + "/" + recipe.name + ".synthpatch";
        // Tested before compiling, so a second recipe with the same category and name cannot
        // overwrite the first one's patch. Two recipes that both keep an inherited name and
        // category are caught here.
        if (!made.insert(relative).second) return Fail(path + ": a second patch named " + relative);
        std::string folder = outFolder + "/" + recipe.category;
        if (!EnsureFolder(folder)) return Fail("cannot create " + folder);
        std::string out = folder + "/" + recipe.name + ".synthpatch";
        if (!CompileRecipe(recipe, out, &error)) return Fail(path + ": " + error);
        manifest += "factory\t" + relative + "\t" + out + "\n";
    }
    // The manifest is written last. When a recipe fails, an earlier manifest stays as it was,
    // though patches already made remain in the folder.
    FILE* f = fopen((manifestPath + ".tmp").c_str(), "wb");
    if (!f) return Fail("cannot create " + manifestPath);
    bool ok = fwrite(manifest.data(), 1, manifest.size(), f) == manifest.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename((manifestPath + ".tmp").c_str(), manifestPath.c_str()) != 0)
        return Fail("cannot write " + manifestPath);
    return 0;
}
