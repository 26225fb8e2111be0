// The recipe compiler: units and names turn into the stored values, curves,
// patterns and tap gains land in the patch's stream, and faulty recipes stop
// the build with a message instead of making a patch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/ValueTypeTable.h"
#include "library/Patch.h"
#include "tests/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the recipe compiler as a separate program on recipes written to a temporary folder, and
// judges it by its exit status and the patch file it leaves. Each test gets its own folder: Write
// places the recipes there, Compile runs the program, and Read fetches the result as bytes. One
// test follows a single recipe into the parameter values and then into the shape stream behind the
// fixed-size block. The other feeds in recipes with one fault each and needs only a nonzero
// status.
class PatchCompile : public testing::Test {
protected:
    void SetUp() override {
        scratch = std::make_unique<TemporaryFolder>("tessary-patchc");
        folder = scratch->path();
        // A fatal failure here keeps the test body from running, so no recipe is written relative
        // to an empty path.
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { scratch.reset(); }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = (folder / name).string();
        // The stream is a temporary, so the text is flushed and closed by the end of this
        // statement, before the compiler opens the file. Writing to a name again replaces the
        // earlier text.
        std::ofstream(path) << text;
        return path;
    }
    // Runs the compiler on one recipe; the exit status.
    int Compile(const std::string& recipe) {
        // The single quotes keep paths with spaces whole. Messages on stderr are dropped, since
        // the faulty recipes provoke them on purpose.
        std::string command = "'" TESSARY_BINARY_DIR "/tools/patchc/tessary-patchc' --out '" +
                              (folder / "out").string() + "' --manifest '" + (folder / "m.txt").string() + "' '" +
                              recipe + "' 2>/dev/null";
        return system(command.c_str());
    }
    // A file that cannot be opened reads as an empty string, which the caller's size check then
    // catches.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::unique_ptr<TemporaryFolder> scratch;
    fs::path folder;
};

// The category becomes the folder and the name becomes the file name, giving "Factory Tests/TS
// Units.synthpatch" under the output folder.
const char kHeader[] = "category = Factory Tests\nname = TS Units\nauthor = Someone\n";

