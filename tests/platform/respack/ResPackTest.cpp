// The resource pack as the platform layer maps it: a good pack is mapped and
// installs the factory table; a missing, short, long, altered or foreign
// pack is refused without a read through a bad base, and the instrument
// still plays. The builder gives the same bytes every time, and refuses
// images and designs that do not decode or render to their sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineRender.h"
#include "engine/PluginHooks.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/Settings.h"
#include "platform/ResPack.h"
#include "resources/ResPackLayout.h"
#include "tests/TemporaryFolder.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UISkin.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = TESSARY_BINARY_DIR;
const std::string kBuiltPack = kBinary + "/bin/Tessary.component/Contents/Resources/respack.dat";

// A file that cannot be opened reads as an empty string, so callers that need the content check
// its size or compare it.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// The mapping belongs to the process, not to a test object, so each test begins and ends unloaded.
// Every test also gets its own scratch folder and the built pack's bytes, to compare with or to
// spoil.
class ResPackTest : public testing::Test {
protected:
    void SetUp() override {
        ResPackUnload();
        scratch = std::make_unique<TemporaryFolder>("tessary-respack");
        folder = scratch->path();
        ASSERT_FALSE(folder.empty());
        pack = ReadBytes(kBuiltPack);
        // The size is compiled into the tests, so a pack from another build stops the test here,
        // before its body runs.
        ASSERT_EQ(pack.size(), kResPackSize) << kBuiltPack;
    }
    void TearDown() override {
        // The pack is unmapped before the folder that may hold it is removed.
        ResPackUnload();
        scratch.reset();
    }
    std::string Fixture(const std::string& name, const std::string& bytes) {
        std::string path = (folder / name).string();
        WriteBytes(path, bytes);
        return path;
    }
    // What has to hold after an unload or a refused load: even offset 0 gives null, and the
    // factory table is withdrawn together with the bytes it points into.
    void ExpectUnmapped() {
        EXPECT_FALSE(ResPackIsMapped());
        EXPECT_EQ(ResPack(0), nullptr);
        EXPECT_EQ(ResPackRange(0, 1), nullptr);
        EXPECT_EQ(FactoryFileCount(), 0u);
    }
    std::unique_ptr<TemporaryFolder> scratch;
    fs::path folder;
    std::string pack;
};

TEST_F(ResPackTest, MapsTheBuiltPackAndInstallsTheFactoryTable) {
    const char* message = nullptr;
    ASSERT_TRUE(ResPackLoadFromPath(kBuiltPack.c_str(), &message)) << message;
    // With a pack already mapped the path no longer matters: a load succeeds even for one that
    // does not exist.
    EXPECT_TRUE(ResPackLoadFromPath("/nonexistent", &message)) << "a second load keeps the mapping";
    EXPECT_EQ(FactoryFileCount(), kResPackFactoryFileCount);
    uint64_t size = 0;
    // Compares pointers, not contents: a row's bytes lie in the mapping itself, at the row's
    // offset, and are not a copy.
    EXPECT_EQ(FactoryFileBytes(0, &size), ResPackRange(FactoryFileOffsets[0], FactoryFileTable[0].size));
    EXPECT_EQ(memcmp(ResPack(0), pack.data(), 64), 0);
    ResPackUnload();
    ExpectUnmapped();
    EXPECT_EQ(FactoryFileCount(), 0u) << "unloading withdraws the table it installed";
    ResPackUnload(); // twice is harmless
}

