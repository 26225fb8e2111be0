// Path stroker: turns the contours of a PathOutline into the outline of
// their stroke, as a PathEdgeList that PathFill fills under the nonzero rule.
// Widths may differ on the two sides of the path (how strokes are placed
// inside, centred on or outside a shape). Main thread; allocates.
#pragma once

#include "ui/graphics/Path.h"

enum PathJoin : uint32_t { kPathJoinMiter = 0, kPathJoinBevel = 1, kPathJoinRound = 2 };
enum PathCap : uint32_t { kPathCapButt = 0, kPathCapSquare = 1, kPathCapRound = 2 };

struct PathStrokeStyle {
    float leftWidth; // left of the direction of travel (image y down)
    float rightWidth;
    uint32_t join;    // PathJoin
    float miterExtra; // a miter point is kept while within width + miterExtra of the vertex
    uint32_t cap;     // PathCap, open paths only
};

struct PathDash {
    float on;
    float off;
    const PathStrokeStyle* style;
};

// Growable point list used while stroking.
struct PathPointList {
    PathPoint* points;
    uint64_t count;
    uint64_t capacity;
};

// open bit 0 set: every contour is an open polyline.
PathEdgeList PathStroke(const PathOutline* outline, const PathStrokeStyle* style, uint32_t open);
void PathStrokePolyline(PathEdgeList* edges, const PathPoint* points, uint64_t count, const PathStrokeStyle* style,
                        int open);
// Strokes the on runs of a cycling dash pattern along the whole outline.
// A pattern whose lengths do not add up to more than zero draws nothing.
PathEdgeList PathStrokeDashed(const PathOutline* outline, const PathDash* dashes, uint64_t dashCount, uint32_t open);

// Building blocks.
void PathStrokeJoin(PathPointList* out, PathPoint a, PathPoint b, PathPoint c, PathPoint d, PathPoint vertex, int outer,
                    float limit);
void PathArcPoints(PathPointList* out, uint32_t count, PathPoint centre, float a0, float a1, float r);
void PathPointListFree(PathPointList* list);
// Number of points for a round join or cap of radius w, capped.
uint32_t PathRoundPointCount(float w);