TEST_F(PatchCompile, UnitsAndNamesBecomeStoredValues) {
    // The child recipe leaves the resonance alone and sets the drive again, so 0.3 and 0.1 further
    // down show inheritance and overriding separately.
    Write("_parent.recipe", "Filter Resonance = 30%\nFilter Drive = 0.25\n");
    std::string recipe = Write("units.recipe", std::string("inherit = _parent.recipe\n") + kHeader +
                                                   "Filter Cutoff = 40 Hz\n"
                                                   "Filter Drive = 10%            # overrides the parent\n"
                                                   "Amp Attack Time = 1 s\n"
                                                   "Amp Decay Time = 32 s\n"
                                                   "Generator 2 Coarse Pitch = +12 st\n"
                                                   "Generator 1 Fine Pitch = -25 ct\n"
                                                   "LFO 1 Rate = 6.25 Hz\n"
                                                   "LFO 2 Rate = 1/4\n"
                                                   "Envelope 1 Assignment 1 Amount = -100%\n"
                                                   "Envelope 1 Assignment 1 Destination = Filter Cutoff\n"
                                                   "Matrix Source 1 = Velocity\n"
                                                   "Filter Mode = Band Pass\n"
                                                   "Effect Slot 2 = Delay Line (2)\n"
                                                   "Five-band EQ Bass = +10 dB\n"
                                                   "Generator 2 Enable = on\n"
                                                   "curve 0 = 0 0 0, 0.5 0.25 2, 1 1 -1\n"
                                                   "loop 18 = 1\n"
                                                   "pattern 1 = x.x. .... xxxx ...x\n"
                                                   "taps 1 = none\n"
                                                   "tap 1 3 = 0.5 0.25\n");
    ASSERT_EQ(Compile(recipe), 0);
    std::string file = Read((folder / "out/Factory Tests/TS Units.synthpatch").string());
    // There must be a whole block to copy and at least one byte of stream after it.
    ASSERT_GT(file.size(), kPatchFileBlockBytes);
    PatchFileBlock block;
    memcpy(&block, file.data(), sizeof block);
    EXPECT_EQ(block.magic, kPatchFileMagic);
    EXPECT_STREQ(block.name, "TS Units");
    const float* v = block.values;
    auto at = [&](const char* name) { return v[ParameterFindByLongName(name)]; };
    EXPECT_NEAR(at("Filter Cutoff"), 0.0f, 1e-6);
    EXPECT_NEAR(at("Filter Resonance"), 0.3f, 1e-6);
    EXPECT_NEAR(at("Filter Drive"), 0.1f, 1e-6);
    // Times are stored on a fifth-power curve that reaches 32 s at 1.0. One second is therefore
    // stored as 0.5, because 0.5 to the fifth is 1/32.
    EXPECT_NEAR(32 * std::pow(at("Amp Attack Time"), 5.0f), 1.0f, 1e-4);
    EXPECT_NEAR(at("Amp Decay Time"), 1.0f, 1e-6);
    // No transposition sits at 0.5 and the full range is 72 semitones, so +12 is stored as about
    // 0.667.
    EXPECT_NEAR(at("Generator 2 Coarse Pitch"), 0.5f + 12.0f / 72, 1e-6);
    EXPECT_NEAR(at("Generator 1 Fine Pitch"), 0.25f, 1e-6);
    // The free-running rate follows a fourth-power curve up to 100 Hz: 6.25 / 100 is 0.0625, whose
    // fourth root is 0.5.
    EXPECT_NEAR(100 * std::pow(at("LFO 1 Rate"), 4.0f), 6.25f, 1e-3);
    EXPECT_EQ(ParameterStep(at("LFO 2 Rate"), kValueTypeSyncRateCount), 15.0f) << "1/4 is tempo-sync step 15";
    EXPECT_EQ(at("Envelope 1 Assignment 1 Amount"), 0.0f);
    // Choices are stored as plain item numbers, not as fractions of a range, hence the exact
    // comparisons.
    EXPECT_EQ(at("Envelope 1 Assignment 1 Destination"), 2.0f);
    EXPECT_EQ(at("Matrix Source 1"), 9.0f);
    EXPECT_EQ(at("Filter Mode"), 3.0f);
    EXPECT_EQ(at("Effect Slot 2"), 38.0f);
    EXPECT_NEAR(at("Five-band EQ Bass"), 0.75f, 1e-6);
    EXPECT_EQ(at("Generator 2 Enable"), 1.0f);

    // The stream: curve 0 with three points, curve 18's loop, pattern and taps.
    size_t at0 = kPatchFileBlockBytes + 1;
    // One byte lies between the block and curve 0, which opens with three 16-bit words. They are
    // copied out with memcpy because the offset need not be aligned.
    uint16_t marker, loop, count;
    memcpy(&marker, &file[at0], 2);
    memcpy(&loop, &file[at0 + 2], 2);
    memcpy(&count, &file[at0 + 4], 2);
    EXPECT_EQ(marker, 0xFFFF);
    EXPECT_EQ(count, 3);
    ShapePoint second;
    // Skips the six bytes of words and the first 12-byte point. The recipe wrote this point as
    // "0.5 0.25 2": x, y, curvature.
    memcpy(&second, &file[at0 + 6 + 12], 12);
    EXPECT_EQ(second.y, 0.25f);
    EXPECT_EQ(second.curvature, 2.0f);
    // The same bytes now go through the engine's own reader, starting just past the block.
    MemoryStream stream = MemoryStreamOverBytes(file.data() + kPatchFileBlockBytes, file.size() - kPatchFileBlockBytes);
    StreamRecord record = StreamRecordForReading(&stream);
    ShapeData* shapes = ShapeDataRead(&record);
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->shapes[18].loopPoint, 1);
    // The first step is the lowest bit and the spaces between groups do not count: steps 0, 2, 8
    // to 11 and 15 give 0x8F05.
    EXPECT_EQ(shapes->stepPatterns[0], 0x1 | 0x4 | 0x100 | 0x200 | 0x400 | 0x800 | 0x8000);
    // Gains lie in pairs, so tap 3 fills entries 6 and 7. Instances count from 1 in a recipe but
    // from 0 here, while taps count from 0 in both.
    EXPECT_EQ(shapes->tapGains[0][6], 0.5f);
    EXPECT_EQ(shapes->tapGains[0][7], 0.25f);
    EXPECT_EQ(shapes->tapGains[0][8], 0.0f) << "cleared taps stay cleared";
    EXPECT_EQ(shapes->tapGains[1][8], 0.8f) << "other instances keep their defaults";
    EXPECT_STREQ(shapes->author, "Someone");
    ShapeDataFree(shapes);
}

TEST_F(PatchCompile, FaultyRecipesStopTheBuild) {
    Write("_loop.recipe", "inherit = _loop.recipe\n");
    const char* bodies[] = {
        "Filter Cutof = 0.5\n",         // no such parameter
        "Filter Cutoff = 3 st\n",       // unit that does not fit
        "Filter Cutoff = 90000 Hz\n",   // outside the range
        "Filter Mode = Low Cut\n",      // no such item
        "curve 3 = 0 0 0\n",            // one point
        "curve 3 = 0.5 0 0, 0.2 1 0\n", // x descending
        "curve 32 = 0 0 0, 1 1 0\n",    // no such curve
        "loop 0 = 7\n",                 // past the last point
        "pattern 1 = x.x\n",            // not sixteen steps
        "tap 1 16 = 0.5 0.5\n",         // no such tap
        "inherit = _loop.recipe\n",     // endless inheritance
        "inherit = _absent.recipe\n",   // missing parent
        "Filter Cutoff\n",              // no '='
        "author = a name far longer than the thirty-nine bytes the field keeps\n",
    };
    for (const char* body : bodies) {
        // Each round overwrites the same file. The header alone supplies a category, name and
        // author, so the body holds the fault under test.
        std::string recipe = Write("bad.recipe", std::string(kHeader) + body);
        EXPECT_NE(Compile(recipe), 0) << body;
    }
    EXPECT_NE(Compile(Write("noname.recipe", "category = Factory Tests\n")), 0);
    // The name also serves as the file name, where a slash would point into another folder.
    EXPECT_NE(Compile(Write("slash.recipe", "category = Factory Tests\nname = A/B\n")), 0);
}

} // namespace
