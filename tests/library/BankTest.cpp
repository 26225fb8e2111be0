// Banks: the export and import round trip on the worker thread, the
// question and its answers, every refusal (the destination tree hashed
// before and after), samples, and teardown while a job runs or waits.
#include "SampleTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/PluginHooks.h"
#include "library/Bank.h"
#include "library/File.h"

namespace {

// Runs bank export and import jobs against folders under the fixture's home and checks the files,
// questions and messages they leave. The first helpers build bank entries byte by byte, so a test
// can hand the importer banks that the exporter would not write. A job is started with
// BankJobStart and works on its own thread while the test polls BankJobFinish until it returns
// true; the dialogs object records what the job asks and reports. Tests that replace the file or
// plugin hooks put them back after the job has ended.
std::string BankHeaderBytes(uint64_t kind, uint64_t payloadLength, const std::string& name, uint64_t sampleId = 0,
                            uint32_t sampleKind = 0, int32_t subcategory = 0) {
    BankEntryHeader header = {};
    header.magic = kBankEntryMagic;
    header.kind = kind;
    header.payloadLength = payloadLength;
    header.sampleId = sampleId;
    header.sampleKind = sampleKind;
    header.sampleSubcategory = subcategory;
    // A name as long as the field or longer fills it and leaves no terminator.
    memcpy(header.name, name.data(), std::min(name.size(), sizeof header.name));
    return std::string((const char*)&header, sizeof header);
}

// The length in the header is the payload's own; entries with a wrong length are built with
// BankHeaderBytes directly.
std::string PatchEntry(const std::string& name, const std::string& payload) {
    return BankHeaderBytes(kBankEntryPatch, payload.size(), name) + payload;
}
std::string FolderEntry(const std::string& name) { return BankHeaderBytes(kBankEntryFolder, 0, name); }
// Kind 1 ends up as category=sample in the index and kind 2 as category=wavetable.
std::string SampleEntry(uint64_t id, const std::string& name, const std::string& payload, uint32_t kind = 1,
                        int32_t subcategory = 0) {
    return BankHeaderBytes(kBankEntrySample, payload.size(), name, id, kind, subcategory) + payload;
}

// A patch file's bytes of a loadable size, different for every seed.
std::string PatchBytes(int seed, size_t size = 16200) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = (char)(i * 7 + seed * 13);
    return bytes;
}

// Separates the folder levels inside an entry's name. It is kept apart from the text that follows
// it because a hex escape takes in every hex digit after it: \x1CA in one literal would be a
// single code, not the separator and an A.
const char kSep[] = "\x1C";
// Lets a write hook tell the test's thread from the worker. Global because the hook lambdas
// capture nothing; set before the job starts.
std::thread::id testMainThread;

// Gives each test a new patches folder, set as UserPatches, and one plugin instance to run jobs
// on. A test that deletes the instance itself sets the pointer to null, so that TearDown deletes
// nothing.
class Bank : public SampleLibraryTest {
protected:
    std::string patches;
    TestInstance* instance = nullptr;

    void SetUp() override {
        SampleLibraryTest::SetUp();
        patches = home + "/patches";
        ASSERT_EQ(mkdir(patches.c_str(), 0775), 0);
        SetSetting(U"UserPatches", patches);
        // A finished job otherwise lingers before BankJobFinish returns true; 0 saves RunJob that
        // wait.
        bankJobLingerMilliseconds = 0;
        instance = new TestInstance;
    }
    void TearDown() override {
        delete instance;
        bankJobLingerMilliseconds = 3000;
        SampleLibraryTest::TearDown();
    }

