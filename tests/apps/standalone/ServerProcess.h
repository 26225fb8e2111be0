// The servers the display and live-audio tests need, started by the test
// and stopped by their process id: an Xvfb X server (its display number
// read from -displayfd) and a JACK server with the dummy driver.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A program found on PATH, or empty.
inline std::string ServerFindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

inline pid_t ServerSpawn(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, int passDescriptor = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passDescriptor >= 0) posix_spawn_file_actions_adddup2(&actions, passDescriptor, 3);
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> merged;
    for (char** e = environ; *e; e++) merged.push_back(*e);
    merged.insert(merged.end(), environment.begin(), environment.end());
    for (std::string& entry : merged) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends the server by its process id: SIGTERM, then SIGKILL after a second.
inline void ServerStop(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    for (int i = 0; i < 100; i++) {
        if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

struct XvfbServer {
    pid_t pid = -1;
    std::string display; // ":N"

    // False when Xvfb is missing or did not come up within 30 seconds (a loaded machine starts it slowly).
    bool Start(const std::string& screen = "1920x1080x24") {
        std::string program = ServerFindProgram("Xvfb");
        if (program.empty()) return false;
        int ready[2];
        if (pipe(ready) != 0) return false;
        pid = ServerSpawn(program, {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, ready[1]);
        close(ready[1]);
        std::string number;
        pollfd fd = {ready[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid > 0 && std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (poll(&fd, 1, 100) <= 0) continue;
            char chunk[16];
            ssize_t got = read(ready[0], chunk, sizeof chunk);
            if (got <= 0) break;
            number.append(chunk, (size_t)got);
        }
        close(ready[0]);
        if (number.find('\n') == std::string::npos) {
            ServerStop(&pid);
            return false;
        }
        display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    void Stop() { ServerStop(&pid); }
    ~XvfbServer() { Stop(); }
};
