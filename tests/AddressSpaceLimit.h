// Runs a piece of a test in a child process whose address space is capped
// just above what it already uses, so that allocations beyond the cap fail
// for real (not through a fake allocator). Sanitizer builds cannot use it:
// their shadow memory does not fit under such a cap.
#pragma once

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

// The child runs body() with extraBytes to spare and exits with what it
// returns (0-255). The result is that exit status, or -1 when the child did
// not exit normally (a crash).
template <class Body>
int RunWithAddressSpaceLimit(uint64_t extraBytes, Body body) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1) pages = 0;
            fclose(f);
        }
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (rlim_t)extraBytes;
        setrlimit(RLIMIT_AS, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
