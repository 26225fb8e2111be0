// tessary-tool's sample, bank and patch blend commands, run as a user runs
// them in a temporary HOME: what they print, the exact texts of refusals and
// the exit status (0 done, 1 refused, 2 usage).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/TemporaryFolder.h"
#include "tests/library/WavTestFiles.h"

namespace {

// Drives the tool through whole user sessions, where one command's files and settings are the next
// command's input. Each test starts from its own temporary home, writes its input files there, and
// calls Run, which starts one process and hands back its status and both outputs. State passes
// between calls only through that home folder, so the order of the calls within a test matters.
// The refusal texts are compared in full, so rewording a message in the tool breaks these tests.
const std::string kTool = TESSARY_BINARY_DIR "/bin/tessary-tool";

// The outcome of one process; status is its exit code, or -1 when it did not start or did not exit
// normally.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so check the command's status before
// comparing contents.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The stream closes on return, so the bytes are written out before a tool
// started afterwards reads them.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A 16-bit mono WAV of n samples of a ramp that seed shifts.
std::string Wav(int n, int seed) { return WavMono16(Ramp((size_t)n, seed)); }

// Splits a command line the way the tests write it: words separated by
// spaces, single quotes around a word with spaces.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // any records that a word has begun, which an empty word cannot show by itself: '' yields an
    // empty word, while two spaces in a row yield none.
    bool quoted = false, any = false;
    for (char c : line) {
        // The quote is dropped and only toggles the state, so it may also stand inside a word: a'b
        // c'd becomes the one word ab cd.
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // No space follows the last word, so it is stored here.
    if (any) words.push_back(word);
    return words;
}

class ToolSample : public ::testing::Test {
protected:
    TemporaryFolder folder{"tessary-tool"};
    // Must stay declared after folder, since members are initialised in declaration order and this
    // one reads folder.
    std::string home = folder.string();

    // Runs the tool in home with HOME set to it, no shell in between.
    ToolRun Run(const std::string& arguments, const std::string& input = "") {
        // Each call reuses these three files, so the results are copied into strings before
        // returning.
        std::string out = home + "/.out", err = home + "/.err", in = home + "/.in";
        // Written even when input is empty, so a command that asks a question reads end of file
        // instead of waiting on the terminal.
        WriteAll(in, input);
        // argv will point into these strings, so words must outlive the spawn and must not change
        // once the pointers are taken.
        std::vector<std::string> words = Words(arguments);
        std::vector<char*> argv = {(char*)kTool.c_str()};
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string homeVariable = "HOME=" + home;
        // HOME is the whole environment; no variable of the test process reaches the tool.
        std::vector<char*> environment = {homeVariable.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Makes relative names in the arguments, such as Kick.01.wav, resolve inside home.
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        // If the spawn fails this stays -1, which WIFEXITED does not take for a normal exit, so
        // the caller gets -1 and not a status the tests expect.
        int status = -1;
        if (posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environment.data()) == 0)
            waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }
};

TEST_F(ToolSample, ImportsListsRenamesAndDeletes) {
    WriteAll(home + "/Kick.01.wav", Wav(500, 1));
    WriteAll(home + "/Snare.wav", Wav(500, 2));
    ToolRun first = Run("sample import --note 60 Kick.01.wav");
    ASSERT_EQ(first.status, 0) << first.err;
    // 16 hexadecimal digits of the id and a newline.
    ASSERT_EQ(first.out.size(), 17u);
    std::string kick = first.out.substr(0, 16);
    EXPECT_EQ(kick.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The repeated import is refused with status 1 but still prints the id of the sample already
    // there.
    ToolRun again = Run("sample import --note 60 Kick.01.wav");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, kick + "\n");
    EXPECT_EQ(again.err, "tessary-tool sample: Kick.01.wav: The sample has already been imported into the library.\n");
    ToolRun table = Run("sample import --category wavetable --subcategory 8 Snare.wav");
    ASSERT_EQ(table.status, 0) << table.err;
    std::string snare = table.out.substr(0, 16);

    // Kick.01.wav is listed as Kick: the name loses .01 as well as the extension.
    std::vector<std::string> lines = {kick + "  sample  0  Kick\n", snare + "  wavetable  8  Snare\n"};
    // The list is ordered by id, not by import. The ids have equal length and use only 0-9 and
    // A-F, so comparing them as strings gives their numeric order.
    if (snare < kick) std::swap(lines[0], lines[1]);
    EXPECT_EQ(Run("sample list").out, lines[0] + lines[1]);

    ToolRun renamed = Run("sample rename " + kick + " 'Big Kick'");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_NE(Run("sample list").out.find(kick + "  sample  0  Big Kick\n"), std::string::npos);
    EXPECT_EQ(Run("sample delete " + kick).status, 0);
    EXPECT_EQ(Run("sample list").out, snare + "  wavetable  8  Snare\n");
    ToolRun gone = Run("sample delete " + kick);
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "tessary-tool sample: " + kick + ": This sample has already been deleted.\n");
    ToolRun missing = Run("sample import nothing.wav");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tessary-tool sample: nothing.wav: The selected file could not be accessed.\n");
    // These are usage errors with status 2, unlike the missing file above with status 1. Note 128
    // is one past the MIDI range of 0 to 127.
    for (const char* usage : {"sample", "sample import", "sample import --note 128 Kick.01.wav",
                              "sample import --category drum Kick.01.wav", "sample rename XYZ name", "sample frob"})
        EXPECT_EQ(Run(usage).status, 2) << usage;
}