    // Runs one job to its end as the job page would, polling the finish.
    bool RunJob(const std::string& bankPath, const std::string* exportFolder = nullptr) {
        std::string handed = home + "/handed";
        // The job gets an open descriptor besides the path. This file is empty, yet imports read
        // their bank, so the bytes come from the path.
        WriteFileText(handed, "");
        int fd = FileOpenReadBytes(handed.c_str(), true);
        std::u32string path = Wide(bankPath);
        std::u32string folder = exportFolder ? Wide(*exportFolder) : std::u32string();
        // A null folder makes the job an import, a folder makes it an export. False means that the
        // job did not start; true says only that it ran to its end, and a refused or failed job
        // shows in dialogs->Messages().
        if (!BankJobStart(instance->plugin, exportFolder ? folder.c_str() : nullptr, fd, path.c_str())) return false;
        EXPECT_NE(BankJobProgressText(instance->plugin), nullptr);
        while (!BankJobFinish(instance->plugin)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(BankJobProgressText(instance->plugin), nullptr);
        return true;
    }

    // The user's folders as they lie on disk, without the patch database
    // files that every finished job rewrites.
    std::vector<std::string> UserTree() {
        std::vector<std::string> tree;
        for (const std::string& entry : Tree(home))
            if (entry.find("Patch Database") == std::string::npos && entry.find("/handed") == std::string::npos)
                tree.push_back(entry);
        return tree;
    }
};

// Exports a tree, adds two samples to the bank by hand and imports it under a second home, so
// nothing on the import side can come from the source folders.
TEST_F(Bank, RoundTripKeepsTheTreeThePatchesAndTheSamples) {
    const std::string source = patches + "/Source";
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"Lead.synthpatch", PatchBytes(1)},
        {"Pads/Warm.synthpatch", PatchBytes(2, 20000)},
        {"Pads/Deep/Dark/Darker/Deepest.synthpatch", PatchBytes(3)}, // four levels down: the deepest kept
    };
    for (const auto& [name, bytes] : kept) WriteFileText(source + "/" + name, bytes);
    // An empty folder has no patch to imply it, so it survives only as a folder entry of its own.
    ASSERT_EQ(mkdir((source + "/Empty").c_str(), 0775), 0);
    std::vector<std::string> expected = Tree(source);
    // Left out: deeper than four levels, hidden, not a patch, too small to load.
    WriteFileText(source + "/Pads/Deep/Dark/Darker/Deeper/TooDeep.synthpatch", PatchBytes(4));
    WriteFileText(source + "/.hidden.synthpatch", PatchBytes(5));
    WriteFileText(source + "/notes.txt", "notes");
    WriteFileText(source + "/Small.synthpatch", "too small");

    const std::string bankPath = home + "/My Bank.synthbank";
    ASSERT_TRUE(RunJob(bankPath, &source));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    EXPECT_EQ(dialogs->jobPages, std::vector<std::string>{"Bank export in progress."});
    // The exporter writes patches and folders only; a bank may carry samples too.
    std::string sampleA = "sample file A", sampleB = std::string(5000, 'b');
    // Entries simply follow one another with no count or trailer, so appending bytes extends a
    // bank.
    WriteFileText(bankPath, ReadFileText(bankPath) + SampleEntry(0xA1, "Sample A", sampleA, 1, 3) +
                                SampleEntry(0xB2, "Table B", sampleB, 2, 8));

    // A fresh HOME on another machine.
    std::string other = home + "/other";
    setenv("HOME", other.c_str(), 1);
    // The settings are written again under the new HOME, and before the mkdir below: mkdir makes
    // one level only, so the new home folder has to exist by then.
    SetSetting(U"UserPatches", other + "/patches");
    SetSetting(U"UserContentStore", other + "/samples");
    ASSERT_EQ(mkdir((other + "/samples").c_str(), 0775), 0);
    ASSERT_TRUE(RunJob(bankPath));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    ASSERT_EQ(dialogs->Questions().size(), 1u);
    // Patches: 16200 + 20000 + 16200 = 52400 bytes, 0.05 MB. Folders: Pads, Deep, Dark, Darker and
    // Empty, plus the bank's own folder, make 6. Samples: 13 + 5000 = 5013 bytes, which round to
    // 0.01 MB.
    EXPECT_EQ(dialogs->Questions()[0],
              "This bank contains 3 patches (0.05 MB), 6 folders and 2 samples (0.01 MB). The bank will be imported "
              "to: " +
                  other + "/patches/My Bank\r\nContinue?");
    EXPECT_EQ(Tree(other + "/patches/My Bank"), expected);
    EXPECT_EQ(ReadFileText(other + "/samples/00000000000000A1.dat"), sampleA);
    EXPECT_EQ(ReadFileText(other + "/samples/00000000000000B2.dat"), sampleB);
    EXPECT_EQ(ReadFileText(other + "/samples/index.ini"),
              "\n[00000000000000A1]\ncategory=sample\nsubcategory=3\nname=Sample A\n"
              "\n[00000000000000B2]\ncategory=wavetable\nsubcategory=8\nname=Table B\n");
    // The finished job reloaded the index.
    EXPECT_STREQ(SampleIndexFindName(0xB2, nullptr), "Table B");
}

