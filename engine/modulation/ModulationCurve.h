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

struct ShapeData;

// Value of curve `curve` of `shapes` at x: 0 without data or for an invalid
// curve (fewer than 2 or more than 20,000 points), -1 where the segment
// leaves [0, 1]. With `useLoop`, x maps into the part from the loop point on.
float ModulationCurveRead(const ShapeData* shapes, int curve, bool useLoop, float x);