TEST_F(ResPackTest, OffsetsOutsideThePackGiveNothing) {
    ASSERT_TRUE(ResPackLoadFromPath(kBuiltPack.c_str()));
    // The last byte is the highest valid offset; the size itself is already one past the end.
    EXPECT_NE(ResPack(kResPackSize - 1), nullptr);
    EXPECT_EQ(ResPack(kResPackSize), nullptr);
    EXPECT_EQ(ResPack(~0ull), nullptr);
    EXPECT_NE(ResPackRange(kResPackSize - 2, 2), nullptr);
    // An empty range may begin exactly at the end, but not one byte further, as the last check of
    // this test shows.
    EXPECT_NE(ResPackRange(kResPackSize, 0), nullptr);
    EXPECT_EQ(ResPackRange(kResPackSize - 1, 2), nullptr);
    // 8 + (2^64 - 5) wraps round to 3, which would look well inside the pack if the two were added
    // before being compared with its size.
    EXPECT_EQ(ResPackRange(8, ~0ull - 4), nullptr) << "offset plus size wrapping around";
    EXPECT_EQ(ResPackRange(kResPackSize + 1, 0), nullptr);
}

TEST_F(ResPackTest, RefusesPacksThatDoNotFitTheTables) {
    std::string altered = pack;
    // Changes one byte in the middle and keeps the length, so a check of the size alone would let
    // this pack through.
    altered[altered.size() / 2] ^= 0x5A;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", (folder / "absent.dat").string()},
        {"one byte short", Fixture("short.dat", pack.substr(0, pack.size() - 1))},
        {"one byte long", Fixture("long.dat", pack + '\0')},
        {"empty", Fixture("empty.dat", "")},
        {"altered", Fixture("altered.dat", altered)},
        {"a folder", folder.string()},
    };
    for (const Case& c : cases) {
        const char* message = nullptr;
        EXPECT_FALSE(ResPackLoadFromPath(c.path.c_str(), &message)) << c.what;
        EXPECT_NE(message, nullptr) << c.what;
        // Checked after every row, so a refused pack cannot leave a mapping or a table behind for
        // the next one.
        ExpectUnmapped();
    }
}

TEST_F(ResPackTest, LooksBesideTheLibrary) {
    char path[4096];
    ASSERT_TRUE(ResPackDefaultPath(path, sizeof path));
    // Copied now, because the buffer is handed to a second call below.
    std::string found = path;
    std::string tail = "/Tessary.component/Contents/Resources/respack.dat";
    // Without this a shorter path would make the unsigned subtraction below wrap round. Only the
    // tail is compared, since the folders before it depend on where the build lies.
    ASSERT_GT(found.size(), tail.size());
    EXPECT_EQ(found.substr(found.size() - tail.size()), tail);
    EXPECT_FALSE(ResPackDefaultPath(path, 4)) << "a path that does not fit is refused";
    // No pack lies beside the test program: the load fails cleanly.
    if (!fs::exists(found)) {
        const char* message = nullptr;
        EXPECT_FALSE(ResPackLoad(&message));
        ExpectUnmapped();
    }
}

// The first instance's start maps the pack, installs its font and loads the
// skin, so text and images draw without anyone asking; the last instance's
// teardown frees the images.
TEST_F(ResPackTest, FirstInstanceStartsTheSkin) {
    // Static because the hooks below are lambdas that capture nothing and so cannot reach a local
    // variable.
    static std::string built;
    built = kBuiltPack;
    // The hook table is shared by the whole process, so it is saved here and put back at the end.
    PluginHooks saved = PluginHooksTable;
    PluginHooksTable = PluginHooks{};
    PluginHooksTable.resPackLoad = [](void*) { ResPackLoadFromPath(built.c_str()); };
    PluginHooksTable.resPackUnload = [](void*) { ResPackUnload(); };
    // As the product's wiring installs the skin.
    PluginHooksTable.skinReload = [](void*) { UISkinStart(); };
    PluginHooksTable.skinImagesFree = [](void*) { UIImagesFree(); };
    // Removes a font left by an earlier test, so the size selected below can only come from this
    // instance's start.
    TextFontUninstall();
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    PluginInitialiseInstance(plugin);
    TextFontTable table;
    EXPECT_TRUE(TextFontSizeSelect(kTextMedium, &table));
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageGet(kStylePageMain)).width, 1381u);
    // One image has been asked for and one is listed. The count has to be back at 0 after the
    // teardown.
    EXPECT_EQ(UIImageListCount(), 1u);
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    EXPECT_EQ(UIImageListCount(), 0u);
    // Put back only after the instance is gone, since its teardown still calls the hooks that free
    // the images and unload the pack.
    PluginHooksTable = saved;
    TextFontUninstall();
}

