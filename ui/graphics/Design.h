// Vector design files: INI texts whose sections are the nodes, paints and
// effects of a drawing (dial and slider frames). A render request names a
// top-level node and passes variables that replace "$NAME" values and set
// the render scale, extra size and offset.
//
// Main thread only: the renderer keeps the parsed sections and the caller's
// variables in one process-wide record for the duration of a render, so one
// render runs at a time. Rendering allocates (a layer and a coverage mask of
// the output size per node level); a failed allocation gives an empty image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/graphics/Path.h"

// Bounds on what a hostile or broken design can ask for.
constexpr int32_t DesignImageDimensionLimit = 2048; // widest or tallest rendered image, pixels
constexpr int64_t DesignImagePixelLimit = 1048576;  // pixels of one rendered image
constexpr int DesignNodeDepthLimit = 32;            // nesting of children (cycles end here)
constexpr int DesignNodeBudget = 2048;              // nodes drawn by one render
constexpr int DesignPolygonPointLimit = 1024;       // vertices of a regular polygon
constexpr int DesignGradientStopLimit = 256;
constexpr float DesignBlurRadiusLimit = 100.0f; // pixels (dial shadows use a few dozen)
// The work of one render, counted in pixel visits: every node pays for its
// layer and mask, each fill and stroke, each shadow buffer and each blur
// (buffer pixels times the blur's cost per pixel). A render that would pass
// the budget ends with an empty image, so no text, however nested its blurs,
// keeps the main thread for long. Real designs use a small fraction of it.
constexpr uint64_t DesignWorkBudget = 1ull << 26;
// Blurs with at most this many taps each side are convolved directly; wider
// ones run as box passes whose cost does not grow with the radius.
constexpr int DesignBlurDirectTapLimit = 16;
constexpr int DesignBlurBoxPasses = 6;

struct DesignPair {
    const char* key;
    const char* value;
    double number;       // the value as a number, once asked for (literal values only)
    uint8_t numberState; // 0 not parsed yet, 1 a number, 2 not a number
};

struct DesignSection {
    const char* title;
    DesignPair* pairs; // in text order
    uint64_t count;
    uint64_t capacity;
};

struct DesignVariable {
    const char* name;
    const char* value;
};

// Pixels 0xAARRGGBB, straight alpha, rows top first; malloc'd, owned by the
// caller (free). An empty image has width and height 0 and no pixels.
struct DesignImage {
    uint32_t width;
    uint32_t height;
    uint32_t* pixels;
};

// Renders the node whose "name" is nodeName into a new image; returns 1 when
// such a node exists (out written), else 0 (out untouched). text is modified.
int DesignRender(char* text, size_t size, const char* nodeName, const DesignVariable* variables, uint64_t variableCount,
                 DesignImage* out);

// A design text parsed once and rendered many times (the frames of a dial
// differ only in their variables): DesignRenderDocument renders exactly as
// DesignRender does with the same text. The document keeps a private copy.
struct DesignDocument;
DesignDocument* DesignDocumentParse(const char* text, size_t size);
void DesignDocumentFree(DesignDocument* document);
int DesignRenderDocument(DesignDocument* document, const char* nodeName, const DesignVariable* variables,
                         uint64_t variableCount, DesignImage* out);

// The renderer keeps one layer per node level between renders of one image
// size; this lets them go (a skin's reload, a program's end).
void DesignRenderRelease();

// As DesignRender, for the section with that title (tools and tests).
int DesignRenderSection(const char* text, size_t size, const char* title, const DesignVariable* variables,
                        uint64_t variableCount, DesignImage* out);

// Sizes, renders and writes out the node section with that title (during a
// render). Returns 1.
int DesignRenderTopLevel(const char* title, DesignImage* out);

// Lookups valid during a render.
const DesignSection* DesignSectionFind(const char* title);
// The value with a "$" reference resolved; null for an absent key or an
// unsupplied variable.
const char* DesignSectionGet(const DesignSection* section, const char* key);
// DesignParseNumber of DesignSectionGet, with literal values parsed once.
double DesignSectionNumber(const DesignSection* section, const char* key, double fallback);
const char* DesignVariableFind(const char* name);

// Number parsing of design values: decimal text only (no hex, inf or nan);
// fallback when the text is absent or not a number.
double DesignParseNumber(const char* text, double fallback);
long DesignParseInteger(const char* text, long fallback);

// 2x3 matrices (m0 m1 m2 / m3 m4 m5).
PathPoint DesignTransformPoint(const float m[6], float x, float y);
void DesignMatrixMultiply(const float a[6], const float b[6], float out[6]); // a · b, b applied first
int DesignMatrixInvert(const float m[6], float out[6]);                      // 0 when singular

// Node rendering (see DesignRender.cpp).
void DesignRenderNode(const char* title, DesignImage* image, float matrix[6], float tx, float ty, float scale);
void DesignParsePaint(PathPaint* paint, const DesignSection* section, const float n[6], float width, float height);
void DesignImageComposite(DesignImage* destination, const DesignImage* source, int32_t x, int32_t y, int blend,
                          float opacity);
// Float image: blue, green, red, alpha per pixel, plus one border pixel after
// the last row. Returns 0 when its scratch memory cannot be had.
int DesignGaussianBlur(float* pixels, uint32_t width, uint32_t height, int clampEdges, float radius);
// Pixel visits per pixel that DesignGaussianBlur spends at this radius.
int DesignBlurCost(float radius);
void DesignAddArcCorner(PathOutline* outline, PathPoint p1, PathPoint p2, PathPoint centre);
