// The process-wide UI scale S and base scale B, in percent (S 100 = design
// units are pixels). This module is their one owner: the first instance of a
// process resets both to 100 (whatever the settings file holds), the window
// adapter sets S from B and the view's backing scale factor before every
// paint and dispatch, the settings code writes S back, and every conversion
// from design units to pixels reads S. Main thread only.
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

// The base scale B, in view points; taken as it is given.
int32_t UIScaleBaseGet();
void UIScaleBaseSet(int32_t percent);
// S and B back to 100 (process start).
void UIScaleReset();