// An instance whose start could not map the pack still loads (nothing) from
// the factory table and renders its init patch.
TEST_F(ResPackTest, InstrumentPlaysWithoutAPack) {
    static std::string missing;
    missing = (folder / "absent.dat").string();
    PluginHooks saved = PluginHooksTable;
    PluginHooksTable = PluginHooks{};
    // The result of the load is dropped, so the instance's start carries on without a pack.
    PluginHooksTable.resPackLoad = [](void*) { ResPackLoadFromPath(missing.c_str()); };
    PluginHooksTable.resPackUnload = [](void*) { ResPackUnload(); };
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    PluginInitialiseInstance(plugin);
    ExpectUnmapped();
    // The factory table has no rows here, so even index 0 falls back to the init patch.
    EXPECT_STREQ(PatchLoadFactory(plugin, 0), "init");
    EXPECT_EQ(plugin->currentPatchRef, nullptr) << "no row, no reference";

    SynthState* synth = &plugin->synth;
    // The engine is called directly, not through the plugin's own render path, so the test itself
    // supplies the snapshot, the sample rate, the notes and the events.
    memcpy(synth->snapshot, synth->values, sizeof synth->snapshot);
    synth->sampleRate = 48000.0f;
    // Zeroed memory, so every field not set below is 0. The test owns the record and frees it
    // after the render.
    NoteRecord* record = (NoteRecord*)calloc(1, sizeof(NoteRecord));
    record->key = 60;
    record->velocity = 0.8f;
    // The same record is both the event's note and the only entry in the list of notes.
    EngineEvent event = {kEngineEventNoteOn, record};
    NoteRecord* notes[1] = {record};
    // 4800 frames at 48000 Hz are 0.1 s, with two floats for each frame.
    std::vector<float> out(2 * 4800);
    synth->notes = notes;
    synth->noteCount = 1;
    synth->events = &event;
    synth->eventCount = 1;
    EngineRenderFlushToZero(synth, out.data(), 4800);
    // The event and the list are locals and the record is about to be freed, so the synth must let
    // go of all of them before the instance is destroyed.
    synth->events = nullptr;
    synth->eventCount = 0;
    synth->notes = nullptr;
    synth->noteCount = 0;
    free(record);
    double energy = 0;
    for (float x : out) energy += (double)x * x;
    // Over 9600 samples a sum of squares of 1 is a root mean square of about 0.01, so a faint
    // residue does not pass for a note.
    EXPECT_GT(energy, 1.0);

    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    PluginHooksTable = saved;
}

// Gives 0 only when the shell ran the command and it exited with 0; any failure to start or to
// finish gives something else.
int RunTool(const std::string& command) { return system(command.c_str()); }

// Inside single quotes the shell leaves spaces and dollar signs alone. The text must not contain a
// single quote itself, which would end the quoting.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The skin's manifest, when this build draws the skin.
std::string SkinManifest() {
    // The result carries its own leading space, so callers append it to a command as it is, and an
    // absent manifest adds nothing.
    std::string path = kBinary + "/resources/skin.manifest";
    return fs::exists(path) ? " " + Quoted(path) : "";
}

// The tutorials' manifest of this build.
std::string TutorialsManifest() {
    std::string path = kBinary + "/resources/tutorials.manifest";
    return fs::exists(path) ? " " + Quoted(path) : "";
}

