// tessary-snapshot's work: the real editor opened on a fresh instance
// through the headless platform backend, under a temporary HOME (so the
// user's own settings and folders are never touched) with the settings the
// command line gives, and either its first frame written as a PNG or a
// scenario (Scenario.h) run with its screenshots written to a folder.
//
// Main thread; one snapshot at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SnapshotOptions {
    int32_t scale = 100;                                       // 100 or 200
    std::vector<std::pair<std::string, std::string>> settings; // written before the instrument starts
    const char* definitionPath = nullptr;                      // a UI definition to show instead of the pack's
    const char* section = nullptr;                             // a section of it shown as a page over the main page
    const char* scriptPath = nullptr;                          // a scenario; outPath is then a folder
    const char* outPath = nullptr;
};

constexpr uint64_t kSnapshotDefinitionLimit = 16u << 20; // bytes of a definition file

// Writes the PNG or runs the scenario; false with a message (one line, or
// the scenario's failure) when anything failed.
bool SnapshotWrite(const SnapshotOptions& options, std::string* message);
