#include "engine/modulation/Modulation.h"

void ModulationAssignmentsPrepare(ModulationAssignments* assignments, const float* snapshot) {
  *assignments = {};
}
void EngineModulatorsStart(ModulatorState* state, const float* snapshot, bool fresh, const ModulatorState* carry) {}
void EngineModulatorsFetch(ModulatorState* state, const float* snapshot) {}
float EngineModulatorsUpdate(ModulatorState* state, const ModulationContext* context, const ModulationVoiceInput* voice,
                             bool released, uint32_t frameCount, float* snapshot, bool fetchAfter) {
  return 1.0f;
}
void EngineModulationRestore(const ModulationAssignments* assignments, const float* baseValues, float* snapshot) {}
void EngineModulationDisplayAmounts(DisplayFeed* feed, const float* modulated, const float* baseValues) {}
void EngineModulationDisplayHistory(DisplayFeed* feed, const ModulatorState* state,
                                    const ModulationAssignments* assignments, float sampleRate, uint32_t frameCount) {}
void EngineModulationDisplayIndicators(DisplayFeed* feed, const ModulatorState* state) {}
