// Worker threads: a small record that is started, polled and released by its
// owner (the bank job lives in the plug-in instance). The owner's thread
// polls with ThreadTryJoin, which never blocks while the worker runs.
#pragma once

#include <atomic>
#include <cstdint>

typedef void (*ThreadFunction)(uint64_t argument);

struct ThreadRunnerRecord {
    std::atomic<uint64_t> running; // 1 until the function has returned
    uint64_t argument;
    ThreadFunction function;
};

struct ThreadRecord {
    uint64_t thread;
    uint8_t joined;
    uint8_t started;
    ThreadRunnerRecord* runner;
};

int ThreadCreate(ThreadRecord* record, ThreadFunction function, uint64_t argument);
bool ThreadTryJoin(ThreadRecord* record);
void ThreadJoin(ThreadRecord* record);
void ThreadRelease(ThreadRecord* record);
bool ThreadWasStarted(const ThreadRecord* record);
