// The headless editor view: a framebuffer per instance, a timer that ticks
// when asked, and the pointer, focus-ring and URL requests (recorded only).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/PluginInstance.h"
#include "library/Settings.h"
#include "platform/PlatformBackend.h"
#include "platform/headless/HeadlessState.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"

// Null covers both a null instance and one whose view was never opened or is already destroyed, so
// callers need this one check before they touch the view.
static PlatformRecord* RecordOf(MyPlugin* instance) { return instance ? instance->platform : nullptr; }

// %g drops trailing zeros and keeps six significant digits, so a factor of 2 is written as "2" and
// 1.5 as "1.5" in the transcript.
static std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

// A framebuffer of the window size × factor, handed to the UI, and a full
// repaint. False when memory ran out (the old buffer stays).
static bool ResizeFramebuffer(MyPlugin* instance, PlatformRecord* record, float factor) {
    uint32_t w, h;
    UIGetWindowSize(instance, &w, &h);
    // The product is taken in double and its fraction is cut off: a window 333 wide at factor 1.5
    // gives 499.5, hence 499 pixels.
    uint32_t width = (uint32_t)std::trunc((double)w * factor), height = (uint32_t)std::trunc((double)h * factor);
    // The extra element keeps the request above zero bytes when a side is 0, so a null result can
    // only mean that the allocation failed. calloc also starts the new buffer at all zeros.
    uint32_t* pixels = (uint32_t*)calloc((size_t)width * height + 1, sizeof(uint32_t));
    if (!pixels) return false;
    // Freed only once the replacement exists. On the first call pixels is still null from calloc,
    // and free ignores that.
    free(record->view.pixels);
    record->view.pixels = pixels;
    record->view.width = width;
    record->view.height = height;
    UISetFramebuffer(instance, pixels, width, height);
    UIInvalidate(instance);
    record->view.needsDisplay = true;
    return true;
}

void PlatformGraphicsInitialiseInstance(MyPlugin* instance) {
    HeadlessRecord("PlatformGraphicsInitialiseInstance");
    // A second call on an open view changes nothing, yet it still appears in the transcript
    // because recording comes first.
    if (!instance || instance->platform) return;
    PlatformRecord* record = (PlatformRecord*)calloc(1, sizeof(PlatformRecord));
    if (!record) return;
    record->view.backingScale = 1.0f;
    record->screenScale = 1.0f;
    instance->platform = record;
    if (!ResizeFramebuffer(instance, record, 1.0f)) {
        // The resize fails before it stores a buffer, so the record is all there is to free.
        // Clearing the pointer makes RecordOf report no view.
        free(record);
        instance->platform = nullptr;
        return;
    }
    const char* home = getenv("HOME");
    std::u32string wideHome = HeadlessWiden(home ? home : "");
    UIResolveUserFolders(instance, wideHome.c_str());
}

void PlatformGraphicsDestroyInstance(MyPlugin* instance) {
    HeadlessRecord("PlatformGraphicsDestroyInstance");
    PlatformRecord* record = RecordOf(instance);
    if (!record) return;
    // Teardown runs from the users to the memory: pending sheets go first, then the UI lets go of
    // the framebuffer, and only then are the pixels and the record freed.
    HeadlessDropSheets(instance);
    UISetFramebuffer(instance, nullptr, 0, 0);
    free(record->view.pixels);
    free(record);
    instance->platform = nullptr;
}

void PlatformGraphicsSetInstanceVisible(MyPlugin* instance, bool visible) {
    HeadlessRecord(std::string("PlatformGraphicsSetInstanceVisible ") + (visible ? "1" : "0"));
    PlatformRecord* record = RecordOf(instance);
    if (!record) return;
    record->view.visible = visible;
    // Showing a view whose timer already runs keeps its interval. The setting is in seconds, so
    // 0.04 becomes 40 ms.
    if (visible && !record->view.timerRunning) {
        record->view.timerRunning = true;
        record->view.timerIntervalMs = (uint32_t)std::lround(SettingsRefreshInterval() * 1000.0);
    } else if (!visible) {
        record->view.timerRunning = false;
    }
}

void ScaleAndSkinChanged(MyPlugin* instance) {
    HeadlessRecord("ScaleAndSkinChanged");
    PlatformRecord* record = RecordOf(instance);
    // The factor in use is applied, not screenScale, so a display change still waits for the next
    // scale update.
    if (record) ResizeFramebuffer(instance, record, record->view.backingScale);
}

void RefreshChanged(MyPlugin* instance) {
    HeadlessRecord("RefreshChanged");
    PlatformRecord* record = RecordOf(instance);
    // A stopped timer needs no update here, since it reads the setting when the view is next
    // shown.
    if (record && record->view.timerRunning)
        record->view.timerIntervalMs = (uint32_t)std::lround(SettingsRefreshInterval() * 1000.0);
}

void ClosePluginWindow(MyPlugin* instance) {
    HeadlessRecord("ClosePluginWindow");
    PlatformRecord* record = RecordOf(instance);
    if (record) record->view.closed = true;
}

