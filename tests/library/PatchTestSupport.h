// An instance block for library tests, without an instrument.
#pragma once

#include "LibraryTestSupport.h"

#include <cstring>

#include "base/Stream.h"
#include "engine/PluginHooks.h"
#include "engine/PluginInstance.h"
#include "library/Patch.h"

struct TestInstance {
    MyPlugin* plugin;
    TestInstance() {
        plugin = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(plugin);
    }
    ~TestInstance() {
        PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
    }
    TestInstance(const TestInstance&) = delete;
    TestInstance& operator=(const TestInstance&) = delete;
};

// The .synthpatch image of the instance's current patch.
inline std::string PatchImage(MyPlugin* plugin) {
    ByteBuffer buffer = {};
    EXPECT_TRUE(PatchBuildFileImage(plugin, &buffer));
    std::string bytes((const char*)buffer.data, buffer.length);
    ByteBufferFree(&buffer);
    return bytes;
}

template <typename T>
inline void PokeBytes(std::string* bytes, size_t offset, T value) {
    memcpy(&(*bytes)[offset], &value, sizeof value);
}

template <typename T>
inline T PeekBytes(const std::string& bytes, size_t offset) {
    T value;
    memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

inline std::u32string Wide(const std::string& text) {
    std::u32string wide;
    for (char c : text) wide += (char32_t)(int32_t)(signed char)c;
    return wide;
}

// Curve 0's first point x lies behind the stream version byte and the
// curve's marker, loop point and count.
constexpr size_t kFirstPointXOffset = 16120 + 1 + 6;
