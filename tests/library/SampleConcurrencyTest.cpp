// Two instances import samples while a third imports a bank carrying
// samples on its worker thread, and another process imports into the same
// library meanwhile: every section lands in index.ini exactly once and
// every sample file holds its own sample. Run under the tsan preset too.
#include "SampleTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "library/Bank.h"
#include "library/WavImport.h"

namespace {

constexpr int kImportsPerInstance = 8;
constexpr size_t kFrames = 60000; // long enough that the imports overlap
constexpr int kBankSamples = 40;
constexpr int kChildImports = 16;

// An entry is the raw header followed directly by its payload, so a bank is entries joined end to
// end. The header starts zeroed because its bytes go out as they are, with the unused tail of
// name.
std::string BankSampleEntry(uint64_t id, const std::string& payload) {
    BankEntryHeader header = {};
    header.magic = kBankEntryMagic;
    header.kind = kBankEntrySample;
    header.payloadLength = payload.size();
    header.sampleId = id;
    header.sampleKind = 1;
    snprintf(header.name, sizeof header.name, "Bank %016llX", (unsigned long long)id);
    return std::string((const char*)&header, sizeof header) + payload;
}

// The sample file the import of wav must leave behind.
std::string Converted(const std::string& wav) {
    float* data = nullptr;
    uint64_t frames = 0;
    SampleFileHeader header;
    EXPECT_EQ(SampleDatabaseReadWAV((const uint8_t*)wav.data(), wav.size(), true, kSampleKindSample, 0, -1, nullptr, -1,
                                    -1, -1, &data, &frames, &header, 1.0f),
              nullptr);
    std::string file((const char*)&header, sizeof header);
    file.append((const char*)data, frames * 4);
    free(data);
    return file;
}

class SampleConcurrency : public SampleLibraryTest {};

TEST_F(SampleConcurrency, NoSectionIsLostWhileABankImportRuns) {
    std::string patches = home + "/patches";
    ASSERT_EQ(mkdir(patches.c_str(), 0775), 0);
    SetSetting(U"UserPatches", patches);
    bankJobLingerMilliseconds = 0;

    std::string bank;
    std::set<uint64_t> expected;
    for (int i = 0; i < kBankSamples; i++) {
        uint64_t id = 0x1000 + (uint64_t)i;
        // Length and fill byte both follow i, so a mixed-up file shows: entry 3 has the id 0x1003
        // and 20003 bytes of value 3.
        bank += BankSampleEntry(id, std::string(20000 + i, (char)i));
        expected.insert(id);
    }
    WriteFileText(home + "/in.synthbank", bank);

    // Another process importing into the same library, started while this
    // one has no thread yet.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // fork copies just the calling thread. A lock held by another thread at that moment would stay
    // locked in the child for good.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char go;
        // The child gives up its own write end first. Otherwise read could not report end of file
        // if the parent stopped before writing, and the child would wait forever.
        close(gate[1]);
        if (read(gate[0], &go, 1) != 1) _exit(100);
        int failures = 0;
        for (int i = 0; i < kChildImports; i++) {
            uint64_t id = 0;
            failures += Import(WavMono16(Ramp(kFrames, 1000 + i)), "Child", &id) != "";
        }
        // _exit skips the fixture's TearDown and the exit handlers, which are the parent's to run.
        // The status carries the number of failed imports, at most 16, because an EXPECT here
        // would not reach the parent's result.
        _exit(failures);
    }

    TestInstance importerA, importerB, banker;
    std::string handed = home + "/handed";
    WriteFileText(handed, "");
    std::u32string path = Wide(home + "/in.synthbank");
    close(gate[0]);
    ASSERT_TRUE(BankJobStart(banker.plugin, nullptr, FileOpenReadBytes(handed.c_str(), true), path.c_str()));
    ASSERT_EQ(write(gate[1], "g", 1), 1);
    close(gate[1]);

    std::vector<std::pair<uint64_t, std::string>> imported;
    for (int i = 0; i < kImportsPerInstance; i++) {
        for (MyPlugin* plugin : {importerA.plugin, importerB.plugin}) {
            // Importer A gets even ramps and B odd ones (i = 3 gives 6 and 7), so no two of these
            // imports share their input.
            std::string wav = WavMono16(Ramp(kFrames, i * 2 + (plugin == importerB.plugin)));
            uint64_t id = 0;
            ASSERT_EQ(Import(wav, "Parent", &id), "");
            imported.push_back({id, wav});
            expected.insert(id);
        }
    }
    while (!BankJobFinish(banker.plugin)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(childStatus));
    EXPECT_EQ(WEXITSTATUS(childStatus), 0);
    for (int i = 0; i < kChildImports; i++) {
        std::string wav = WavMono16(Ramp(kFrames, 1000 + i));
        // The child's ids stay in its own memory, so they are computed again: the hash of the
        // file's bytes followed by the root note 0 as four bytes.
        imported.push_back({HashFNV1a64Pair(wav.data(), wav.size(), "\0\0\0\0", 4), wav});
        expected.insert(imported.back().first);
    }
    bankJobLingerMilliseconds = 3000;
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});

    // The child's sections reach this process through the file, so the index is read again before
    // it is compared.
    SampleDatabaseReloadIndex();
    // A multiset keeps a section that was written twice visible; a set would hide it.
    std::multiset<uint64_t> listed;
    for (uint64_t i = 0; i < sampleIndex.count; i++) listed.insert(sampleIndex.entries[i].id);
    EXPECT_EQ(listed, std::multiset<uint64_t>(expected.begin(), expected.end()));
    for (const auto& [id, wav] : imported) EXPECT_EQ(ReadFileText(SampleFilePathOf(id)), Converted(wav)) << id;
    for (int i = 0; i < kBankSamples; i++)
        EXPECT_EQ(ReadFileText(SampleFilePathOf(0x1000 + (uint64_t)i)), std::string(20000 + i, (char)i));
    EXPECT_FALSE(FileExists(library + "/import.dat"));
}

} // namespace
