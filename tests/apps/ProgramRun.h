// Runs one of the built programs as a user would, without a shell between
// (arguments reach it exactly as given), and collects what it printed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

extern char** environ;

struct ProgramResult {
    int status = -1; // exit status, or -1 when it ended by a signal
    int signal = 0;  // the signal that ended it
    std::string out; // standard output
    std::string err; // standard error
};

// A started program whose output is collected by ProgramFinish.
struct ProgramProcess {
    pid_t pid = -1;
    int out = -1, err = -1;
};

// extraEnvironment entries ("HOME=/tmp/x") are added to (or replace) the
// test's own environment. With errorDescriptor (a terminal, say) standard
// error goes there instead of being collected.
inline ProgramProcess ProgramStart(const std::string& path, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& extraEnvironment = {}, int errorDescriptor = -1) {
    ProgramProcess process;
    int outPipe[2], errPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0) return process;
    if (errorDescriptor < 0 && pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return process;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorDescriptor < 0 ? errPipe[1] : errorDescriptor, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            replaced |= entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&process.pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) process.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    if (errPipe[1] >= 0) close(errPipe[1]);
    process.out = outPipe[0];
    process.err = errPipe[0];
    return process;
}

// Collects the output and the exit status. With a time limit the program is
// killed when it runs longer (result.signal is then SIGKILL): a program that
// hangs fails the test instead of stopping the suite.
inline ProgramResult ProgramFinish(ProgramProcess* process, double limitInSeconds = 60) {
    ProgramResult result;
    pollfd fds[2] = {{process->out, POLLIN, 0}, {process->err, POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitInSeconds);
    int open = process->err >= 0 ? 2 : 1;
    while (open > 0) {
        if (std::chrono::steady_clock::now() > deadline && process->pid > 0) kill(process->pid, SIGKILL);
        if (poll(fds, 2, 50) < 0) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char chunk[4096];
            ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                into[i]->append(chunk, (size_t)got);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int raw = 0;
    if (process->pid > 0 && waitpid(process->pid, &raw, 0) == process->pid) {
        if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) result.signal = WTERMSIG(raw);
    }
    process->pid = -1;
    return result;
}

inline ProgramResult ProgramRun(const std::string& path, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& extraEnvironment = {}, double limitInSeconds = 60) {
    ProgramProcess process = ProgramStart(path, arguments, extraEnvironment);
    return ProgramFinish(&process, limitInSeconds);
}
