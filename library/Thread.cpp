/*
 * Runs a function on a pthread and lets its owner poll for the end. ThreadCreate gives the worker
 * a heap record whose atomic flag the worker clears as its last access; ThreadTryJoin joins only
 * after that, while ThreadJoin waits. The order is create, join, release.
 */
#include "library/Thread.h"

#include <pthread.h>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "thread handle must fit the record");

static void* ThreadRunner(void* context) {
    ThreadRunnerRecord* runner = (ThreadRunnerRecord*)context;
    runner->function(runner->argument);
    runner->running.store(0);
    return nullptr;
}

int ThreadCreate(ThreadRecord* record, ThreadFunction function, uint64_t argument) {
    ThreadRunnerRecord* runner = new (std::nothrow) ThreadRunnerRecord;
    if (!runner) return -1;
    // Set before pthread_create, since the worker may store 0 before that call returns.
    runner->running.store(1);
    runner->argument = argument;
    runner->function = function;
    record->runner = runner;
    pthread_t thread;
    int result = pthread_create(&thread, nullptr, ThreadRunner, runner);
    if (result == 0) {
        record->thread = (uint64_t)thread;
        record->started = 1;
        record->joined = 0;
    }
    // After a failed start the runner stays in the record until ThreadRelease.
    return result;
}

bool ThreadTryJoin(ThreadRecord* record) {
    if (record->joined) return true;
    if (!record->started || !record->runner || record->runner->running.load()) return false;
    pthread_join((pthread_t)record->thread, nullptr);
    record->joined = 1;
    return true;
}

void ThreadJoin(ThreadRecord* record) {
    if (record->joined || !record->started) return;
    pthread_join((pthread_t)record->thread, nullptr);
    record->joined = 1;
}

// Join first: a running worker still uses the runner.
void ThreadRelease(ThreadRecord* record) {
    delete record->runner;
    record->runner = nullptr;
    record->joined = 0;
    record->started = 0;
}

bool ThreadWasStarted(const ThreadRecord* record) { return record->started != 0; }
