/*
 * Forwards to the inline curve read, so both share one evaluation.
 */
#include "engine/modulation/ModulationCurve.h"

float ModulationCurveRead(const ShapeData* shapes, int curve, bool useLoop, float x) {
    return ModulationCurveReadInline(shapes, curve, useLoop, x);
}
