// Fuzz target: UI definition texts through the parser and the builder into
// a bare UI state (no instance), with every error path reachable.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIState.h"

// Makes every kind the builder does not know, so bodies are built too.
static uint64_t MakeEveryKind(void*, SynthState*, UIState*, MyPlugin*, uint32_t message, uint64_t, void* data) {
    if (message != kUIAppCreateKind) return 0;
    UIKindRequest* request = (UIKindRequest*)data;
    if (request->kindLength % 3 == 0) return 0; // and refuse some
    request->element->handler = UINullElementMessage;
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        // The parser's error texts would flood the run.
        return freopen("/dev/null", "w", stderr) != nullptr;
    }();
    (void)quiet;
    UIHooksTable.editorMessage = MakeEveryKind;
    UIState ui = {};
    ui.tabMask = kUITabMaskStart;
    if (!UILayersCreate(&ui)) return 0;
    const char* sections[2] = {"default", "about"};
    for (const char* section : sections) UIBuildSectionFromText(&ui, section, ui.mainList, (const char*)data, size);
    UILayersDestroy(&ui);
    return 0;
}
