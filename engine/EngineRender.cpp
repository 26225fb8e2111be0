#include "engine/EngineRender.h"

#include <cstring>

#include "engine/EngineMessage.h"
#include "engine/Plugin.h"

// Placeholder until the engine render lands: silence.
void EngineRender(SynthState* synth, float* output, uint32_t frames)
{
    std::memset(output, 0, sizeof(float) * 2 * frames);
}

void EngineRenderFlushToZero(SynthState* synth, float* output, uint32_t frames)
{
    uint64_t previous = FloatModeEnterFlushToZero();
    EngineRender(synth, output, frames);
    FloatModeRestore(previous);
}

void EngineEffectsReset(EngineState* engine)
{
}

void EngineStateFree(EngineState* engine)
{
}

bool EngineStateWrite(const EngineState* engine, const StreamRecord* record)
{
    return false;
}
