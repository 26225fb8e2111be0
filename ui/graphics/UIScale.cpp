/*
 * Keeps the two scale percentages of the process in one record, so that every conversion reads the
 * same S.
 */
#include "ui/graphics/UIScale.h"

namespace {
struct UIScaleRecord {
    int32_t percent = kUIScaleDefault;
    int32_t basePercent = kUIScaleDefault;
};
UIScaleRecord uiScale;
} // namespace

int32_t UIScaleGet() { return uiScale.percent; }

void UIScaleSet(int32_t percent) {
    if (percent < kUIScaleMinimum) percent = kUIScaleMinimum;
    if (percent > kUIScaleMaximum) percent = kUIScaleMaximum;
    uiScale.percent = percent;
}

// The product is taken in 64 bits, so large design values cannot overflow it; at 150 percent 33
// gives 49.
int32_t UIScaleToPixels(int32_t designUnits) { return (int32_t)((int64_t)designUnits * uiScale.percent / 100); }

int32_t UIScaleBaseGet() { return uiScale.basePercent; }

void UIScaleBaseSet(int32_t percent) { uiScale.basePercent = percent; }

void UIScaleReset() { uiScale = UIScaleRecord{}; }
