// The process-wide UI scale in percent (100 = design units are pixels).
// The window adapter sets it before every paint and dispatch; every
// conversion from design units to pixels reads it. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kUIScaleDefault = 100;
constexpr int32_t kUIScaleMinimum = 25;
constexpr int32_t kUIScaleMaximum = 800;

int32_t UIScaleGet();
// Values outside [kUIScaleMinimum, kUIScaleMaximum] are clamped.
void UIScaleSet(int32_t percent);
// v × S / 100, truncating toward zero.
int32_t UIScaleToPixels(int32_t designUnits);