TEST_F(Bank, TheQuestionDescribesTheBankAndNoWritesNothing) {
    std::string bank = FolderEntry("Sub") +
                       PatchEntry("Sub" + std::string(kSep) + "A.synthpatch", std::string(18000, 'a')) +
                       PatchEntry("B.synthpatch", std::string(18000, 'b'));
    WriteFileText(home + "/in.synthbank", bank);
    dialogs->answer = false;
    std::vector<std::string> before = UserTree();
    ASSERT_TRUE(RunJob(home + "/in.synthbank"));
    // 36000 bytes show as 0.04 MB because a MB is a million bytes here; with 1048576 it would be
    // 0.03. Sub and the bank's own folder make 2.
    EXPECT_EQ(dialogs->Questions(),
              std::vector<std::string>{"This bank contains 2 patches (0.04 MB), 2 folders and 0 samples (0.00 MB). The "
                                       "bank will be imported to: " +
                                       patches + "/in\r\nContinue?"});
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    EXPECT_EQ(UserTree(), before);
    EXPECT_EQ(dialogs->jobPages, std::vector<std::string>{"Bank import in progress."});
}

TEST_F(Bank, WithoutAnEditorTheQuestionIsAnsweredNo) {
    WriteFileText(home + "/in.synthbank", PatchEntry("A.synthpatch", "x"));
    // With no hook to post the question there is nobody to ask. The job must still end, and end as
    // if the answer were no: no folder and no message.
    LibraryDialogHooksTable.postQuestionFromWorkerThread = nullptr;
    ASSERT_TRUE(RunJob(home + "/in.synthbank"));
    EXPECT_FALSE(FileExists(patches + "/in"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
}

// A refused bank must be recognised before the first write and before the question, even when the
// bad entry comes after a good one.
TEST_F(Bank, EveryRefusalLeavesTheFoldersUntouched) {
    WriteFileText(library + "/index.ini", "\n[0000000000000005]\ncategory=sample\nsubcategory=0\nname=Old\n");
    WriteFileText(patches + "/Mine/Keep.synthpatch", "mine");
    const std::string patch = PatchEntry("A.synthpatch", "payload");
    auto withKind = [&](uint64_t kind) { return BankHeaderBytes(kind, 0, "A.synthpatch"); };
    std::string noTerminator = BankHeaderBytes(kBankEntryPatch, 0, "");
    // The name field starts at byte 40 and is 256 bytes long; filled completely, it has no
    // terminating zero.
    memset(&noTerminator[40], 'a', 256);
    std::string badMagic = patch;
    badMagic[0] ^= 1;
    std::string sampleNoTerminator = BankHeaderBytes(kBankEntrySample, 0, "", 9);
    memset(&sampleNoTerminator[40], 'a', 256);
    // Names are checked level by level: an empty level, a hidden one, a slash or a control byte
    // refuses the bank, and so does a fifth separator. A patch also needs its suffix with
    // something before it. Sample ids 0 and 1 are refused, as is a payload length equal to
    // kBankPayloadLimit.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"kind 103 first", withKind(103) + patch},
        {"kind 103 after a good entry", patch + withKind(103)},
        {"bad magic", badMagic},
        {"a folder with a payload", BankHeaderBytes(kBankEntryFolder, 4, "F") + "abcd"},
        {"a payload of 2^28", BankHeaderBytes(kBankEntryPatch, kBankPayloadLimit, "A.synthpatch")},
        {"a payload past the end of the file", BankHeaderBytes(kBankEntryPatch, 100, "A.synthpatch") + "short"},
        {"an empty level", PatchEntry(std::string(kSep) + "A.synthpatch", "x")},
        {"an empty name", PatchEntry("", "x")},
        {"a folder named ..", FolderEntry("..")},
        {"a level named ..", PatchEntry(std::string("..") + kSep + "A.synthpatch", "x")},
        {"a level named .", PatchEntry(std::string(".") + kSep + "A.synthpatch", "x")},
        {"a hidden level", PatchEntry(std::string(".ssh") + kSep + "A.synthpatch", "x")},
        {"a slash", PatchEntry("../../A.synthpatch", "x")},
        {"an absolute path", FolderEntry("/tmp")},
        {"a control byte", PatchEntry("A\n.synthpatch", "x")},
        {"not a patch name", PatchEntry("A.sh", "x")},
        {"only the suffix", PatchEntry(std::string("F") + kSep + ".synthpatch", "x")},
        {"five separators",
         PatchEntry(std::string("a") + kSep + "b" + kSep + "c" + kSep + "d" + kSep + "e" + kSep + "A.synthpatch", "x")},
        {"no terminator in the name field", noTerminator},
        {"a sample name without terminator", sampleNoTerminator},
        {"sample id 0", SampleEntry(0, "Zero", "x")},
        {"sample id 1", SampleEntry(1, "Preview", "x")},
    };
    // If a bank got past the check, a yes would let it be written and change the tree, so a
    // refusal that does not happen cannot go unnoticed.
    dialogs->answer = true;
    for (const auto& [name, bytes] : rows) {
        WriteFileText(home + "/in.synthbank", bytes);
        std::vector<std::string> withBank = UserTree();
        dialogs->messages.clear();
        ASSERT_TRUE(RunJob(home + "/in.synthbank")) << name;
        EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{kBankTextInvalid}) << name;
        EXPECT_EQ(UserTree(), withBank) << name;
    }
    EXPECT_EQ(dialogs->Questions(), std::vector<std::string>{});
}

