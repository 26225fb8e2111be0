// Every program's command line as a user meets it: help and version on
// standard output with status 0, usage errors with status 2, run-time
// failures with status 1, each with a message that names the file and the
// reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "base/Version.h"

namespace {

namespace fs = std::filesystem;

// Runs the built programs with tables of arguments and compares exit status and printed text.
// Table rows go through Check, which fills in the scratch folder, starts the program with HOME set
// to that folder and looks for fragments of text in the two output streams; the help and version
// test calls ProgramRun itself because it compares whole outputs. SetUp makes the folder and the
// awkward inputs some rows need, and TearDown deletes it, so no settings carry over from one test
// to the next.
const std::string kBinary = TESSARY_BINARY_DIR;
const std::string kRender = kBinary + "/bin/tessary-render";
const std::string kHost = kBinary + "/bin/tessary-host";
const std::string kScript = kBinary + "/bin/tessary-script";
const std::string kTool = kBinary + "/bin/tessary-tool";
const std::string kDemo = std::string(TESSARY_SOURCE_DIR) + "/resources/demo/demo.mid";
const std::string kSnapshot = kBinary + "/bin/tessary-snapshot";

// One run of a program and what it must show. The texts are fragments to be found anywhere in the
// stream, so a row pins the part of a message that matters and leaves the rest free to change.
struct Row {
    // A reference, so the string must outlive the row; the path constants above do.
    const std::string& program;
    std::vector<std::string> arguments; // "@" is replaced by the test's folder
    int status;
    const char* out;    // expected in standard output ("" for anything)
    const char* err;    // expected in standard error ("" for anything)
    const char* absent; // must be in neither (null for no check)
};

class ProgramOptions : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tessary-options-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // Opening a FIFO for reading blocks until somebody writes, and nobody does here, so a
        // program has to notice the file type before it reads.
        mkfifo((folder / "fifo").c_str(), 0600);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a program runs.
        std::ofstream(folder / "not-a-patch.synthpatch") << "text";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the rows in order in the same folder, so a file written by one row is still there for
    // the next. The checks are all EXPECTs: a failing row is reported and the remaining ones still
    // run.
    void Check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::vector<std::string> arguments;
            std::string shown;
            for (std::string argument : row.arguments) {
                // Replaces every "@", also inside a word: "--out=@/x.wav" becomes "--out=", the
                // folder and "/x.wav". Each search starts again at the front, so the folder's own
                // path must not contain an "@".
                for (size_t at; (at = argument.find('@')) != std::string::npos;)
                    argument.replace(at, 1, folder.string());
                shown += " " + argument;
                arguments.push_back(argument);
            }
            // The private HOME keeps the user's real settings out of the result; a row that
            // expects UserPatches to be unset depends on it.
            ProgramResult result = ProgramRun(row.program, arguments, {"HOME=" + folder.string()});
            // The program's name and its expanded arguments label every failure, since all rows
            // share the same EXPECT lines.
            std::string name = fs::path(row.program).filename().string() + shown;
            EXPECT_EQ(result.status, row.status) << name << "\nout: " << result.out << "\nerr: " << result.err;
            // An empty fragment is found at position 0, which is how "" in a row accepts any
            // output.
            EXPECT_NE(result.out.find(row.out), std::string::npos) << name << "\nout: " << result.out;
            EXPECT_NE(result.err.find(row.err), std::string::npos) << name << "\nerr: " << result.err;
            // Null means no check and must be tested first, because find cannot take a null
            // pointer.
            if (row.absent) {
                EXPECT_EQ((result.out + result.err).find(row.absent), std::string::npos) << name;
            }
            // Holds for every failing row, also for one whose err fragment is empty and would
            // accept silence.
            if (row.status != 0) {
                EXPECT_FALSE(result.err.empty()) << name << ": a failure says why";
            }
        }
    }

    fs::path folder;
};

// Every program answers --help and --version alike: on standard output,
// nothing on standard error, status 0, one version everywhere.
TEST_F(ProgramOptions, EveryProgramHasHelpAndTheOneVersion) {
    std::vector<std::string> programs = {"tessary-render", "tessary-tool", "tessary-script", "tessary-host",
                                         "tessary-snapshot"};
#ifdef TESSARY_HAS_STANDALONE
    // Built only in some configurations, so it joins the list only where it exists.
    programs.push_back("tessary");
#endif
    for (const std::string& name : programs) {
        std::string path = kBinary + "/bin/" + name;
        ProgramResult help = ProgramRun(path, {"--help"}, {"HOME=" + folder.string()});
        EXPECT_EQ(help.status, 0) << name << help.err;
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // space after the name keeps "tessary" from being satisfied by the usage line of
        // "tessary-tool".
        EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << name << ": " << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << name;
        EXPECT_EQ(help.err, "") << name;
        ProgramResult version = ProgramRun(path, {"--version"}, {"HOME=" + folder.string()});
        EXPECT_EQ(version.status, 0) << name << version.err;
        // The whole output is compared: for the tool it is "tessary-tool 1.1.0" and a line break,
        // with nothing before or after.
        EXPECT_EQ(version.out, name + " " TESSARY_VERSION_TEXT "\n");
        EXPECT_EQ(version.err, "") << name;
    }
    // The number is spelled out here on purpose of the comparison: the checks above follow the
    // macro wherever it goes, so a new version has to be entered in this line too.
    EXPECT_STREQ(TESSARY_VERSION_TEXT, "1.1.0");
}

