/*
 * Blends a patch file into the current patch in two stages. The callback reads and checks the
 * file's opening block first, so a rejected file changes no parameter. It then passes each
 * parameter through the single-parameter step and ends the run with one finishing call.
 */
#include "library/PatchBlend.h"

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"

#include <cstdlib>
#include <cstring>

static const char kPatchBlendTextNotAccessed[] = "The selected file could not be accessed.";

void PatchBlendParameter(MyPlugin* instance, int parameter, float other) {
    const ValueType* type = ValueTypeGet(ParameterTable[parameter].valueType);
    if (type->hostReadOnly) return;
    float current = instance->synth.values[parameter];
    // Averaging suits only continuous values: 0.2 and 0.6 give 0.4, but discrete 2 and 5 would
    // give 3.5, which is neither choice.
    float value = type->discrete ? ((rand() & 1) ? current : other) : (other + current) / 2.0f;
    if (value != current) PatchParameterSetFromUI(instance, parameter, value);
}

bool PatchBlendCallback(MyPlugin* instance, uint64_t ignored, int fd, const char32_t* path) {
    if (fd < 0) {
        LibraryShowError(instance, kPatchBlendTextNotAccessed);
        return false;
    }
    FileClose(fd);
    uint64_t length = 0;
    uint8_t* data = FileReadAll(instance, path, kPatchBlendReadLimit, kPatchBlendTextNotAccessed, &length);
    if (!data) return false;
    // A short file and a failed allocation both leave block null and end in the not-supported
    // message.
    PatchFileBlock* block = length >= kPatchFileBlockBytes ? (PatchFileBlock*)calloc(1, sizeof *block) : nullptr;
    if (block) memcpy(block, data, sizeof *block);
    free(data);
    if (!block || !PatchFileBlockIsValid(block)) {
        free(block);
        LibraryShowError(instance, kPatchTextNotSupported);
        return false;
    }
    for (int parameter = 0; parameter < kParameterCount; parameter++)
        PatchBlendParameter(instance, parameter, ParameterValueSanitise(parameter, block->values[parameter]));
    free(block);
    // Must follow the last edit: without an editor hook the loop only stores values, and this
    // publishes them.
    PatchParameterEditsFinish(instance);
    return true;
}
