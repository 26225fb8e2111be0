// End-to-end runs of the tessary-script program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ScriptTestSupport.h"

namespace {

const std::string kTool = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-script";

struct RunResult {
    int status;
    std::string standardError;
};

// The redirection is added at the end, so in a pipeline it applies to the last command, the tool,
// and not to printf. The status is also that of the last command.
RunResult RunTool(const std::string& command) {
    // Tests may run in parallel processes: one file per process.
    std::string errorPath = ::testing::TempDir() + "tessary_script_stderr_" + std::to_string(getpid()) + ".txt";
    int raw = system((command + " 2>" + errorPath).c_str());
    // A command that did not exit normally gives -1, which no real exit status can equal.
    RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ""};
    std::ifstream file(errorPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    result.standardError = text.str();
    remove(errorPath.c_str());
    return result;
}

TEST(ScriptTool, InterpolationErrorFromStandardInput) {
    // printf turns "%%" into one percent sign, so the script read from standard input holds
    // "100%".
    RunResult result = RunTool("printf 'void Start() { Log(\"100%%\"); }' | " + kTool + " -");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, Report("void Start() { Log(\"100%\"); }", 1,
                                           "Strings are not allowed within a string interpolation expression.\n"));
}

TEST(ScriptTool, ExternalFunctionsByName) {
    std::string path = ::testing::TempDir() + "tessary_script_host_" + std::to_string(getpid()) + ".script";
    std::string source = "void Host(str text, int n) #extcall;\nvoid Start() { Host(\"x\", 1); }\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool opens it.
    std::ofstream(path, std::ios::binary) << source;
    RunResult with = RunTool(kTool + " --extern Other --extern Host " + path);
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(with.standardError, "");
    RunResult without = RunTool(kTool + " " + path);
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.standardError, Report(source, 1, "No such external function 'Host'.\n"));
    RunResult clean = RunTool("printf 'void Start() { }' | " + kTool + " -");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.standardError, "");
    std::remove(path.c_str());
}

} // namespace
