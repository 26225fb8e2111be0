/*
 * Carries an instance's state between a file and the instrument's host interface as plain bytes;
 * the load's result tells a fresh start from a file the exit must not overwrite.
 */
#include "apps/standalone/StandaloneState.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "apps/common/AppCommandLine.h"
#include "apps/standalone/StandaloneOptions.h"

StandaloneStateResult StandaloneStateLoad(const AUPluginInterface* unit, AUInstance* instance, const char* path,
                                          std::string* message) {
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone counts as present, not
    // missing. Errors other than ENOENT also go on to the read.
    if (lstat(path, &info) != 0 && errno == ENOENT) return kStandaloneStateMissing;
    std::vector<uint8_t> bytes;
    if (!AppReadFile(path, kStandaloneStateLimit, &bytes, message)) return kStandaloneStateRefused;
    AUStatus status = unit->restoreStateBytes(instance, bytes.data(), bytes.size());
    if (status != AUStatusNoError) {
        *message = std::string(path) + ": not a state of this instrument (status " + std::to_string(status) + ")";
        return kStandaloneStateRefused;
    }
    return kStandaloneStateLoaded;
}

bool StandaloneStateSave(const AUPluginInterface* unit, AUInstance* instance, const char* path, std::string* message) {
    CFValue* data = nullptr;
    AUStatus status = unit->saveStateBytes(instance, &data);
    if (status != AUStatusNoError || !data) {
        *message = "the instrument did not hand out its state (status " + std::to_string(status) + ")";
        if (data) unit->valueRelease(data);
        return false;
    }
    bool written = AppWriteFile(path, unit->dataBytes(data), unit->dataLength(data), message);
    // The write reads the bytes held by data, so the release comes after it, whether or not it
    // succeeded.
    unit->valueRelease(data);
    return written;
}
