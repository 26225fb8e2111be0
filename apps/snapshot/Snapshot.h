// tessary-snapshot's work: a UI definition text built on a fresh instance
// (the instrument's own start-up, its resource pack and font), shown on the
// headless platform backend at a UI scale, and its first painted frame
// written as a PNG.
//
// Until the editor is linked in, every element kind the builder has no
// handler for is drawn by the layout preview (SnapshotPreview.h): its
// rectangle and its name, so a definition's layout can be looked at. When
// the editor arrives it installs its hooks instead and the same program
// shows the real editor; scripted scenarios (input and expected
// interactions for the headless backend) are the next extension.
//
// Main thread; one snapshot at a time.
#pragma once

#include <cstdint>
#include <string>

struct SnapshotOptions {
    const char* definitionPath = nullptr;
    const char* section = "default";  // "default": the main page; another: that section as a page over it
    int32_t scale = 100;              // 100 or 200
    const char* outPath = nullptr;
};

constexpr uint64_t kSnapshotDefinitionLimit = 16u << 20;  // bytes of a definition file

// Writes the PNG; false with a message (one line) when anything failed.
bool SnapshotWrite(const SnapshotOptions& options, std::string* message);
