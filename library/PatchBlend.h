// Patch blending (editor command 11): the parameters of a chosen patch file
// mixed into the current patch. Continuous parameters meet half way,
// discrete ones take either side at random (rand()), and the host's
// read-only parameters keep their values. The file's curves, pattern data
// and name are not used, and no history snapshot is taken.
//
// Main thread.
#pragma once

#include <cstdint>

struct MyPlugin;

constexpr uint64_t kPatchBlendReadLimit = 10000000; // bytes of the chosen file

// The completion of the blend panel: fd is the panel's descriptor (negative
// when the open failed), closed here; the file is read again by path.
// Failures are shown. True when the patch was blended.
bool PatchBlendCallback(MyPlugin* instance, uint64_t ignored, int fd, const char32_t* path);
// One parameter's step with the file's (sanitised) value.
void PatchBlendParameter(MyPlugin* instance, int parameter, float other);
