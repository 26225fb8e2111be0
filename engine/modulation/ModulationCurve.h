// Curve reads for the LFOs (curves 18-20) and the math modulators' remapping
// (curves 13-14).
//
// The same breakpoint evaluation as the voice path's ShapeEvaluate, but with
// a binary search over the points: the modulators read a curve for every
// voice in every control block, and a curve may hold 20,000 points. The
// position is clamped into [0, 1] first (NaN reads at 0), so a source value
// beyond the range reads the curve's end instead of extrapolating.
//
// Audio thread; no allocation.
#pragma once

#include "engine/FastMath.h"

struct ShapeData;

// t^e for t in [0, 1] and e >= 1, the power of the envelope and curve
// shapes: the fast exponential and logarithm (relative error near 1e-4, far
// below what a modulation curve shows), exact at the ends.
static inline float ModulationPower(float t, float e) {
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  return FastExp2(e * FastLog2(t));
}

// Value of curve `curve` of `shapes` at x: 0 without data or for an invalid
// curve (fewer than 2 or more than 20,000 points), -1 where the segment
// leaves [0, 1]. With `useLoop`, x maps into the part from the loop point on.
float ModulationCurveRead(const ShapeData* shapes, int curve, bool useLoop, float x);
