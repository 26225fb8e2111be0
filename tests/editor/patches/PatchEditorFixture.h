// The patch pieces' test fixture: a fresh instrument under a temporary HOME
// (its "UserPatches" is HOME/Patches) with the real editor opened from the
// build's resource pack on the headless backend, at UI scale 100 or 200.
// Input goes in only through the window adapter; every interaction the test
// did not script fails it, and so do scripted answers left unused.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/snapshot/EditorSession.h"
#include "base/Stream.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "tests/editor/EditorFixture.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

inline std::u32string Wide(const std::string& text) {
    std::u32string wide;
    for (char c : text) wide += (char32_t)(int32_t)(signed char)c;
    return wide;
}

inline std::string Narrow(const char32_t* wide) {
    std::string text;
    for (size_t i = 0; wide && wide[i]; i++) text += (char)wide[i];
    return text;
}

class PatchEditorTest : public EditorTest {
protected:
    using EditorTest::Expect;
    void Expect(const std::string& line) { EditorTest::Expect(line.c_str()); }
    bool TranscriptHas(const std::string& text) const {
        return std::string(HeadlessTranscript()).find(text) != std::string::npos;
    }

    // A patch file below "UserPatches": the current patch with parameter 2
    // set to value (a distinct value makes a distinct file) and the author.
    void WritePatch(const std::string& relative, float value, const char* author = "author") {
        char* field = plugin->synth.shapes->author;
        char saved[40];
        memcpy(saved, field, sizeof saved);
        memset(field, 0, sizeof saved);
        strncpy(field, author, sizeof saved - 1);
        ByteBuffer image = {};
        bool built = PatchBuildFileImage(plugin, &image);
        memcpy(field, saved, sizeof saved);
        ASSERT_TRUE(built);
        std::string bytes((const char*)image.data, image.length);
        ByteBufferFree(&image);
        memcpy(&bytes[116 + 2 * 4], &value, sizeof value);
        std::string path = patches + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Loads a user file as the menu does, so it becomes the current patch.
    void LoadUser(const std::string& relative) {
        std::u32string path = Wide(patches + "/" + relative);
        ASSERT_TRUE(PatchLoadFromPath(plugin, path.c_str(), true));
    }
    std::string CurrentUser() const {
        const void* reference = plugin->currentPatchRef;
        if (!reference) return "(none)";
        uint32_t marker;
        memcpy(&marker, reference, 4);
        if (marker == kPatchCurrentRefFactory) return "(factory)";
        std::string path = Narrow((const char32_t*)reference);
        return path.compare(0, patches.size() + 1, patches + "/") == 0 ? path.substr(patches.size() + 1) : path;
    }

    void ClickAt(int32_t x, int32_t y, int32_t kind = kUIButtonLeft) {
        int32_t px = x * session.scale / 100, py = y * session.scale / 100;
        EditorSessionButton(&session, px, py, kind, true);
        EditorSessionButton(&session, px, py, kind, false);
    }
    void MoveTo(int32_t x, int32_t y) { EditorSessionMove(&session, x * session.scale / 100, y * session.scale / 100); }
    // The frame, drawn now; a pixel at a design point.
    uint32_t Pixel(int32_t x, int32_t y) {
        UIInvalidate(plugin);
        EditorSessionDraw(&session);
        const UIFramebuffer& fb = ui->framebuffer;
        uint32_t px = (uint32_t)(x * session.scale / 100), py = (uint32_t)(y * session.scale / 100);
        return px < fb.width && py < fb.height ? fb.pixels[(size_t)py * fb.width + px] : 0;
    }

    std::string patches = home.string() + "/Patches";
};

// The same at both scales.
class PatchEditorScaleTest : public PatchEditorTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override { Start(GetParam()); }
};