// Rows such as "--rate 12" leave out --midi and --out and still expect the complaint about the
// rate, so a bad value must be reported before missing options are. A clash of --factory and
// --patch is a usage error with status 2, while a MIDI file that cannot be found is a run-time
// failure with status 1.
TEST_F(ProgramOptions, Render) {
    // The line breaks around "LD Classic Saw" demand a line of its own in the patch list. The last
    // row really renders: " ld  classic SAW" has to find that same patch despite its case and
    // spaces.
    Check({
        {kRender, {"-h"}, 0, "usage: tessary-render --midi IN.mid --out OUT.wav", "", nullptr},
        {kRender, {"--help"}, 0, "Exit status:", "", nullptr},
        {kRender, {"help"}, 0, "usage: tessary-render", "", nullptr},
        {kRender, {"--version"}, 0, "tessary-render ", "", nullptr},
        {kRender, {}, 2, "", "--midi IN.mid and --out OUT.wav are needed", nullptr},
        {kRender, {"--midi", kDemo}, 2, "", "--out OUT.wav is needed", nullptr},
        {kRender, {"--bogus"}, 2, "", "unknown option --bogus", nullptr},
        {kRender, {"--midi"}, 2, "", "--midi needs a value", nullptr},
        {kRender, {"-q=1"}, 2, "", "-q takes no value", nullptr},
        {kRender, {"stray.mid"}, 2, "", "unexpected word \"stray.mid\"", nullptr},
        {kRender, {"--rate", "12"}, 2, "", "--rate takes a whole number of Hz from 8000 to 384000", nullptr},
        {kRender, {"--block", "0"}, 2, "", "--block takes a whole number of frames from 1 to 16384", nullptr},
        {kRender, {"--tail", "-1"}, 2, "", "--tail takes auto or seconds from 0 to 60", nullptr},
        {kRender, {"--tail=soon"}, 2, "", "--tail takes auto", nullptr},
        {kRender,
         {"--param", "Cutoff=0.5"},
         2,
         "",
         "no parameter is called \"Cutoff\" (did you mean \"Filter Cutoff\"?)",
         nullptr},
        {kRender, {"--param", "Filter Cutof=0.5"}, 2, "", "did you mean \"Filter Cutoff\"", nullptr},
        {kRender, {"--param", "Filter Cutoff"}, 2, "", "--param takes \"NAME=VALUE\"", nullptr},
        {kRender, {"--param", "Filter Cutoff=5"}, 2, "", "Filter Cutoff takes a value from 0 to 1", nullptr},
        {kRender, {"--param", "Filter Cutoff=nan"}, 2, "", "takes a value from 0 to 1", nullptr},
        {kRender,
         {"--param", "Filter Mode=2.5"},
         2,
         "",
         "Filter Mode takes a whole number from 0 to 4095 (its items are 1-4)",
         nullptr},
        {kRender, {"--param", "Filter Mode=4096"}, 2, "", "from 0 to 4095", nullptr},
        {kRender,
         {"--midi", kDemo, "--out", "@/x.wav", "--factory", "BA Reese", "--patch", "x.synthpatch"},
         2,
         "",
         "--factory and --patch choose the same thing",
         nullptr},
        {kRender,
         {"--midi", "@/absent.mid", "--out", "@/x.wav"},
         1,
         "",
         "absent.mid: No such file or directory",
         nullptr},
        {kRender, {"--list-patches"}, 0, "\nLD Classic Saw\n", "", nullptr},
        {kRender, {"--list-params"}, 0, "Filter Cutoff", "", nullptr},
        // Both spellings of a value, names in any case, a factory name as typed.
        {kRender,
         {"--midi=" + kDemo, "--out=@/x.wav", "--tail=0", "-q", "--factory", " ld  classic SAW",
          "--param=filter cutoff=0.5"},
         0,
         "",
         "",
         nullptr},
    });
}