// The build's own steps, run again into a scratch folder: the same recipes
// and blocks give the same patches, pack and tables, byte for byte.
TEST_F(ResPackTest, BuildingAgainGivesTheSameBytes) {
    std::string patchc = kBinary + "/tools/patchc/tessary-patchc";
    std::string respack = kBinary + "/tools/respack/tessary-respack";
    std::string recipes;
    std::vector<std::string> sorted;
    for (const auto& entry : fs::recursive_directory_iterator(TESSARY_SOURCE_DIR "/resources/patches"))
        if (entry.path().extension() == ".recipe") sorted.push_back(entry.path().string());
    // A directory walk has no set order, and the order of the arguments could change the output,
    // so the paths are sorted.
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& r : sorted) recipes += " " + Quoted(r);
    std::string built[2];
    for (int run = 0; run < 2; run++) {
        // Each run has its own folder, so the second cannot pick up files the first one left.
        std::string out = (folder / ("run" + std::to_string(run))).string();
        fs::create_directories(out);
        ASSERT_EQ(RunTool(Quoted(patchc) + " --out " + Quoted(out + "/factory") + " --manifest " +
                          Quoted(out + "/factory.manifest") + recipes),
                  0);
        // The pack tool reads the factory manifest the patch compiler has just written, so the two
        // steps must run in this order. The manifest of blocks comes from the build.
        ASSERT_EQ(RunTool(Quoted(respack) + " --pack " + Quoted(out + "/respack.dat") + " --header " +
                          Quoted(out + "/layout.h") + " --source " + Quoted(out + "/layout.cpp") + " " +
                          Quoted(kBinary + "/resources/blocks.manifest") + " " + Quoted(out + "/factory.manifest") +
                          SkinManifest() + TutorialsManifest()),
                  0);
        built[run] = ReadBytes(out + "/respack.dat") + ReadBytes(out + "/layout.cpp");
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole packs.
    EXPECT_TRUE(built[0] == built[1]);
    // Checking the first run is enough, since the line above has shown the second to be the same.
    EXPECT_TRUE(ReadBytes((folder / "run0/respack.dat").string()) == pack) << "the build's pack is this one";
    std::string header[2] = {ReadBytes((folder / "run0/layout.h").string()),
                             ReadBytes((folder / "run1/layout.h").string())};
    EXPECT_EQ(header[0], header[1]);
}

// Each manifest is wrong in one way and is run by itself, so one refusal cannot hide another. The
// first pins A, 100 bytes long, at 0 and B at 50, inside A.
TEST_F(ResPackTest, BuilderRefusesBadManifests) {
    std::string respack = kBinary + "/tools/respack/tessary-respack";
    std::string block = Fixture("block.bin", std::string(100, 'x'));
    std::string notPatch = Fixture("notpatch.bin", std::string(20000, 'y'));
    // The loop below picks the file for a row by its position, so a row added or moved here needs
    // those indexes changed too.
    const char* manifests[] = {
        "block\tA\t%s\t0\nblock\tB\t%s\t50\n",              // overlapping pins
        "block\tA-B\t%s\n",                                 // not an identifier
        "factory\tpatches/X/Y.synthpatch\t%s\n",            // not a patch file
        "factory\tpatches/Y.synthpatch\t%s\n",              // no category folder
        "block\tA\t/nonexistent/file\n",                    // unreadable
        "pack\tA\t%s\n",                                    // unknown kind
        "image\tskin/A_1x.png\t4\t4\t%s\n",                 // not a PNG
        "image\tskin/A_1x.png\t5\t3\t%s\n",                 // a PNG of 4 x 3
        "image\tskin/A_1x.png\t0\t3\t%s\n",                 // no size
        "design\tres/A.ini\tAutoSlider\t29\t95\t%s\n",      // no such node
        "design\tres/A.ini\tAutoExportGroup\t41\t41\t%s\n", // a node of 40 x 41
    };
    // A 4 x 3 PNG, and a design whose node renders at 40 x 40 + 1.
    std::vector<uint32_t> pixels(12, 0xFF336699u);
    uint8_t* encoded = nullptr;
    uint64_t encodedSize = 0;
    const char* message = nullptr;
    ASSERT_TRUE(ImageEncodePNG(pixels.data(), 4, 3, 4, kImageOrderARGB, &encoded, &encodedSize, &message));
    std::string png = Fixture("image.png", std::string((const char*)encoded, encodedSize));
    free(encoded);
    std::string design =
        Fixture("design.ini", ReadBytes(TESSARY_SOURCE_DIR "/resources/designs/TessarySynthDialSmall.ini"));
    int index = 0;
    for (const char* m : manifests) {
        char text[1024];
        // Rows 2 and 3 get the file that is no patch, row 7 the real PNG, rows 9 and 10 the
        // design, and the others the plain block. Row 6 wants the block, which is not a PNG.
        std::string file = index == 2 || index == 3 ? notPatch : block;
        if (index == 7) file = png;
        if (index == 9 || index == 10) file = design;
        // The first row names a file twice, so two are passed; printf ignores arguments its format
        // does not use, which suits the rows with one or none.
        snprintf(text, sizeof text, m, file.c_str(), file.c_str());
        // The index moves on here, so the file has to be chosen before this line.
        std::string name = "m" + std::to_string(index++);
        std::string manifest = Fixture(name + ".manifest", text);
        std::string out = (folder / "bad").string();
        // The tool's messages are expected here and are kept out of the test output.
        EXPECT_NE(RunTool(Quoted(respack) + " --pack " + Quoted(out + ".dat") + " --header " + Quoted(out + ".h") +
                          " --source " + Quoted(out + ".cpp") + " " + Quoted(manifest) + " 2>/dev/null"),
                  0)
            << m;
    }
    // The same files at their true sizes are taken.
    std::string good = Fixture("good.manifest", "image\tskin/A_1x.png\t4\t3\t" + png +
                                                    "\ndesign\tres/A.ini\tAutoExportGroup\t40\t41\t" + design + "\n");
    std::string out = (folder / "good").string();
    // This differs from rows 7 and 10 only in the sizes, 4 x 3 for 5 x 3 and 40 x 41 for 41 x 41,
    // so it was the size that had those rows refused.
    EXPECT_EQ(RunTool(Quoted(respack) + " --pack " + Quoted(out + ".dat") + " --header " + Quoted(out + ".h") +
                      " --source " + Quoted(out + ".cpp") + " " + Quoted(good)),
              0);
}