void SetPluginWindowParent(MyPlugin* instance, void* parent) {
    HeadlessRecord(std::string("SetPluginWindowParent ") + (parent ? "container" : "none"));
    PlatformRecord* record = RecordOf(instance);
    if (!record) return;
    if (record->view.parent) {
        // Leaving its window closes the editor, as a view removed by its host
        // does; the record is gone then, and no view of a closed editor is
        // put anywhere.
        PlatformEditorClose(instance);
        // Looked up again because the close may have destroyed the record, which would leave the
        // earlier pointer dangling.
        record = RecordOf(instance);
        if (!record) return;
        record->view.parent = nullptr;
    }
    record->view.parent = parent;
}

void* PlatformGetEditorHandle(MyPlugin* instance) { return RecordOf(instance); }

int32_t PlatformCalculateMaximumScale(MyPlugin*) { return 201; }

// ---------------------------------------------------------------------------
// Pointer, focus rings and URLs

void PlatformCursorSet(MyPlugin* instance, int32_t shape) {
    HeadlessRecord("PlatformCursorSet " + std::to_string(shape));
    PlatformRecord* record = RecordOf(instance);
    // A shape outside the range leaves the last cursor in place, though the request is already in
    // the transcript.
    if (record && shape >= kPlatformCursorArrow && shape <= kPlatformCursorArrowAlternate) record->view.cursor = shape;
}

void PlatformMoveMouseRelative(MyPlugin*, int32_t dx, int32_t dy) {
    HeadlessRecord("PlatformMoveMouseRelative " + std::to_string(dx) + " " + std::to_string(dy));
}

void WarpCursor(uint64_t word) { HeadlessRecord("WarpCursor " + std::to_string(word)); }

bool PlatformIsFocusRingVisible(MyPlugin*) { return true; }

void PlatformOpenURL(const char32_t* url) {
    // The decision a screen backend makes; the opener itself is not started.
    char* address = nullptr;
    // The address belongs to this function and is freed below. A refusal quotes the URL as it was
    // passed in and doesn't read the address.
    PlatformOpenKind kind = PlatformOpenTarget(url, &address);
    std::string line = "PlatformOpenURL ";
    if (kind == kPlatformOpenRefused)
        line += "refused " + HeadlessQuote(HeadlessNarrow(url));
    else
        line += std::string(kind == kPlatformOpenFolder ? "folder " : "") + HeadlessQuote(address);
    free(address);
    HeadlessRecord(line);
}

// ---------------------------------------------------------------------------
// What tests and tools ask of the view

const HeadlessView* HeadlessViewOf(MyPlugin* instance) {
    PlatformRecord* record = RecordOf(instance);
    return record ? &record->view : nullptr;
}

void HeadlessViewSetScreenScale(MyPlugin* instance, float factor) {
    PlatformRecord* record = RecordOf(instance);
    if (record) record->screenScale = factor;
}

void HeadlessViewUpdateScaleFactor(MyPlugin* instance) {
    PlatformRecord* record = RecordOf(instance);
    // Exact float comparison works here because backingScale is only ever a copy of an accepted
    // screenScale, or the initial 1.
    if (!record || record->screenScale == record->view.backingScale) return;
    float factor = record->screenScale;
    // Written as a negation so that NaN is refused too. Accepted factors lie above 0 and up to 8;
    // a refused one stays in screenScale and is refused again at each update.
    if (!(factor > 0.0f) || !std::isfinite(factor) || factor > 8.0f) return;
    HeadlessRecord("backing scale " + Number(factor));
    record->view.backingScale = factor;
    UISetBackingScaleFactor(instance, factor);
    ResizeFramebuffer(instance, record, factor);
}

bool HeadlessTimerFire(MyPlugin* instance) {
    PlatformRecord* record = RecordOf(instance);
    if (!record || !record->view.timerRunning) return false;
    record->view.timerTicks++;
    // The scale update comes before the tick, so the UI paints into the new framebuffer. It
    // replaces the pixels but not the record, so the pointer stays valid.
    HeadlessViewUpdateScaleFactor(instance);
    bool painted = UITimerTick(instance);
    // Only ever set here: a tick that paints nothing leaves an earlier redisplay request standing
    // until HeadlessViewDraw clears it.
    if (painted) record->view.needsDisplay = true;
    return painted;
}

void HeadlessViewDraw(MyPlugin* instance) {
    PlatformRecord* record = RecordOf(instance);
    if (!record) return;
    UIPaintIfDirty(instance);
    record->view.needsDisplay = false;
}

void HeadlessViewPointerHidden(MyPlugin* instance, bool hidden) {
    PlatformRecord* record = RecordOf(instance);
    if (record) record->view.pointerHidden = hidden;
}

uint32_t HeadlessDropFile(MyPlugin* instance, int32_t x, int32_t y, const char* path) {
    HeadlessRecord("drop " + HeadlessQuote(path ? path : "") + " at " + std::to_string(x) + "," + std::to_string(y));
    // Without an open view the drop is still recorded, but the result is 0 and nothing is handed
    // on.
    return RecordOf(instance) ? PlatformDropFile(instance, x, y, path ? path : "") : 0;
}

void HeadlessAfterAnswer(MyPlugin* instance) {
    // The point (-1, -1) lies outside the view, which is how the UI learns that the pointer has
    // left.
    UIMouseMoved(instance, -1, -1, 0, 0, false, false);
    PlatformRecord* record = RecordOf(instance);
    if (record) record->view.needsDisplay = true;
}
