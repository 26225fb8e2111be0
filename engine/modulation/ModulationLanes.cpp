// Baseline build of the envelope lanes' update: four lanes a step.
#include <cstring>
#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "engine/modulation/Modulation.h"
#include "engine/modulation/ModulationEnvelope.h"

namespace ModulationLanesBaselineBuild {
#define MODULATION_LANE_WIDTH 4
#include "engine/modulation/ModulationLanes.inl"
#undef MODULATION_LANE_WIDTH
} // namespace ModulationLanesBaselineBuild

ModulationEnvelopeLanesFunction ModulationEnvelopeLanesBaselineEntry() {
    return ModulationLanesBaselineBuild::LanesRun;
}
