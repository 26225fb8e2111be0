// Shared helpers of the graphics tests: surfaces and pictures in the build folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/graphics/Path.h"

// Folder for pictures the tests leave behind (created on demand).
std::string GraphicsTestOutputPath(const std::string& fileName);
// Writes 0xAARRGGBB pixels to the output folder; returns the path.
std::string GraphicsTestWritePicture(const std::string& fileName, const uint32_t* pixels, uint32_t width,
                                     uint32_t height, bool framebufferOrder = false);

// A surface with its own pixels, freed with the object.
struct TestSurface {
    PathSurface surface = {};
    TestSurface(uint32_t width, uint32_t height, uint32_t fill = 0);
    ~TestSurface();
    uint32_t& at(uint32_t x, uint32_t y) { return surface.bits[(size_t)y * surface.width + x]; }
    float coverage(uint32_t x, uint32_t y) const;
};

PathEdgeList TestPolygonEdges(const std::vector<PathPoint>& points);
