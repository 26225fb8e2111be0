#include "engine/modulation/ModulationCurve.h"

#include <cmath>

#include "engine/ShapeData.h"

// Segments closer together than this are a step: the right point's y holds.
constexpr float kCurveMinimumSegment = 0.0001f;

float ModulationCurveRead(const ShapeData* shapes, int curve, bool useLoop, float x) {
  if (shapes == nullptr || curve < 0 || curve >= kShapeCount) return 0.0f;
  const Shape* shape = &shapes->shapes[curve];
  int count = shape->pointCount;
  const ShapePoint* points = shape->points;
  if (points == nullptr || count < kShapePointCountMinimum || count > kShapePointCountMaximum) return 0.0f;

  x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  int loop = shape->loopPoint;
  if (useLoop && loop > 0 && loop < count) {
    float loopX = points[loop].x;
    x = loopX + x * (1.0f - loopX);
  }

  // Last point with P.x <= x (the points ascend in x).
  if (!(points[0].x <= x)) return points[0].y;
  int low = 0, high = count - 1;
  while (low < high) {
    int middle = (low + high + 1) / 2;
    if (points[middle].x <= x) low = middle;
    else high = middle - 1;
  }
  const ShapePoint* p = &points[low];
  float qx = 1.0f, qy = p->y, c = 0.0f;
  if (low + 1 < count) {
    qx = points[low + 1].x;
    qy = points[low + 1].y;
    c = points[low + 1].curvature;
  }
  float span = qx - p->x;
  float t = span >= kCurveMinimumSegment ? (x - p->x) / span : 1.0f;
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // only unordered points leave [0, 1]
  if (c > 0.0f) t = ModulationPower(t, c + 1.0f);
  else if (c < 0.0f) t = 1.0f - ModulationPower(1.0f - t, 1.0f - c);
  float y = p->y + t * (qy - p->y);
  return (y >= 0.0f && y <= 1.0f) ? y : -1.0f;
}
