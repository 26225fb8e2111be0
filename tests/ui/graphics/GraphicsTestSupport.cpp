/*
 * Gives the graphics tests surfaces filled with one value, edge lists made from points, and
 * pictures saved below the build folder.
 */
#include "GraphicsTestSupport.h"

#include <sys/stat.h>

#include <cstring>

#include "ui/graphics/ImageWrite.h"

std::string GraphicsTestOutputPath(const std::string& fileName) {
    std::string folder = std::string(TESSARY_BINARY_DIR) + "/test-output";
    // Parent before child, since mkdir creates one level only. Its result is ignored because the
    // folder usually exists from an earlier run.
    mkdir(folder.c_str(), 0755);
    folder += "/graphics";
    mkdir(folder.c_str(), 0755);
    return folder + "/" + fileName;
}

std::string GraphicsTestWritePicture(const std::string& fileName, const uint32_t* pixels, uint32_t width,
                                     uint32_t height, bool framebufferOrder) {
    std::string path = GraphicsTestOutputPath(fileName);
    const char* message = nullptr;
    ImageWritePNG(path.c_str(), pixels, width, height, width,
                  framebufferOrder ? kImageOrderFramebuffer : kImageOrderARGB, &message);
    return path;
}

TestSurface::TestSurface(uint32_t width, uint32_t height, uint32_t fill) {
    PathSurfaceCreate(&surface, width, height, 0);
    for (size_t i = 0; i < (size_t)width * height; i++) surface.bits[i] = fill;
}

TestSurface::~TestSurface() { PathSurfaceDestroy(&surface); }

float TestSurface::coverage(uint32_t x, uint32_t y) const {
    float v;
    // A coverage mask fill leaves a float's bits in each pixel; memcpy reads them back without
    // breaking the aliasing rules.
    memcpy(&v, &surface.bits[(size_t)y * surface.width + x], 4);
    return v;
}

PathEdgeList TestPolygonEdges(const std::vector<PathPoint>& points) {
    // The caller owns the returned list and normally passes it to a fill, which consumes it.
    PathEdgeList list = PathEdgeListEmpty();
    PathEdgeListAddPolygon(&list, points.data(), 1, 0, points.size());
    return list;
}
