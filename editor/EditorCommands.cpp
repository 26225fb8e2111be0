// Editor commands and the patch author button.
#include "editor/EditorCommands.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "editor/HeaderBar.h"
#include "editor/PatchBrowser.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "library/Patch.h"
#include "library/PatchBlend.h"
#include "library/PatchDatabase.h"
#include "library/PatchHistory.h"
#include "library/PatchMenu.h"
#include "library/PatchRandomise.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// Adapts the browse callback's signature to the blend's, which takes its user value as a 64-bit
// integer. Going through uintptr_t keeps the pointer's bits on any pointer width; the null passed
// by the blend command arrives as 0.
static void BlendChosen(MyPlugin* instance, void* user, int fd, const char32_t* path) {
    PatchBlendCallback(instance, (uint64_t)(uintptr_t)user, fd, path);
}

// Returns 1 when the number names a command and 0 when it does not or there is no instance. A 1
// says that the command was dispatched, not that it succeeded: a cancelled dialog still gives 1.
int32_t EditorCommand(MyPlugin* instance, int32_t number) {
    if (!instance) return 0;
    switch (number) {
        case kEditorCommandSavePatch: PatchSaveDialog(instance, true); return 1;
        case kEditorCommandInitialisePatch:
            // The push comes first so that the history receives the patch as it was. After
            // PatchInitialise the old values would already be overwritten.
            PatchHistoryPush(instance);
            PatchInitialise(instance);
            return 1;
        case kEditorCommandBugReport: BugReportCreate(instance); return 1;
        case kEditorCommandVary: PatchVary(instance); return 1;
        case kEditorCommandBlend:
            DialogBrowseFile2(instance, ".synthpatch", nullptr, "Patch files",
                              kPlatformBrowseOpen | kPlatformBrowseInPatchFolder, BlendChosen, nullptr);
            return 1;
        case kEditorCommandRandomise: PatchRandomise(instance); return 1;
        case kEditorCommandPatchBrowser: PatchBrowserOpen(instance); return 1;
        default: return 0;
    }
}

// The author as stored: at most its 40 bytes, up to the first zero.
static void AuthorText(const MyPlugin* instance, char out[kShapeAuthorBytes + 1]) {
    // An empty text is set before the check, so callers can print the result even when the
    // instance has no shape data.
    out[0] = 0;
    const ShapeData* shapes = instance->synth.shapes;
    if (!shapes) return;
    memcpy(out, shapes->author, kShapeAuthorBytes);
    // The stored field may fill all 40 bytes without a terminator. The copy therefore has 41, and
    // its last one, index 40, is always zero.
    out[kShapeAuthorBytes] = 0;
}

void PatchAuthorSet(MenuContext* context, const char* text) {
    MyPlugin* instance = context ? context->instance : nullptr;
    if (!instance || !text) return;
    SynthState* synth = &instance->synth;
    // The lock is taken before the shapes pointer is tested and held through the last write, so
    // code holding the same mutex sees neither a half-written name nor a change of pointer in
    // between.
    pthread_mutex_lock(&synth->engineMutex);
    if (synth->shapes) {
        char* author = synth->shapes->author;
        for (int32_t i = 0; text[i] && i < kPatchAuthorTypedLimit; i++) {
            author[i] = text[i];
            // The terminator moves along with each character, so the field is a complete text
            // after every step. Bytes behind it keep their old content: "Anna" typed over
            // "Roberta" leaves "Anna", a zero, then "ta", and readers stop at the zero.
            author[i + 1] = 0;
        }
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

uint64_t PatchAuthorButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data) {
    // The shared parameter control sees each message first. Its result is dropped, and the switch
    // below alone decides what is returned.
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 8;
            return 8;
        case kUIMessageDescription: {
            UIDescriptionRequest* request = (UIDescriptionRequest*)data;
            char author[kShapeAuthorBytes + 1];
            AuthorText(instance, author);
            // snprintf cuts the text to the requester's size and still terminates it. A missing
            // buffer or a size of 0 is passed over.
            if (request && request->buffer && request->size)
                snprintf(request->buffer, request->size, "Patch author: %s", author);
            return 0;
        }
        case kUIMessageActivate: {
            char author[kShapeAuthorBytes + 1];
            AuthorText(instance, author);
            DialogShowTextPrompt(instance, "Enter the author of the patch:", author, PatchAuthorSet, nullptr, 0);
            return 0;
        }
        case kUIMessagePaintContent: {
            UIFramebuffer* fb = &ui->framebuffer;
            bool highContrast = UIIsHighContrast();
            // The white ground has to be painted before the author and the dividers, or it would
            // cover them.
            if (highContrast) UIFillRectangleLogical(fb, e->x, e->y, e->w, e->h, 0xFFFFFFFF);
            char author[kShapeAuthorBytes + 1];
            AuthorText(instance, author);
            ui->textClipElement = e;
            // The order is left, right, top, bottom, not position and size. An element at x 100, y
            // 10, 80 wide and 20 high gives 100, 180, 10, 30.
            UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
            TextDraw(fb, author, e->x, e->y, e->w, e->h, UIPaletteColour(PAL_TXT_PATCH_DISPLAY_SECONDARY),
                     kTextAlignCentre, kTextSmall, &clip);
            // textClipElement is set just for the one TextDraw above. Left in place, it would
            // still name this element when other elements draw their text.
            ui->textClipElement = nullptr;
            uint32_t divider = UIPaletteColour(PAL_PATCH_DISPLAY_DIVIDER);
            // Both dividers are 1 unit wide and stop 4 units short of the top and bottom edges: a
            // height of 24 gives a line of 16. The right one starts at x + w - 1, which keeps it
            // inside the element.
            UIFillRectangleLogical(fb, e->x, e->y + 4, 1, e->h - 8, highContrast ? 0xFF000000 : divider);
            UIFillRectangleLogical(fb, e->x + e->w - 1, e->y + 4, 1, e->h - 8, divider);
            return 0;
        }
        case kUIMessageHighlightQuery:
            if (data) ((UIHighlightRequest*)data)->colour = UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY_LIGHTER);
            return 0;
        default: return 0;
    }
}

void EditorCommandsInstall() {
    UIHooksTable.patchStep = [](void*, MyPlugin* instance, uint32_t direction) { PatchStep(instance, direction); };
    // The items come back as the builder's return value while their number is written through
    // count, so the two outputs have to be taken together.
    PlatformMenuHooksTable.submenuBuild = [](void*, MyPlugin* instance, uint64_t data, MenuItem** items,
                                             uint64_t* count) {
        *items = PatchMenuBuildSubMenu(instance, 0, data, 0, count);
    };
    PatchMenuHooks* menu = &PatchMenuHooksTable;
    // The result of EditorCommand is handed back unchanged, so the menu can tell an unknown
    // number, 0, from a dispatched one.
    menu->editorCommand = [](void*, MyPlugin* instance, int32_t number) { return EditorCommand(instance, number); };
    menu->openURL = [](void*, const char32_t* url) { PlatformOpenURL(url); };
    menu->browseFile = [](void*, MyPlugin* instance, const char* extension, const char* extension2,
                          const char* description, uint32_t flags, PlatformFileCallback callback, void* user) {
        DialogBrowseFile2(instance, extension, extension2, description, flags, callback, user);
    };
    PatchDatabaseHooks* database = &PatchDatabaseHooksTable;
    database->browserRebuildView = [](void*, MyPlugin* instance) { PatchBrowserRebuildView(instance); };
    database->browserFree = [](void*, MyPlugin* instance) { PatchBrowserStateFree(instance); };
}