// The artwork is drawn the same, byte for byte, every time: two images drawn
// again match the build's.
TEST_F(ResPackTest, ArtworkIsDrawnTheSameEveryTime) {
    std::string skinart = kBinary + "/tools/skinart/tessary-skinart";
    std::string skin = kBinary + "/resources/skin";
    // Both the tool and the drawn skin are needed: one to draw again, the other to compare with.
    if (!fs::exists(skinart) || !fs::exists(skin)) GTEST_SKIP() << "this build draws no skin";
    std::string sources;
    std::vector<std::string> sorted;
    for (const auto& entry : fs::directory_iterator(TESSARY_SOURCE_DIR "/resources/designs/artwork"))
        if (entry.path().extension() == ".art") sorted.push_back(entry.path().string());
    // Sorted, so the sources are passed in the same order wherever the test runs.
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& f : sorted) sources += " " + Quoted(f);
    std::string fonts = " --font ui=" + Quoted(kBinary + "/resources/font.bin") +
                        " --font bold=" + Quoted(kBinary + "/resources/art-bold.bin") +
                        " --font light=" + Quoted(kBinary + "/resources/art-light.bin");
    // All the sources are passed, but each run draws just the one named image, into a folder of
    // its own.
    for (const char* image : {"CheckboxOn", "HeadingLFO2"}) {
        std::string out = (folder / image).string();
        fs::create_directories(out);
        ASSERT_EQ(RunTool(Quoted(skinart) + " --out " + Quoted(out) + " --manifest " + Quoted(out + "/m") + fonts +
                          " --only " + image + sources),
                  0);
        // Each image is written at three scales, in files ending in _1x, _2x and _3x.
        for (int scale = 1; scale <= 3; scale++) {
            std::string name = std::string("/") + image + "_" + std::to_string(scale) + "x.png";
            EXPECT_EQ(ReadBytes(out + name), ReadBytes(skin + name)) << name;
        }
    }
}

} // namespace
