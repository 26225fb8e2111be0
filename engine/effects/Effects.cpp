#include "engine/effects/Effects.h"

EffectSlotSelection EffectSlotSelect(float slotValue) { return {-1, 0}; }
bool EngineEffectsInitialise(EffectsState* state, float sampleRate) { return true; }
void EngineEffectsShutdown(EffectsState* state) {}
void EngineEffectsReset(EffectsState* state) {}
bool EngineEffectsProcess(EffectsState* state, const EffectsContext* context, float* left, float* right,
                          uint32_t frameCount) {
  return false;
}
void EQBandDesign(EffectEqBand* band, int32_t shape, float relativeFrequency, float alphaScale, float gainValue) {}