// The SFZ importer's progress lines show only with --verbose, and without
// colour codes when standard error is no terminal.
TEST_F(ToolSample, TheSfzImportersLinesShowOnlyWhenAskedFor) {
    WriteAll(home + "/a.wav", Wav(500, 3));
    WriteAll(home + "/one.sfz", "<region> sample=a.wav key=60\n");
    ToolRun quiet = Run("sample import one.sfz");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // Another key keeps this file from being a copy of the first one, as importing the same thing
    // twice can be refused.
    WriteAll(home + "/two.sfz", "<region> sample=a.wav key=62\n");
    ToolRun verbose = Run("sample import --verbose two.sfz");
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("Zone a.wav: "), std::string::npos) << verbose.err;
    // The escape character begins a terminal colour code; standard error is a plain file here.
    EXPECT_EQ(verbose.err.find('\x1b'), std::string::npos) << verbose.err;
}

TEST_F(ToolSample, ExportsAndImportsABank) {
    // Without a patch folder there is nowhere to import to, and the tool says so.
    WriteAll(home + "/some.synthbank", std::string(296, 'x'));
    // The same bytes are refused as an invalid bank further down, so this message shows that the
    // patch folder is checked first.
    ToolRun nowhere = Run("bank import some.synthbank --answer yes");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err,
              "tessary-tool bank: UserPatches is not set, so there is no patch folder to import into "
              "(tessary-tool settings set UserPatches FOLDER)\n");

    ASSERT_EQ(Run("settings set UserPatches '" + home + "/patches'").status, 0);
    // mkdir creates one level only, so home/patches must already exist by now.
    ASSERT_EQ(mkdir((home + "/patches/Src").c_str(), 0775), 0);
    ASSERT_EQ(Run("patch save-init patches/Src/Init.synthpatch").status, 0);
    // Src is looked up in the patch folder, while out.synthbank is written relative to the working
    // directory.
    ToolRun exported = Run("bank export Src out.synthbank");
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "out.synthbank: 1 patch, 0 samples\n");
    // Declining is a normal outcome with status 0. The target folder out takes its name from the
    // bank file.
    ToolRun declined = Run("bank import out.synthbank --answer no");
    EXPECT_EQ(declined.status, 0);
    EXPECT_EQ(declined.out,
              "This bank contains 1 patch (0.02 MB), 1 folder and 0 samples (0.00 MB). The bank will be "
              "imported to: " +
                  home + "/patches/out\nContinue?\n");
    struct stat info;
    EXPECT_NE(stat((home + "/patches/out").c_str(), &info), 0);
    // Without --answer the reply is read from standard input.
    ToolRun typed = Run("bank import out.synthbank", "yes\n");
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(ReadAll(home + "/patches/out/Init.synthpatch"), ReadAll(home + "/patches/Src/Init.synthpatch"));

    WriteAll(home + "/bad.synthbank", std::string(296, 'x'));
    ToolRun bad = Run("bank import bad.synthbank --answer yes");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "tessary-tool bank: bad.synthbank: The selected file does not contain a valid Tessary bank. "
              "Maybe it was saved by a newer version?\n");
    ToolRun empty = Run("bank export Nothing x.synthbank");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "tessary-tool bank: exporting " + home +
                             "/patches/Nothing to x.synthbank: The selected patch folder could not be accessed. The "
                             "bank was not saved.\n");
    EXPECT_EQ(Run("bank import out.synthbank --answer maybe").status, 2);
}

TEST_F(ToolSample, BlendsAPatchFile) {
    ASSERT_EQ(Run("patch save-init init.synthpatch").status, 0);
    std::string other = ReadAll(home + "/init.synthpatch");
    // Sets the top byte of each of 276 little-endian floats from offset 116 up to 1220. A stored 0
    // becomes 0x3F000000, which is 0.5, and a stored 1 (0x3F800000) stays 1. The file must hold at
    // least 1220 bytes.
    for (size_t at = 116; at < 116 + 4 * 276; at += 4) other[at + 3] = 0x3F; // every value near 0.5 or more
    WriteAll(home + "/other.synthpatch", other);
    ASSERT_EQ(Run("patch blend other.synthpatch --seed 5 --out a.synthpatch").status, 0);
    // The same seed must give the same bytes; the comparison with init.synthpatch below shows that
    // the blend changed something.
    ASSERT_EQ(Run("patch blend other.synthpatch --seed 5 --out b.synthpatch").status, 0);
    EXPECT_EQ(ReadAll(home + "/a.synthpatch"), ReadAll(home + "/b.synthpatch"));
    EXPECT_NE(ReadAll(home + "/a.synthpatch"), ReadAll(home + "/init.synthpatch"));
    WriteAll(home + "/short.synthpatch", "short");
    ToolRun refused = Run("patch blend short.synthpatch --out c.synthpatch");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "tessary-tool patch blend: short.synthpatch: The selected file did not contain a supported patch.\n");
    EXPECT_EQ(Run("patch blend nowhere.synthpatch --out c.synthpatch").err,
              "tessary-tool patch blend: nowhere.synthpatch: The selected file could not be accessed.\n");
    // --out is required, and a seed that is no number is a usage error too.
    EXPECT_EQ(Run("patch blend other.synthpatch").status, 2);
    EXPECT_EQ(Run("patch blend other.synthpatch --seed x --out c.synthpatch").status, 2);
}

} // namespace
