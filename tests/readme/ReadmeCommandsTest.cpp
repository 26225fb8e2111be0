// Every command the README shows, run in order as a reader would type them:
// in a folder laid out like the source tree after .ci/demo (build/release is
// this build, resources/ the sources' and song.mid a file of the reader's
// own), with a HOME of its own, through bash. Each must exit 0.
//
// A command block is a fenced block marked sh, bash, shell or console (or
// unmarked), or an indented block. A few commands cannot run here and are
// named below with the reason; the live instrument runs on an Xvfb display
// and a JACK server with the dummy driver (started here, stopped by process
// id), and is told to quit after three seconds.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/TemporaryFolder.h"
#include "tests/apps/ProgramRun.h"
#include "tests/apps/standalone/ServerProcess.h"

// Under AddressSanitizer: what the client library keeps for the life of
// the process is its own, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\n"; }

namespace {

namespace fs = std::filesystem;

struct ReadmeCommand {
    int line; // of the README, where the command starts
    std::string text;
};

// The commands of the README's command blocks, continuation lines joined.
std::vector<ReadmeCommand> ReadmeCommands(const std::string& readme) {
    std::vector<ReadmeCommand> commands;
    std::istringstream lines(readme);
    std::string line, pending;
    int number = 0, pendingLine = 0;
    bool fenced = false, commandFence = false, blank = true, indented = false;
    auto take = [&](std::string text) {
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos) return;
        text = text.substr(start);
        if (text.compare(0, 2, "$ ") == 0) text = text.substr(2);
        if (pending.empty()) pendingLine = number;
        if (!text.empty() && text.back() == '\\') {
            pending += text.substr(0, text.size() - 1);
            return;
        }
        pending += text;
        if (pending[0] != '#') commands.push_back({pendingLine, pending});
        pending.clear();
    };
    while (std::getline(lines, line)) {
        number++;
        if (line.compare(0, 3, "```") == 0) {
            if (!fenced) {
                std::string language = line.substr(3);
                commandFence = language.empty() || language == "sh" || language == "bash" || language == "shell" ||
                               language == "console";
            }
            fenced = !fenced;
            blank = false;
            continue;
        }
        if (fenced) {
            if (commandFence) take(line);
            continue;
        }
        bool isBlank = line.find_first_not_of(" \t") == std::string::npos;
        if (line.compare(0, 4, "    ") == 0 && !isBlank && (blank || indented)) {
            indented = true;
            take(line);
        } else if (!isBlank) {
            indented = false;
        }
        blank = isBlank;
    }
    return commands;
}

// Commands that cannot run in a test, and why.
struct ReadmeSkip {
    const char* start;
    const char* reason;
};
const ReadmeSkip kSkipped[] = {
    {".ci/", "builds (this test runs in what it built)"},
    {"sudo ", "installs packages"},
    {"play ", "needs a sound card"},
    {"aconnect ", "needs a MIDI keyboard"},
    {"jack_connect ", "needs a MIDI keyboard"},
};

const char kLive[] = "build/release/bin/tessary";

// The live instrument: the program itself, with options or without.
bool IsLive(const std::string& command) {
    size_t length = sizeof kLive - 1;
    return command.compare(0, length, kLive) == 0 && (command.size() == length || command[length] == ' ');
}

// An Xvfb display and a JACK server with the dummy driver, for the live
// instrument; both stopped by process id.
struct LiveServers {
    XvfbServer xvfb;
    pid_t jack = -1;
    std::string server = "tessary-readme-" + std::to_string(getpid());
    std::string missing; // why they are not up
    ~LiveServers() { ServerStop(&jack); }

    bool Start(const std::vector<std::string>& environment) {
        std::string jackd = ServerFindProgram("jackd");
        if (jackd.empty()) return missing = "jackd is not installed", false;
        if (!xvfb.Start()) return missing = "Xvfb is not installed or did not start", false;
        std::vector<std::string> jackEnvironment = environment;
        jackEnvironment.push_back("JACK_DEFAULT_SERVER=" + server);
        jack = ServerSpawn(jackd, {"--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r", "48000"},
                           jackEnvironment);
        // Up once a client can open it.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (jack > 0 && std::chrono::steady_clock::now() < deadline) {
            jack_status_t status;
            jack_client_t* client = jack_client_open(
                "readme-probe", (jack_options_t)(JackNoStartServer | JackServerName), &status, server.c_str());
            if (client) {
                jack_client_close(client);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        missing = "the JACK server with the dummy driver did not start within 30 s";
        return false;
    }
};

TEST(Readme, EveryCommandRuns) {
    std::ifstream file(TESSARY_SOURCE_DIR "/README.md");
    std::string readme((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(readme.empty());
    std::vector<ReadmeCommand> commands = ReadmeCommands(readme);
    ASSERT_GT(commands.size(), 10u) << "the README's command blocks were not found";

    TemporaryFolder folder("tessary-readme");
    fs::path work = folder.path() / "tessary", home = folder.path() / "home";
    fs::create_directories(work / "build");
    fs::create_directories(home);
    fs::create_directory_symlink(TESSARY_BINARY_DIR, work / "build" / "release");
    fs::create_directory_symlink(TESSARY_SOURCE_DIR "/resources", work / "resources");
    fs::copy_file(TESSARY_SOURCE_DIR "/tests/apps/render/fixtures/parts.mid", work / "song.mid");
    std::vector<std::string> environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string() + "/.config",
                                            "NO_AT_BRIDGE=1", "JACK_NO_AUDIO_RESERVATION=1",
                                            "LSAN_OPTIONS=suppressions=" TESSARY_SOURCE_DIR
                                            "/tests/apps/standalone/sanitizer-suppressions.txt"};

    LiveServers servers;
    bool serversTried = false, serversUp = false;
    std::vector<std::string> skipped;
    for (const ReadmeCommand& command : commands) {
        std::string where = "README.md:" + std::to_string(command.line) + ": " + command.text;
        const ReadmeSkip* skip = nullptr;
        for (const ReadmeSkip& candidate : kSkipped)
            if (command.text.compare(0, strlen(candidate.start), candidate.start) == 0) skip = &candidate;
        if (skip) {
            skipped.push_back(where + " (" + skip->reason + ")");
            continue;
        }
        std::vector<std::string> commandEnvironment = environment;
        std::string text = command.text;
        if (IsLive(text)) {
            if (!serversTried) serversUp = servers.Start(environment), serversTried = true;
            if (!serversUp) {
                skipped.push_back(where + " (" + servers.missing + ")");
                continue;
            }
            commandEnvironment.push_back("DISPLAY=" + servers.xvfb.display);
            commandEnvironment.push_back("JACK_DEFAULT_SERVER=" + servers.server);
            // It plays until closed.
            if (text.find("--list-devices") == std::string::npos) text += " --exit-after-ms 3000";
        }
        ProgramResult result = ProgramRun(
            "/bin/bash", {"-o", "pipefail", "-c", "cd '" + work.string() + "' && " + text}, commandEnvironment, 180);
        EXPECT_EQ(result.status, 0) << where << "\nout: " << result.out << "\nerr: " << result.err;
        if (IsLive(text) && text.find("--exit-after-ms") != std::string::npos) {
            EXPECT_NE(result.err.find("tessary: playing through jack"), std::string::npos)
                << where << ": it plays through the JACK server\n"
                << result.err;
        }
    }
    for (const std::string& line : skipped) std::printf("not run: %s\n", line.c_str());
}

} // namespace