// An import takes the first free name: with "in" and "in (2)" there, it goes to "in (3)", and the
// question already names that folder.
TEST_F(Bank, NeverWritesIntoAFolderThatExists) {
    WriteFileText(patches + "/in/Keep.synthpatch", "mine");
    WriteFileText(patches + "/in (2)/Keep.synthpatch", "mine too");
    // Six bytes of payload are accepted: the exporter leaves out patches too small to load, but
    // the importer does not refuse them.
    WriteFileText(home + "/in.synthbank", PatchEntry("Keep.synthpatch", "bank's"));
    ASSERT_TRUE(RunJob(home + "/in.synthbank"));
    EXPECT_EQ(ReadFileText(patches + "/in/Keep.synthpatch"), "mine");
    EXPECT_EQ(ReadFileText(patches + "/in (2)/Keep.synthpatch"), "mine too");
    EXPECT_EQ(ReadFileText(patches + "/in (3)/Keep.synthpatch"), "bank's");
    EXPECT_NE(dialogs->Questions()[0].find("imported to: " + patches + "/in (3)\r\n"), std::string::npos);
    // A bank whose name is empty, or only dots, goes to "Imported Bank".
    for (const char* name : {"/.synthbank", "/...synthbank"}) {
        WriteFileText(home + name, PatchEntry("A.synthpatch", "x"));
        ASSERT_TRUE(RunJob(home + name));
    }
    EXPECT_TRUE(FileExists(patches + "/Imported Bank/A.synthpatch"));
    EXPECT_TRUE(FileExists(patches + "/Imported Bank (2)/A.synthpatch"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
}

// Duplicates pass the check; the second write then finds its name taken and stops the import. What
// was written before stays, as the first A shows.
TEST_F(Bank, DuplicatePatchesInOneBankAreAWriteError) {
    WriteFileText(home + "/in.synthbank", PatchEntry("A.synthpatch", "first") + PatchEntry("A.synthpatch", "second"));
    ASSERT_TRUE(RunJob(home + "/in.synthbank"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{kBankTextWriteError});
    EXPECT_EQ(ReadFileText(patches + "/in/A.synthpatch"), "first");
}

// The index decides, not the file: 0xAA is listed, so the user's file stays, while 0xBB has a file
// but no section and is written afresh. The second 0xAA entry is skipped like the first, so one
// bank may name an id twice.
TEST_F(Bank, SamplesAlreadyInTheLibraryAreSkippedAndOrphansReplaced) {
    WriteFileText(library + "/index.ini", "\n[00000000000000AA]\ncategory=sample\nsubcategory=0\nname=Mine\n");
    WriteFileText(SampleFilePathOf(0xAA), "my sample");
    WriteFileText(SampleFilePathOf(0xBB), "half a cop"); // an earlier import cut short
    WriteFileText(home + "/in.synthbank", SampleEntry(0xAA, "Theirs", "their sample") +
                                              SampleEntry(0xBB, "Orphan", "the whole copy") +
                                              SampleEntry(0xAA, "Again", "their sample"));
    ASSERT_TRUE(RunJob(home + "/in.synthbank"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    EXPECT_EQ(ReadFileText(SampleFilePathOf(0xAA)), "my sample");
    EXPECT_EQ(ReadFileText(SampleFilePathOf(0xBB)), "the whole copy");
    EXPECT_EQ(IndexText(),
              "\n[00000000000000AA]\ncategory=sample\nsubcategory=0\nname=Mine\n"
              "\n[00000000000000BB]\ncategory=sample\nsubcategory=0\nname=Orphan\n");
    // The bank's own folder holds no patches but is made.
    EXPECT_TRUE(FileExists(patches + "/in"));
}

// The import reads the bank twice: once to check it, before the question, and once to copy it. The
// test changes the file between the two.
TEST_F(Bank, AShortReadInTheImportPassIsAWriteError) {
    WriteFileText(home + "/in.synthbank", PatchEntry("A.synthpatch", std::string(10000, 'a')));
    // Holds the answer back, so the job waits at the question. RunJob would poll for ever here,
    // hence the separate start and finish.
    dialogs->answerLater = true;
    std::string handed = home + "/handed";
    WriteFileText(handed, "");
    std::u32string path = Wide(home + "/in.synthbank");
    ASSERT_TRUE(BankJobStart(instance->plugin, nullptr, FileOpenReadBytes(handed.c_str(), true), path.c_str()));
    while (dialogs->Questions().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The bank shrinks while the user reads the question.
    ASSERT_EQ(truncate((home + "/in.synthbank").c_str(), 296 + 5000), 0);
    {
        std::lock_guard<std::mutex> lock(dialogs->mutex);
        LibraryQuestionAnswer(dialogs->pending[0], true);
        dialogs->pending.clear();
    }
    while (!BankJobFinish(instance->plugin)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{kBankTextWriteError});
}

// Bytes the worker may still write before the hook reports a full disk. Atomic since the test sets
// it and the worker counts it down.
std::atomic<uint64_t> bytesBeforeFull;

TEST_F(Bank, AnImportThatRunsOutOfSpaceLeavesNoCutPatch) {
    WriteFileText(home + "/in.synthbank",
                  PatchEntry("A.synthpatch", PatchBytes(1)) + PatchEntry("B.synthpatch", PatchBytes(2, 20000)));
    FileHooks saved = FileHooksTable;
    testMainThread = std::this_thread::get_id();
    // The worker's disk fills up part of the way into the second patch; the
    // main thread's patch database still writes.
    bytesBeforeFull = 16200 + 8192;
    // The allowance is 16200 + 8192 = 24392 bytes: all of A fits, and B fails with at most 8192 of
    // its 20000 bytes written.
    FileHooksTable.write = [](void*, int fd, const void* data, size_t count) -> ssize_t {
        if (std::this_thread::get_id() == testMainThread) return write(fd, data, count);
        if (bytesBeforeFull < count) {
            errno = ENOSPC;
            return -1;
        }
        bytesBeforeFull -= count;
        return write(fd, data, count);
    };
    bool ran = RunJob(home + "/in.synthbank");
    // Put back before the assertion, which would return from the test and leave the hook in place
    // for later ones.
    FileHooksTable = saved;
    ASSERT_TRUE(ran);
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{kBankTextWriteError});
    // The first patch whole, no part of the second, no temporary file.
    EXPECT_EQ(ReadFileText(patches + "/in/A.synthpatch"), PatchBytes(1));
    EXPECT_EQ(Tree(patches + "/in").size(), 1u);
}

// The id of a process that has ended (a child, reaped).
pid_t GoneProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is reaped, a dead child still holds its process id and would look alive.
    waitpid(child, nullptr, 0);
    return child;
}

// Writes killed before their rename leave temporary files; the next write
// into their folder removes those of processes that are gone, and only
// those: a running process may be in the middle of writing its own.
TEST_F(Bank, TemporaryFilesOfKilledWritesGoWhenTheirFolderIsNextWritten) {
    std::string gone = std::to_string(GoneProcess()), self = std::to_string(getpid());
    std::string running = std::to_string(getppid());
    std::string preferences = home + "/Library/Preferences";
    // The process id inside the name decides: one that is gone, this process, or its parent, which
    // is still running. A name without the leading dot, or with another base name, stays whatever
    // its id.
    const struct {
        std::string folder, name;
        bool stays;
    } rows[] = {
        {preferences, ".oblin.audio.ini." + gone + ".3.tmp", false},
        {preferences, ".oblin.audio.ini." + self + ".4.tmp", true},
        {preferences, ".oblin.audio.ini." + running + ".1.tmp", true},
        {preferences, "oblin.audio.ini." + gone + ".3.tmp", true}, // not a name this system gives
        {preferences, ".notes." + gone + ".tmp", true},
        {patches, ".Patch Database.dat." + gone + ".0.tmp", false},
        {home, ".bank-" + gone + "-0.tmp", false},
        {home, ".bank-" + running + "-7.tmp", true},
        {library, ".bank-sample-" + gone + "-2.tmp", false},
        {library, "import.dat", false}, // an import's scratch file, left by one killed
    };
    for (const auto& row : rows) WriteFileText(row.folder + "/" + row.name, "left over");
    // One write into each folder: a setting, a bank export (whose finish
    // writes the patch database) and a sample import.
    SetSetting(U"UIRefresh", "17");
    WriteFileText(patches + "/Full/A.synthpatch", PatchBytes(1));
    std::string full = patches + "/Full";
    ASSERT_TRUE(RunJob(home + "/out.synthbank", &full));
    uint64_t id = 0;
    ASSERT_EQ(Import(WavMono16(Ramp(64)), "Kick", &id), "");
    for (const auto& row : rows) EXPECT_EQ(FileExists(row.folder + "/" + row.name), row.stays) << row.name;
}

// Deleting the instance joins the worker, which is waiting for an answer that has not come. The
// stop has to end that wait as a no, so nothing is imported and nothing reported.
TEST_F(Bank, TeardownWhileTheQuestionWaitsAnswersNo) {
    WriteFileText(home + "/in.synthbank", PatchEntry("A.synthpatch", "x"));
    dialogs->answerLater = true;
    PluginHooks savedHooks = PluginHooksTable;
    // Connects the plugin's teardown to BankJobStop. The table is put back only after the instance
    // is deleted, because the delete goes through it.
    PluginHooksTable.bankJobStop = [](void*, MyPlugin* plugin) { BankJobStop(plugin); };
    std::string handed = home + "/handed";
    WriteFileText(handed, "");
    std::u32string path = Wide(home + "/in.synthbank");
    ASSERT_TRUE(BankJobStart(instance->plugin, nullptr, FileOpenReadBytes(handed.c_str(), true), path.c_str()));
    while (dialogs->Questions().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete instance; // joins the worker: the pending question must not hold it
    instance = nullptr;
    PluginHooksTable = savedHooks;
    EXPECT_FALSE(FileExists(patches + "/in"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    // The editor answers after the instance is gone: nothing happens.
    std::lock_guard<std::mutex> lock(dialogs->mutex);
    LibraryQuestionAnswer(dialogs->pending[0], true);
    dialogs->pending.clear();
}

TEST_F(Bank, ExportRefusesWithItsTexts) {
    ASSERT_EQ(mkdir((patches + "/Empty").c_str(), 0775), 0);
    std::string empty = patches + "/Empty";
    ASSERT_TRUE(RunJob(home + "/out.synthbank", &empty));
    std::string missing = patches + "/Missing";
    ASSERT_TRUE(RunJob(home + "/out.synthbank", &missing));
    WriteFileText(patches + "/Full/A.synthpatch", PatchBytes(1));
    std::string full = patches + "/Full";
    ASSERT_TRUE(RunJob(home + "/no such folder/out.synthbank", &full));
    EXPECT_EQ(dialogs->Messages(),
              (std::vector<std::string>{"No patches were found in the folder. The bank was not saved.",
                                        "The selected patch folder could not be accessed. The bank was not saved.",
                                        "The selected output file could not be accessed. The bank was not saved."}));
    EXPECT_FALSE(FileExists(home + "/out.synthbank"));
}

TEST_F(Bank, ExportFollowsNoLinks) {
    const std::string source = patches + "/Source";
    WriteFileText(source + "/Lead.synthpatch", PatchBytes(1));
    WriteFileText(source + "/Pads/Warm.synthpatch", PatchBytes(2));
    WriteFileText(patches + "/Outside.synthpatch", PatchBytes(3));
    WriteFileText(home + "/Elsewhere/Far.synthpatch", PatchBytes(4));
    const std::string entries[] = {PatchEntry("Lead.synthpatch", PatchBytes(1)), FolderEntry("Pads"),
                                   PatchEntry("Pads" + std::string(kSep) + "Warm.synthpatch", PatchBytes(2))};
    const struct {
        const char* name; // a link in the exported folder
        std::string target;
    } links[] = {
        {"Self", "."},                                         // the folder itself: every patch again and again
        {"Up", ".."},                                          // the folder above: patches outside the choice
        {"Far", home + "/Elsewhere"},                          // another folder
        {"Loose.synthpatch", patches + "/Outside.synthpatch"}, // a patch outside the choice
    };
    for (const auto& link : links) {
        // One link at a time, removed at the end of the round, so a failure points to its link.
        // The relative targets resolve from the folder that holds the link: .. is the patches
        // folder.
        std::string at = source + "/" + link.name;
        ASSERT_EQ(symlink(link.target.c_str(), at.c_str()), 0) << link.name;
        const std::string bankPath = home + "/Linked.synthbank";
        ASSERT_TRUE(RunJob(bankPath, &source));
        EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{}) << link.name;
        // Exactly the three entries, in whatever order the folder lists them.
        std::string bank = ReadFileText(bankPath);
        // Three headers of 296 bytes and two patches of 16200 make 33288. With that size and each
        // entry found, there is no room for anything else.
        EXPECT_EQ(bank.size(), entries[0].size() + entries[1].size() + entries[2].size()) << link.name;
        for (const std::string& entry : entries) EXPECT_NE(bank.find(entry), std::string::npos) << link.name;
        unlink(at.c_str());
    }
}

// The export must not touch the older file until the new bank is complete. Here the worker's first
// write already fails, so the older bytes have to survive and no temporary file may be left.
TEST_F(Bank, AFailedExportLeavesTheOlderBank) {
    WriteFileText(patches + "/Full/A.synthpatch", PatchBytes(1));
    WriteFileText(home + "/out.synthbank", "the older bank");
    FileHooks saved = FileHooksTable;
    testMainThread = std::this_thread::get_id();
    // Only the worker's disk is full, so the patch database still writes.
    FileHooksTable.write = [](void*, int fd, const void* data, size_t count) -> ssize_t {
        if (std::this_thread::get_id() == testMainThread) return write(fd, data, count);
        errno = ENOSPC;
        return -1;
    };
    std::string full = patches + "/Full";
    bool ran = RunJob(home + "/out.synthbank", &full);
    FileHooksTable = saved;
    ASSERT_TRUE(ran);
    EXPECT_EQ(dialogs->Messages(),
              std::vector<std::string>{"The selected output file could not be accessed. The bank was not saved."});
    EXPECT_EQ(ReadFileText(home + "/out.synthbank"), "the older bank");
    for (const std::string& entry : Tree(home)) EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

std::atomic<int> slowWrites;

// A teardown in the middle of an export must not wait for the rest, and it leaves no cut bank, no
// temporary file and no message.
TEST_F(Bank, TeardownDuringAnExportStopsAtTheNextChunk) {
    WriteFileText(patches + "/Big/A.synthpatch", PatchBytes(1, 2000000));
    PluginHooks savedHooks = PluginHooksTable;
    PluginHooksTable.bankJobStop = [](void*, MyPlugin* plugin) { BankJobStop(plugin); };
    FileHooks saved = FileHooksTable;
    slowWrites = 0;
    FileHooksTable.write = [](void*, int fd, const void* data, size_t count) -> ssize_t {
        slowWrites++;
        // 2 ms for each of some 489 writes makes about a second of export, enough for the delete
        // to land inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return write(fd, data, count);
    };
    std::string handed = home + "/handed";
    WriteFileText(handed, "");
    std::u32string path = Wide(home + "/out.synthbank");
    std::u32string folder = Wide(patches + "/Big");
    ASSERT_TRUE(BankJobStart(instance->plugin, folder.c_str(), FileOpenReadBytes(handed.c_str(), true), path.c_str()));
    while (slowWrites < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Three writes have begun by now, so the export is under way. The hooks are put back only
    // after this has joined the worker, which calls the write hook until then.
    delete instance;
    instance = nullptr;
    FileHooksTable = saved;
    PluginHooksTable = savedHooks;
    EXPECT_LT(slowWrites.load(), 400); // 2,000,000 bytes would take 489 chunks
    EXPECT_FALSE(FileExists(home + "/out.synthbank"));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
    for (const std::string& entry : Tree(home)) EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
}

TEST_F(Bank, TeardownCutsTheLingerShort) {
    WriteFileText(patches + "/Full/A.synthpatch", PatchBytes(1));
    PluginHooks savedHooks = PluginHooksTable;
    PluginHooksTable.bankJobStop = [](void*, MyPlugin* plugin) { BankJobStop(plugin); };
    bankJobLingerMilliseconds = 600000; // a teardown that waited it out would hang the test
    std::string handed = home + "/handed";
    WriteFileText(handed, "");
    std::u32string path = Wide(home + "/out.synthbank");
    std::u32string folder = Wide(patches + "/Full");
    ASSERT_TRUE(BankJobStart(instance->plugin, folder.c_str(), FileOpenReadBytes(handed.c_str(), true), path.c_str()));
    // The bank is complete before the page lingers.
    while (!FileExists(home + "/out.synthbank")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A hanging delete would never get to an assertion, so a second thread aborts after 300 rounds
    // of 100 ms, about 30 seconds. The linger time doubles as the all-clear: the test sets it to 0
    // after the delete, and the watchdog then ends within a round.
    std::thread watchdog([] {
        for (int i = 0; i < 300 && bankJobLingerMilliseconds != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (bankJobLingerMilliseconds != 0) {
            fprintf(stderr, "teardown waited for the linger\n");
            abort();
        }
    });
    EXPECT_FALSE(BankJobFinish(instance->plugin)); // still lingering
    delete instance;
    instance = nullptr;
    // Before the join, which would otherwise wait until the watchdog aborts.
    bankJobLingerMilliseconds = 0;
    watchdog.join();
    PluginHooksTable = savedHooks;
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
}

// The second argument is true for a patch name, false for a folder name.
TEST(BankNames, AcceptExactlyWhatTheExporterWrites) {
    // Returns one static field that the next call overwrites, so each result is used up within its
    // own check.
    auto name = [](const std::string& text) {
        static char field[kBankNameBytes];
        memset(field, 0, sizeof field);
        memcpy(field, text.data(), std::min(text.size(), sizeof field));
        return field;
    };
    // Ends with a separator, so adding P.synthpatch keeps it at four separators, which pass, while
    // e and one more separator make five, which do not.
    std::string four = std::string("a") + kSep + "b" + kSep + "c" + kSep + "d" + kSep;
    EXPECT_TRUE(BankEntryNameIsValid(name(four + "P.synthpatch"), true));
    EXPECT_TRUE(BankEntryNameIsValid(name(four + "e"), false));
    EXPECT_FALSE(BankEntryNameIsValid(name(four + "e" + kSep + "P.synthpatch"), true));
    EXPECT_TRUE(BankEntryNameIsValid(name("Bass Patch (2).synthpatch"), true));
    EXPECT_FALSE(BankEntryNameIsValid(name("Bass.synthpatch" + std::string(kSep)), true));
    EXPECT_FALSE(BankEntryNameIsValid(name("Bass\x7F.synthpatch"), true));
    EXPECT_TRUE(BankEntryNameIsValid(name(std::string(254, 'x')), false));
}

} // namespace