// A formula without --x or with a value that is no number is a usage error, status 2; a formula
// that does not compile is status 1. A bare "@" passes the test's folder itself as the script.
TEST_F(ProgramOptions, Script) {
    // The caret rows pin the columns. "x*" is shown indented by two and the caret stands just past
    // its end, where an operand is missing. For the formula of two lines only the second is shown,
    // its own two spaces added to the indent, with the caret under the first "y".
    Check({
        {kScript, {"-h"}, 0, "usage: tessary-script", "", nullptr},
        {kScript, {"--help"}, 0, "Exit status:", "", nullptr},
        {kScript, {"--version"}, 0, "tessary-script ", "", nullptr},
        {kScript, {}, 2, "", "no script given", nullptr},
        {kScript, {"--bogus"}, 2, "", "unknown option --bogus", nullptr},
        {kScript, {"--extern"}, 2, "", "--extern needs a value", nullptr},
        {kScript, {"--help=yes"}, 2, "", "--help takes no value", nullptr},
        {kScript, {"a.script", "b.script"}, 2, "", "one script at a time", nullptr},
        {kScript, {"@/absent.script"}, 1, "", "absent.script: No such file or directory", nullptr},
        {kScript, {"@"}, 1, "", ": Is a directory", nullptr},
        {kScript, {"@/fifo"}, 1, "", "fifo: not a regular file", nullptr},
        {kScript, {"--formula=x*2", "--x=0.25"}, 0, "0.5\n", "", nullptr},
        {kScript, {"--formula", "1", "--x", "abc"}, 2, "", "--x takes a number", nullptr},
        // A formula's error shows the formula and a caret, never the script it is wrapped in.
        {kScript, {"--formula", "x*", "--x", "1"}, 1, "", "\n  x*\n    ^\n", "_SetOutput"},
        {kScript, {"--formula", "sin(x)"}, 2, "", "--formula TEXT needs --x VALUE", nullptr},
        {kScript, {"--formula", "x + yy", "--x", "1"}, 1, "", "identifier 'yy'", "_Evaluate"},
        {kScript, {"--formula", "x +\n  yy", "--x", "1"}, 1, "", "\n    yy\n    ^\n", nullptr},
    });
}

// The no-folder row relies on SetUp not creating that folder. Its last field makes sure that
// "restored" appears in neither stream, while the row after it saves to a folder that exists and
// must print "state restored".
TEST_F(ProgramOptions, Host) {
    Check({
        {kHost, {"-h"}, 0, "usage: tessary-host", "", nullptr},
        {kHost, {"--version"}, 0, "tessary-host ", "", nullptr},
        {kHost, {"--bogus"}, 2, "", "unknown option --bogus", nullptr},
        {kHost, {"--save"}, 2, "", "--save needs a value", nullptr},
        {kHost, {"@/absent.so"}, 1, "", "cannot load", nullptr},
        // A failed write says why and claims nothing after it.
        {kHost, {"--save", "@/no-folder/state.bin"}, 1, "", "cannot write", "restored"},
        {kHost, {"--save=@/state.bin"}, 0, "state restored", "", nullptr},
    });
}

// A mistyped command is a usage error, status 2, but a mistyped patch name is status 1 although
// both suggest the nearest name. "ba  reese " must export without complaint: case, doubled spaces
// and a trailing space do not count in a factory name.
TEST_F(ProgramOptions, Tool) {
    Check({
        {kTool, {"-h"}, 0, "usage: tessary-tool COMMAND", "", nullptr},
        {kTool, {"help"}, 0, "Exit status:", "", nullptr},
        {kTool, {"--version"}, 0, "tessary-tool ", "", nullptr},
        {kTool, {"help", "db"}, 0, "usage: tessary-tool db list\n       tessary-tool db rate", "", nullptr},
        {kTool, {"factory", "--help"}, 0, "usage: tessary-tool factory list", "", nullptr},
        {kTool, {}, 2, "", "usage: tessary-tool COMMAND", nullptr},
        {kTool, {"fctory", "list"}, 2, "", "unknown command \"fctory\" (did you mean \"factory\"?)", nullptr},
        {kTool, {"--bogus"}, 2, "", "unknown option", nullptr},
        {kTool, {"factory"}, 2, "", "usage: tessary-tool factory list", nullptr},
        {kTool, {"db", "rate", "x.synthpatch", "9"}, 2, "", "STARS must be 0 to 5", nullptr},
        {kTool, {"png-decode", "only-one"}, 2, "", "usage: tessary-tool png-decode", nullptr},
        {kTool, {"settings", "get", "NoSuchKey"}, 1, "", "\"NoSuchKey\" is not set", nullptr},
        {kTool, {"settings", "path"}, 0, "/Library/Preferences/oblin.audio.ini", "", nullptr},
        {kTool, {"db", "list"}, 1, "", "UserPatches is not set", nullptr},
        {kTool, {"patch", "info", "@/not-a-patch.synthpatch"}, 1, "", "not-a-patch.synthpatch: ", nullptr},
        {kTool, {"factory", "export", "BA Reeze", "@/x.synthpatch"}, 1, "", "did you mean \"BA Reese\"", nullptr},
        {kTool, {"factory", "export", "ba  reese ", "@/x.synthpatch"}, 0, "", "", nullptr},
    });
}

} // namespace
