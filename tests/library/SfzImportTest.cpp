// SFZ import through the built-in script: one row per rule (opcode levels,
// defaults, skipped regions, sample lookup, crops, gain), the zone records
// read back from the library's sample file, and the refusals.
#include "SampleTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cmath>

#include "library/SfzImport.h"
#include "library/WavImport.h"

namespace {

// A constant 16-bit mono WAV whose value tells the zones apart.
std::string Constant(int16_t value, size_t frames = 100) { return WavMono16(std::vector<int16_t>(frames, value)); }

// Every zone of an instrument sample file as one line.
std::vector<std::string> Zones(const std::string& file) {
    // A sample file read here is a run of zones with no count in front: a SampleZoneRecord, a
    // SampleFileHeader, then the frames as interleaved 4-byte floats. Each zone becomes one
    // string, so a failed comparison prints readable text instead of raw bytes.
    std::vector<std::string> zones;
    size_t at = 0;
    // Both fixed-size structures must fit in what is left before either is copied out. A shorter
    // tail ends the loop and is left for the size check after it.
    while (at + sizeof(SampleZoneRecord) + sizeof(SampleFileHeader) <= file.size()) {
        SampleZoneRecord zone;
        memcpy(&zone, &file[at], sizeof zone);
        SampleFileHeader header;
        memcpy(&header, &file[at + sizeof zone], sizeof header);
        float first;
        memcpy(&first, &file[at + sizeof zone + sizeof header], 4);
        char line[256];
        // Pitches are cents from note 60 and the upper bound is exclusive, so key 64 prints as
        // 400-500. Velocities are fractions of 127, also with an exclusive upper bound: lovel=64
        // hivel=100 gives 64/127 = 0.5039 to 101/127 = 0.7953. The four decimals keep neighbouring
        // velocities apart.
        snprintf(line, sizeof line, "pitch %g-%g vel %.4f-%.4f root %g%s frames %u loop %u first %.4f",
                 zone.lowestPitch, zone.pitchUpperBound, zone.lowestVelocity, zone.velocityUpperBound, zone.rootPitch,
                 zone.pitchKeyTrackingOff ? " fixed" : "", header.frameCount, header.loopStart, first);
        zones.push_back(zone.magic == kSampleZoneMagic ? line : "bad magic");
        // The step depends on the header's own frame and channel counts, so a wrong count shows up
        // as a bad magic on the next zone or as a wrong end position. The cast makes the product
        // 64-bit before it can overflow.
        at += sizeof zone + sizeof header + (size_t)header.frameCount * header.channels * 4;
    }
    // Reaching exactly the end is the only good outcome. This catches leftover bytes as well as a
    // last zone whose frame count points past the end of the file.
    if (at != file.size()) zones.push_back("trailing bytes");
    return zones;
}

struct SfzRow {
    const char* name;
    std::string sfz;
    std::vector<std::pair<std::string, std::string>> files; // below the instrument's folder
    std::vector<std::string> zones;                         // or, with error, empty
    // Null means the row must import and its zones are compared. A text means the row must be
    // refused with exactly that text, and the loop then ignores zones.
    const char* error = nullptr;
};

class SfzImport : public SampleLibraryTest {
protected:
    // Imports sfz from a fresh folder holding files; the message or "".
    std::string ImportInstrument(const SfzRow& row, uint64_t* id, int index) {
        // Each index gets its own folder, since the importer also looks in sub-folders for
        // samples. With a shared folder, a wave file left by one row could satisfy the lookup of
        // another.
        std::string folder = "instrument" + std::to_string(index);
        for (const auto& [name, bytes] : row.files) WriteFile(folder + "/" + name, bytes);
        std::string path = WriteFile(folder + "/piano.sfz", row.sfz);
        // A null result means success and becomes an empty string, so callers can compare with
        // EXPECT_EQ. The 60 is the root note, and it comes back as the first byte of the hashed
        // note word in the id check.
        const char* error = SampleDatabaseImportFile(path.c_str(), nullptr, 60, 0, kSampleKindSample, id, false);
        return error ? error : "";
    }
};

TEST_F(SfzImport, FollowsTheRulesOfEachOpcode) {
    const float a = 1000.0f / 32767.0f, b = 2000.0f / 32767.0f;
    char aText[16], bText[16], quiet[16];
    snprintf(aText, sizeof aText, "%.4f", a);
    snprintf(bText, sizeof bText, "%.4f", b);
    // volume=-6 is in decibels, a factor of 10^(-6/20) = 10^-0.3, about 0.5012. The 16384 sample
    // is about 0.5 of full scale, so the zone should start near 0.2506. Normalising would have
    // raised it to full scale first.
    snprintf(quiet, sizeof quiet, "%.4f", 16384.0f / 32767.0f * std::pow(10.0f, -0.3f));
    const std::string zoneA = std::string(" frames 100 loop 0 first ") + aText;
    const std::string zoneB = std::string(" frames 100 loop 0 first ") + bText;
    const std::vector<std::pair<std::string, std::string>> ab = {{"a.wav", Constant(1000)}, {"b.wav", Constant(2000)}};
    // Some expected values need tracing. A region without ranges covers keys 0 to 127, hence -6000
    // to (128 - 60) * 100 = 6800, and velocities 1 to 127, hence 1/127 = 0.0079 to 128/127 =
    // 1.0079. Key 50 prints as "-1000--900", a range from -1000 to -900. An offset of 500 with an
    // end of 800 leaves 300 frames. In the group row, the second group drops the inherited sample,
    // so key 66 yields no zone.
    const std::vector<SfzRow> rows = {
        {"key covers one note",
         "<region> key=64 sample=a.wav\n",
         ab,
         {"pitch 400-500 vel 0.0079-1.0079 root 400" + zoneA}},
        {"ranges and defaults",
         "<region> lokey=48 hikey=59 lovel=64 hivel=100 sample=b.wav\n<region> sample=a.wav pitch_keycenter=72\n",
         ab,
         {"pitch -1200-0 vel 0.5039-0.7953 root 0" + zoneB, "pitch -6000-6800 vel 0.0079-1.0079 root 1200" + zoneA}},
        {"release triggers and regions without a sample are skipped",
         "<region> sample=a.wav trigger=release\n<region> lokey=1\n<region> sample=b.wav key=60\n",
         ab,
         {"pitch 0-100 vel 0.0079-1.0079 root 0" + zoneB}},
        {"a group's sample serves its regions",
         "<group> sample=a.wav lovel=10\n<region> key=60\n<region> key=62 sample=b.wav\n<region> key=64\n"
         "<group>\n<region> key=66\n",
         ab,
         {"pitch 0-100 vel 0.0787-1.0079 root 0" + zoneA, "pitch 200-300 vel 0.0787-1.0079 root 200" + zoneB,
          "pitch 400-500 vel 0.0787-1.0079 root 400" + zoneA}},
        {"global and master levels, cleared by a new global",
         "<global> hivel=63\n<master> key=70\n<region> sample=a.wav\n<global>\n<region> sample=b.wav key=50\n",
         ab,
         {"pitch 1000-1100 vel 0.0079-0.5039 root 1000" + zoneA,
          "pitch -1000--900 vel 0.0079-1.0079 root -1000" + zoneB}},
        {"paths with backslashes and spaces",
         "<region> key=60 sample=Samples\\Piano C4.wav  volume=0\n",
         {{"Samples/Piano C4.wav", Constant(1000)}},
         {"pitch 0-100 vel 0.0079-1.0079 root 0" + zoneA}},
        {"default path",
         "<control> default_path=Samples\\\n<region> key=61 sample=a.wav\n",
         {{"Samples/a.wav", Constant(1000)}},
         {"pitch 100-200 vel 0.0079-1.0079 root 100" + zoneA}},
        {"samples found in the first sub-folders",
         "<region> key=62 sample=elsewhere/a.wav\n",
         {{"Sub/Deep/a.wav", Constant(1000)}},
         {"pitch 200-300 vel 0.0079-1.0079 root 200" + zoneA}},
        {"the loop end cuts the zone",
         "<region> key=60 sample=long.wav loop_end=1000 end=2000 loop_start=200\n",
         {{"long.wav", Constant(1000, 3000)}},
         {std::string("pitch 0-100 vel 0.0079-1.0079 root 0 frames 1000 loop 200 first ") + aText}},
        {"offset and end",
         "<region> key=60 sample=long.wav offset=500 end=800 pitch_keytrack=0\n",
         {{"long.wav", Constant(1000, 3000)}},
         {std::string("pitch 0-100 vel 0.0079-1.0079 root 0 fixed frames 300 loop 0 first ") + aText}},
        {"volume scales without normalising",
         "<region> key=60 sample=q.wav volume=-6\n",
         {{"q.wav", Constant(16384)}},
         {std::string("pitch 0-100 vel 0.0079-1.0079 root 0 frames 100 loop 0 first ") + quiet}},
        {"numbers that do not parse take the default",
         "<region> key=c4 lovel=x hivel=1.5 sample=a.wav\n",
         ab,
         {"pitch -6000-6800 vel 0.0079-1.0079 root 0" + zoneA}},
        {"comments",
         "// <region> sample=b.wav\n<region> key=63 sample=a.wav // trigger=release\n/* <region>\n"
         "sample=b.wav */\n",
         ab,
         {"pitch 300-400 vel 0.0079-1.0079 root 300" + zoneA}},
        {"no zone at all",
         "<region> trigger=release sample=a.wav\n<group> key=3\n",
         ab,
         {},
         "The file is not in the standard SFZ format. (SC)"},
        {"not an SFZ text",
         "\x89PNG\r\n\x1A\n binary bytes",
         ab,
         {},
         "The file is not in the standard SFZ format. (SC)"},
        {"a missing wave file",
         "<region> key=60 sample=gone.wav\n",
         ab,
         {},
         "A wave file referenced in the sfz file could not be loaded."},
        {"a broken wave file",
         "<region> key=60 sample=bad.wav\n",
         {{"bad.wav", "RIFF1234WAVEfmt "}},
         {},
         "The file is not in the standard WAV format. (W2)"},
    };
    int index = 0;
    for (const SfzRow& row : rows) {
        // Starting from 0 for each row lets the refusal branch prove that a failed import leaves
        // no id behind.
        uint64_t id = 0;
        std::string error = ImportInstrument(row, &id, index++);
        if (row.error) {
            EXPECT_EQ(error, row.error) << row.name;
            EXPECT_EQ(id, 0u) << row.name;
            EXPECT_FALSE(FileExists(library + "/import.dat")) << row.name << ": the scratch file stayed";
            continue;
        }
        // A failed import has no sample file to open, so the test stops here instead of going on
        // to compare an unrelated or empty file.
        ASSERT_EQ(error, "") << row.name;
        std::string file = ReadFileText(SampleFilePathOf(id));
        EXPECT_EQ(Zones(file), row.zones) << row.name;
        // The id is the hash of the note word continued over everything written.
        EXPECT_EQ(id, HashFNV1a64Pair("\x3C\0\0\0", 4, file.data(), file.size())) << row.name;
    }
}

// The largest instrument made realistically: 128 keys in 16 velocity
// layers, each region with the opcodes a sampler library writes.
TEST_F(SfzImport, TheLargestRealisticInstrumentFitsTheBudgets) {
    // The global volume, amp_veltrack and envelope opcodes are there for their cost: every region
    // inherits from several levels, and later levels override some values. This measures the
    // script's step and memory budgets on a plausible file, not on a minimal one.
    SfzRow row{"grand piano", "// 128 keys x 16 velocity layers\n<control>\ndefault_path=samples/\n<global>\n"
                              "ampeg_attack=0.001 ampeg_release=0.8 amp_veltrack=100 volume=-6\n"};
    for (int layer = 0; layer < 16; layer++) {
        std::string wave = "Piano_v" + std::to_string(layer + 1) + ".wav";
        row.files.push_back({"samples/" + wave, Constant((int16_t)(100 * (layer + 1)), 64)});
        // The layers tile the velocity range without gaps or overlaps: layer 0 covers 0 to 7,
        // layer 1 covers 8 to 15, and layer 15 ends at 127.
        row.sfz += "<group> lovel=" + std::to_string(layer * 8) + " hivel=" + std::to_string(layer * 8 + 7) +
                   " ampeg_release=0.9\n";
        for (int key = 0; key < 128; key++)
            row.sfz += "<region> sample=" + wave + " lokey=" + std::to_string(key) + " hikey=" + std::to_string(key) +
                       " pitch_keycenter=" + std::to_string(key) + " tune=" + std::to_string(key % 11 - 5) +
                       " volume=-" + std::to_string(key % 5) + ".5 offset=0 end=63 loop_mode=no_loop"
                       " ampeg_release=0.6 // key " + std::to_string(key) + "\n";
    }
    uint64_t id = 0;
    ASSERT_EQ(ImportInstrument(row, &id, 0), "");
    // One zone per region is expected: 16 layers times 128 keys is 2048. A smaller number would
    // mean that regions were dropped without an error.
    EXPECT_EQ(Zones(ReadFileText(SampleFilePathOf(id))).size(), 2048u);
}

TEST_F(SfzImport, TextsPastTheBudgetsAreRefusedAndChangeNothing) {
    // Slightly under 4 MB (4194304 bytes), which leaves room for the short region text put in
    // front of the repeated opcodes. The rows are then stopped by the script's limits and not by
    // the size of the text.
    const size_t fourMB = 4194000;
    auto repeat = [&](const std::string& unit) {
        // Whole units are added while they still fit, so the text never ends in half a header or
        // opcode. For the 7-byte "<group>" that makes 599142 copies, or 4193994 bytes.
        std::string text;
        while (text.size() + unit.size() <= fourMB) text += unit;
        return text;
    };
    // A wave file larger than the read budget: sparse, so it costs no disk.
    std::string huge = home + "/instrument2/huge.wav";
    // The folder name must match the index of the row that uses this file, which is the third one,
    // index 2. That row lists no files of its own, so the import finds the one prepared here.
    // Reordering the rows means changing this path.
    WriteFileText(huge, Constant(1));
    // Growing the file to one byte over the budget tests the boundary itself, and the added range
    // reads as zeros.
    ASSERT_EQ(truncate(huge.c_str(), (off_t)kSfzImportWaveReadBudget + 1), 0);
    const SfzRow rows[] = {
        {"headers only", repeat("<group>"), {}, {},
         "The SFZ file is too complex to import.\r\nIts import stopped at the limit of 16000000 script steps."},
        {"one region of a million opcodes", "<region> key=60 sample=a.wav " + repeat("a=b "), {{"a.wav", Constant(1)}},
         {}, "The SFZ file is too complex to import.\r\nIts import stopped at the limit of 64 MB of script memory."},
        {"a wave file past the read budget", "<region> key=60 sample=huge.wav\n", {}, {},
         "The SFZ file is too complex to import.\r\nIts zones would read more than 1024 MB of wave files."},
    };
    int index = 0;
    for (const SfzRow& row : rows) {
        uint64_t id = 0;
        EXPECT_EQ(ImportInstrument(row, &id, index++), row.error) << row.name;
        EXPECT_EQ(id, 0u) << row.name;
        EXPECT_FALSE(FileExists(library + "/import.dat")) << row.name;
        // An empty index shows that the refused import also registered no sample, besides leaving
        // no scratch file.
        EXPECT_EQ(IndexText(), "") << row.name;
    }
}

// The write hook is a lambda without captures, so the counter it shares with the test has to live
// outside the test body.
std::atomic<int> zoneWrites;

// One zone stands in for a large one: after its data the scratch file's
// position jumps to 200 bytes below the sample file limit (a hole, no disk).
TEST_F(SfzImport, AZonePastTheSampleFileLimitIsRefusedBeforeItIsWritten) {
    FileHooks saved = FileHooksTable;
    zoneWrites = 0;
    FileHooksTable.write = [](void*, int fd, const void* data, size_t count) -> ssize_t {
        ssize_t put = write(fd, data, count);
        // The third write completes the first zone. The second zone holds 100 mono float frames,
        // 400 bytes before its headers are counted, so it cannot fit in the 200 bytes left below
        // the limit.
        if (++zoneWrites == 3) lseek(fd, (off_t)kSampleFileSizeLimit - 200, SEEK_SET);
        return put;
    };
    SfzRow row{"two zones", "<region> key=60 sample=a.wav\n<region> key=61 sample=a.wav\n", {{"a.wav", Constant(1)}}};
    uint64_t id = 0;
    std::string error = ImportInstrument(row, &id, 0);
    // The real table goes back before any expectation runs, so neither the checks below nor later
    // tests go through the counting hook.
    FileHooksTable = saved;
    EXPECT_EQ(error, "The imported sample is too large (more than 512 MB).");
    // The counter standing at 3 proves that the size was checked before the second zone's first
    // write, and not noticed after it.
    EXPECT_EQ(zoneWrites.load(), 3) << "the second zone was written before it was refused";
    EXPECT_FALSE(FileExists(library + "/import.dat"));
    EXPECT_EQ(IndexText(), "");
}

// The slot kind decides how the file is read, not the .sfz extension. The text does not start with
// RIFF, so the WAV reader refuses it with its first code.
TEST_F(SfzImport, AWavetableSlotReadsTheSfzAsAWav) {
    std::string path = WriteFile("table.sfz", "<region> sample=a.wav key=60\n");
    uint64_t id = 0;
    EXPECT_STREQ(SampleDatabaseImportFile(path.c_str(), nullptr, 0, 0, kSampleKindWavetable, &id, false),
                 "The file is not in the standard WAV format. (W1)");
}

TEST_F(SfzImport, TheScriptIsBuiltIn) {
    EXPECT_GT(kSfzImportScriptLength, 1000u);
    // Equal lengths show that the constant leaves out the terminating zero and that no zero byte
    // inside the text would cut the script short.
    EXPECT_EQ(strlen(kSfzImportScriptSource), kSfzImportScriptLength);
    EXPECT_NE(std::string(kSfzImportScriptSource).find("void Start()"), std::string::npos);
}

} // namespace
