#include "platform/ResPack.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/Hash.h"
#include "library/FactoryFiles.h"
#include "resources/ResPackLayout.h"

static const uint8_t* resPackBase;             // null while unmapped
static FactoryFileSource resPackFactorySource; // the factory rows over the mapped pack

static const char kResPackBundlePath[] = "/Tessary.component/Contents/Resources/respack.dat";
// An LV2 bundle holds the pack beside its binary.
static const char kResPackBesidePath[] = "/respack.dat";
static const char kResPackInsideBundlePath[] = "/../Resources/respack.dat";
// Installed: programs in <prefix>/bin, the library in <prefix>/lib or
// <prefix>/lib/<multiarch>, the pack in <prefix>/share/tessary.
static const char kResPackInstalledPath[] = "/../share/tessary/respack.dat";
static const char kResPackInstalledDeeperPath[] = "/../../share/tessary/respack.dat";
#ifndef TESSARY_INSTALLED_PACK
#define TESSARY_INSTALLED_PACK "/usr/local/share/tessary/respack.dat"
#endif

static bool ResPackFail(const char** message, const char* text) {
    if (message) *message = text;
    return false;
}

// The real folder of the object this code is linked into (the instrument's
// shared library, or a program that links the subsystems statically), with
// every symbolic link resolved: a link to the program or the library looks
// where the real file lies.
static bool ResPackOwnFolder(char* out, uint64_t capacity) {
    Dl_info info = {};
    char path[PATH_MAX];
    const char* found = nullptr;
    if (dladdr((const void*)&ResPackOwnFolder, &info) && info.dli_fname && strchr(info.dli_fname, '/'))
        found = info.dli_fname;
    if (!found) {
        // The main program can be reported by its bare name.
        ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0) return false;
        path[length] = 0;
        found = path;
    }
    char real[PATH_MAX];
    if (realpath(found, real)) found = real;
    const char* slash = strrchr(found, '/');
    uint64_t length = (uint64_t)(slash - found);
    if (length + 1 > capacity) return false;
    memcpy(out, found, length);
    out[length] = 0;
    return true;
}

static bool ResPackJoin(char* out, uint64_t capacity, const char* folder, const char* tail) {
    uint64_t a = strlen(folder), b = strlen(tail);
    if (a + b + 1 > capacity) return false;
    memcpy(out, folder, a);
    memcpy(out + a, tail, b + 1);
    return true;
}

bool ResPackDefaultPath(char* out, uint64_t capacity) {
    char folder[PATH_MAX];
    if (!ResPackOwnFolder(folder, sizeof folder)) return false;
    size_t length = strlen(folder);
    bool inLV2Bundle = length >= 4 && !strcmp(folder + length - 4, ".lv2");
    return ResPackJoin(out, capacity, folder, inLV2Bundle ? kResPackBesidePath : kResPackBundlePath);
}

bool ResPackLoadFromPath(const char* path, const char** message) {
    if (resPackBase) return true;
    if (kResPackSize == 0) return ResPackFail(message, "this build has no resource pack");
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ResPackFail(message, "the resource pack is missing");
    struct stat info;
    // Bytes past the end of a file fault when read through a mapping, so a
    // short file is refused before it is mapped.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (uint64_t)info.st_size != kResPackSize) {
        close(fd);
        return ResPackFail(message, "the resource pack has the wrong size");
    }
    void* mapped = mmap(nullptr, kResPackSize, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return ResPackFail(message, "the resource pack could not be mapped");
    // A pack from another build would send every table offset astray.
    if (HashFNV1a64(mapped, kResPackSize) != kResPackHash) {
        munmap(mapped, kResPackSize);
        return ResPackFail(message, "the resource pack does not belong to this build");
    }
    resPackBase = (const uint8_t*)mapped;
    resPackFactorySource =
        FactoryFileSource{FactoryFileTable, FactoryFileOffsets, kResPackFactoryFileCount, resPackBase, kResPackSize};
    FactoryFileHooksTable = FactoryFileHooksFor(&resPackFactorySource);
    return true;
}

bool ResPackLoad(const char** message) {
    if (resPackBase) return true;
    char folder[PATH_MAX], path[PATH_MAX];
    if (!ResPackOwnFolder(folder, sizeof folder)) return ResPackFail(message, "the library's folder is unknown");
    // Beside the file, then the installed layout, then where this build
    // installs the pack (for a copy of an installed program).
    const char* why = nullptr;
    for (const char* tail : {kResPackBesidePath, kResPackBundlePath, kResPackInsideBundlePath, kResPackInstalledPath,
                             kResPackInstalledDeeperPath, ""}) {
        const char* reason = nullptr;
        bool joined = *tail ? ResPackJoin(path, sizeof path, folder, tail)
                            : ResPackJoin(path, sizeof path, "", TESSARY_INSTALLED_PACK);
        if (joined && ResPackLoadFromPath(path, &reason)) return true;
        // A pack that is there but unusable says more than one that is not.
        if (joined && (!why || access(path, F_OK) == 0)) why = reason;
    }
    return ResPackFail(message, why ? why : "the resource pack is missing");
}

void ResPackLoadAtStart() {
    const char* message = nullptr;
    if (ResPackLoad(&message)) return;
    char path[PATH_MAX];
    if (!ResPackDefaultPath(path, sizeof path)) snprintf(path, sizeof path, "respack.dat");
    fprintf(stderr, "Tessary: %s (%s); factory patches and built-in graphics are unavailable\n", message, path);
}

void ResPackUnload() {
    if (!resPackBase) return;
    if (FactoryFileHooksTable.user == &resPackFactorySource) FactoryFileHooksTable = FactoryFileHooks{};
    munmap((void*)resPackBase, kResPackSize);
    resPackBase = nullptr;
}

const uint8_t* ResPack(uint64_t offset) {
    if (!resPackBase || offset >= kResPackSize) return nullptr;
    return resPackBase + offset;
}

const uint8_t* ResPackRange(uint64_t offset, uint64_t size) {
    if (!resPackBase || offset > kResPackSize || size > kResPackSize - offset) return nullptr;
    return resPackBase + offset;
}

bool ResPackIsMapped() { return resPackBase != nullptr; }

bool ResPackFindBlock(const char* name, uint64_t* offset, uint64_t* size) {
    for (uint64_t i = 0; name && i < kResPackBlockCount; i++) {
        if (strcmp(ResPackBlocks[i].name, name)) continue;
        *offset = ResPackBlocks[i].offset;
        *size = ResPackBlocks[i].size;
        return true;
    }
    return false;
}

bool ResPackFindNamed(const char* path, uint64_t* offset, uint64_t* size) {
    if (!path) return false;
    uint64_t low = 0, high = kResPackNamedFileCount;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        int order = strcmp(ResPackNamedFiles[middle].path, path);
        if (order == 0) {
            *offset = ResPackNamedFiles[middle].offset;
            *size = ResPackNamedFiles[middle].size;
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return false;
}
