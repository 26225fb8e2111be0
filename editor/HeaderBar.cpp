// The header bar: patch stepping, the patch menu button, bypass buttons,
// the microtuning badge and the links.
//
// Sections
//   Patch stepping: the factory list and the folder walk
//   The patch menu
//   Element handlers
#include "editor/HeaderBar.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/EditorMenus.h"
#include "engine/PluginInstance.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/PatchMenu.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Steps through patches, opens the patch menu and answers the UI messages of the header's
// elements. Apart from the badge, the handlers pass a message to ParameterControlMessage first and
// then add their own answer. Activating a step button runs PatchStep, which reads currentPatchRef:
// a factory reference goes through the sorted factory list, a file path through a walk of the
// folder tree, and no reference or a lost file to the first factory patch. No position is kept
// between steps, so the list or folders are read afresh.
const char32_t kLinkWebsiteAddress[] = U"https://tessary.audio/";
const char32_t kLinkChatAddress[] = U"https://tessary.audio/chat";

static const char kPatchExtension[] = ".synthpatch";

// ---------------------------------------------------------------------------
// Patch stepping: the factory list and the folder walk

namespace {

// Sorting moves the paths away from their table positions, so the row number travels along:
// PatchLoadFactory needs the row, not the place in the sorted order. The path text is borrowed
// from the factory table and isn't freed with the array.
struct FactoryPath {
    const char* path;
    uint64_t row;
};

int CompareFactoryPaths(const void* a, const void* b) {
    return StringCompareNatural8(((const FactoryPath*)a)->path, ((const FactoryPath*)b)->path);
}

// The factory patches in natural order of their paths: by category folder,
// then by name. The user patches are never entered from this list.
void FactoryStep(MyPlugin* instance, const char* current, bool next) {
    uint64_t rows = FactoryFileCount();
    FactoryPath* paths = (FactoryPath*)malloc((rows ? rows : 1) * sizeof(FactoryPath));
    if (!paths) return;
    uint64_t n = 0;
    for (uint64_t row = 0; row < rows; row++) {
        const FactoryFileRow* file = FactoryFileRowGet(row);
        if (file && file->path && strstr(file->path, "patches/")) paths[n++] = {file->path, row};
    }
    if (n > 1) qsort(paths, n, sizeof(FactoryPath), CompareFactoryPaths);
    // Index 0 stays chosen when there is no current patch or its path isn't in the list, so such a
    // step loads the first patch in natural order, whichever direction was asked for.
    uint64_t chosen = 0;
    for (uint64_t i = 0; current && i < n; i++) {
        // The reference points at the row's own path text.
        if (paths[i].path != current) continue;
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero. With n
        // = 5, next from 4 gives 5 % 5 = 0 and previous from 0 gives 4 % 5 = 4.
        chosen = next ? (i + 1) % n : (i + n - 1) % n;
        break;
    }
    if (n) PatchLoadFactory(instance, paths[chosen].row);
    free(paths);
}

std::u32string FolderOf(const std::u32string& path) {
    size_t slash = path.rfind(U'/');
    return slash == std::u32string::npos ? std::u32string() : path.substr(0, slash);
}

// True for a path strictly inside root. With root "/p/Ba", the path "/p/Ba/x" passes, while
// "/p/Bank/x" begins with the same text but fails because an 'n' follows instead of a slash. An
// empty root contains nothing, which sends FolderWalk to the file's own folder.
bool Below(const std::u32string& path, const std::u32string& root) {
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
    return root.back() == U'/' || path[root.size()] == U'/';
}

int64_t IndexOf(const FileList& list, const std::u32string& text) {
    for (uint64_t i = 0; i < list.count; i++)
        if (text == list.items[i]) return (int64_t)i;
    return -1;
}

// Lost means that the current item wasn't in its folder's listing, so there is no place to step
// from. GaveUp means that the pass limit ran out, with the patch unchanged.
enum class WalkEnd { Loaded, Lost, GaveUp };

// The user patch folder tree from the current file. Within a folder the
// order is its sub-folders (each walked depth-first), then its own files;
// leaving the root enters it again from the other end.
WalkEnd FolderWalk(MyPlugin* instance, const std::u32string& current, bool next) {
    // Without the setting, or for a file outside it, the tree is the
    // file's own folder: the walk never climbs out of it.
    char32_t* setting = SettingsReadString(U"UserPatches", 0);
    std::u32string root = setting ? setting : U"";
    free(setting);
    if (!Below(current, root)) root = FolderOf(current);

    // cur is the item the walk stands on. With strip set, it lies in the folder to list, so its
    // parent is listed; with strip clear, cur is itself the folder to list. descend says that the
    // folder is entered from one end, so there is no place in it to look up yet.
    std::u32string cur = current;
    bool descend = false, strip = true;
    int64_t step = next ? 1 : -1;
    // One pass lists one folder, then loads, moves or stops. Say the root holds folder A, with
    // files a1 and a2, and file z. Next from a2 climbs out to A, and the second pass finds A last
    // among the folders and loads z. Next from z wraps at the root: the second pass enters A and
    // the third loads a1.
    for (int32_t pass = 0; pass < kPatchStepPassLimit; pass++) {
        std::u32string dir = strip ? FolderOf(cur) : cur;
        bool atRoot = dir == root;
        FileList folders = {}, files = {};
        FileListFolder((dir + U"/*").c_str(), kPatchExtension, &folders, &files, true);
        const char32_t* load = nullptr;
        bool up = false, lost = false;
        // Sub-folders come before files, so entering a folder forward tries the first sub-folder
        // and then the first file, and entering backward tries the last file and then the last
        // sub-folder. An empty folder below the root is left again, and the next pass steps past
        // it.
        if (descend) {
            if (next && folders.count)
                cur = folders.items[0], strip = false;
            else if (next && files.count)
                load = files.items[0];
            else if (!next && files.count)
                load = files.items[files.count - 1];
            else if (!next && folders.count)
                cur = folders.items[folders.count - 1], strip = false;
            else
                up = true;
        } else if (int64_t i = IndexOf(files, cur); i >= 0) {
            int64_t j = i + step;
            if (j == -1 && folders.count)
                cur = folders.items[folders.count - 1], descend = true, strip = false;
            else if (j == -1 || j == (int64_t)files.count)
                up = true;
            else
                load = files.items[j];
        } else if (int64_t k = IndexOf(folders, cur); k >= 0) {
            // Here cur is a folder the walk has climbed out of. After the last sub-folder come the
            // files beside it, so going forward loads the first of them; going back from the first
            // sub-folder leaves this folder too.
            int64_t j = k + step;
            if (j == (int64_t)folders.count && files.count)
                load = files.items[0];
            else if (j == (int64_t)folders.count || j == -1)
                up = true;
            else
                cur = folders.items[j], descend = true, strip = false;
        } else {
            lost = true;
        }
        if (up && atRoot) {
            // Enter the root again from its first (next) or last item.
            descend = true, strip = true;
        } else if (up) {
            cur = dir, descend = false, strip = true;
        }
        // load points into files, so the patch is loaded before the lists are freed. Afterwards
        // the pointer is tested for null but not read.
        if (load) PatchLoadUserFile(instance, load);
        FileListFree(&folders);
        FileListFree(&files);
        if (load) return WalkEnd::Loaded;
        if (lost) return WalkEnd::Lost;
    }
    return WalkEnd::GaveUp;
}

} // namespace

void PatchStep(MyPlugin* instance, uint32_t next) {
    PatchMenuStringListClear();
    const void* reference = instance->currentPatchRef;
    if (!reference) {
        FactoryStep(instance, nullptr, true);
        return;
    }
    // The reference is either a factory one, for which a path comes back here, or the char32_t
    // text of a user file's path.
    if (const char* factoryPath = PatchReferenceFactoryPath(reference)) {
        FactoryStep(instance, factoryPath, next != 0);
        return;
    }
    // The path text becomes a std::u32string for this call, so the walk has its own copy if
    // loading a patch changes the reference. After GaveUp nothing more is tried and the present
    // patch stays.
    if (FolderWalk(instance, (const char32_t*)reference, next != 0) == WalkEnd::Lost)
        FactoryStep(instance, nullptr, true);
}

// ---------------------------------------------------------------------------
// The patch menu

void PatchContextMenuShow(MyPlugin* instance, UIElement* element) {
    MenuShowFromBuilder(instance, element, MIDILearnMenu);
}

void PatchMenuShow(MyPlugin* instance, UIElement* element) {
    char32_t* folder = SettingsReadString(U"UserPatches", 200);
    if (!folder) return;
    PatchMenuStringListClear();
    // The pattern is handed on as a 64-bit number, both to build the items and to the command
    // behind them. It isn't freed here, unlike the folder text and the item array.
    const char32_t* pattern = PatchMenuMakeFolderPattern(U"*", folder);
    free(folder);
    if (!pattern) return;
    PatchMenuItems items = PatchMenuBuild(instance, true, (uint64_t)(uintptr_t)pattern, 0);
    ShowPatchMenuWithData(instance, element, items.items, items.count, PatchMenuCommand, (uint64_t)(uintptr_t)pattern);
    free(items.items);
}

// ---------------------------------------------------------------------------
// Element handlers

static const uint8_t kHighContrastButtonStyle[kBoxStyleBytes] = {
    1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBoxPaintSolid, kBoxPaintSolid};

static void HighContrastBox(UIState* ui, const UIElement* e, uint32_t fill) {
    uint32_t border = 0xFF00FF00;
    BoxDrawOnFramebuffer(&ui->framebuffer, e->x, e->x + e->w, e->y, e->y + e->h, kHighContrastButtonStyle, &fill,
                         &border, nullptr, nullptr);
}

// format must hold exactly one %s. A patch name goes in as the argument, so a percent sign in it
// is copied and not read as a format. snprintf cuts a long text to the request's size and ends it
// with a zero.
static void Describe(void* data, const char* format, const char* text) {
    UIDescriptionRequest* request = (UIDescriptionRequest*)data;
    if (request && request->buffer && request->size) snprintf(request->buffer, request->size, format, text);
}

static uint64_t Kind(void* data, uint32_t kind) {
    if (data) *(uint32_t*)data = kind;
    return kind;
}

static uint64_t StepButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data, bool next) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageContextClick: PatchContextMenuShow(instance, e); return 0;
        case kUIMessageActivate: PatchStep(instance, next ? 1 : 0); return 0;
        case kUIMessageKindQuery: return Kind(data, 8);
        case kUIMessageDescription: Describe(data, "%s", next ? "Next patch" : "Previous patch"); return 0;
        case kUIMessageHighlightQuery:
            if (data && !UIIsHighContrast()) {
                UIHighlightRequest* request = (UIHighlightRequest*)data;
                if (!next) request->y = 3;
                request->h = e->h - 3;
                request->colour = UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY_LIGHTER);
            }
            return 0;
        case kUIMessagePaintContent: {
            if (!UIIsHighContrast()) return 0;
            HighContrastBox(ui, e, 0xFF000000);
            float s = (float)UIScaleGet() / 100.0f;
            float cx = (float)(e->x + e->w - 13), cy = (float)(e->y + e->h / 2 - 3);
            // Corners as x, y pairs in design units. UIFillPolygon gets them in pixels, so all six
            // numbers of the chosen triangle are scaled below: at a scale of 150 a coordinate of
            // 40 becomes 60.
            float up[] = {cx + 3, cy + 1, cx, cy + 6, cx + 6, cy + 6};
            float down[] = {cx + 3, cy + 6, cx, cy + 1, cx + 6, cy + 1};
            float* triangle = next ? down : up;
            for (int i = 0; i < 6; i++) triangle[i] *= s;
            UIFillPolygon(&ui->framebuffer, triangle, 3, UIPaletteColour(PAL_WIDGET_BUTTON_ICON));
            return 0;
        }
        default: return 0;
    }
}

uint64_t HeaderPreviousPatchMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                    void* data) {
    return StepButtonMessage(synth, ui, instance, e, message, data, false);
}

uint64_t HeaderNextPatchMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    return StepButtonMessage(synth, ui, instance, e, message, data, true);
}

static bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

static void PaintPatchName(UIState* ui, MyPlugin* instance, UIElement* e) {
    UIFramebuffer* fb = &ui->framebuffer;
    if (UIIsHighContrast()) UIFillRectangleLogical(fb, e->x, e->y, e->w, e->h, 0xFFFFFFFF);
    char name[kPatchNameBytes];
    memcpy(name, instance->patch.name, sizeof name);
    // Forcing the last byte to zero keeps the string calls below inside the buffer even when the
    // name fills the whole field.
    name[kPatchNameBytes - 1] = 0;
    char label[kPatchNameBytes];
    // The flag latches: one hover, or a patch not named "init", sets it and nothing here clears
    // it. Until then the version text stands in for the name.
    if (UIIsElementHovered(ui, e) || strcmp(name, "init") != 0) ui->versionBannerDone = 1;
    if (ui->versionBannerDone)
        memcpy(label, name, sizeof label);
    else
        snprintf(label, sizeof label, "(d[-_-]b) // v%d.%d.%d", kEditorVersionMajor, kEditorVersionMinor,
                 kEditorVersionPatch);
    ui->textClipElement = e;
    UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
    uint32_t text = UIPaletteColour(PAL_TXT_PATCH_DISPLAY);
    // "BA Deep" is split: "BA" goes centred into a 26-unit box, and "Deep", from the fourth
    // character on, starts 36 units in. The tests stop at the first failure, so a shorter name
    // isn't read past its ending zero.
    if (IsCapital(label[0]) && IsCapital(label[1]) && label[2] == ' ') {
        UIFillRoundedRectangleLogical(fb, e->x + 5, e->y + 5, 26, e->h - 10,
                                      UIPaletteColour(PAL_PATCH_DISPLAY_CATEGORY), 3);
        char tag[3] = {label[0], label[1], 0};
        TextDraw(fb, tag, e->x + 5, e->y, 26, e->h, UIPaletteColour(PAL_TXT_PATCH_DISPLAY_CATEGORY), kTextAlignCentre,
                 kTextSmall, &clip);
        TextDraw(fb, label + 3, e->x + 36, e->y, e->w - 42, e->h, text, kTextAlignLeft, kTextMedium, &clip);
    } else {
        TextDraw(fb, label, e->x + 6, e->y, e->w - 12, e->h, text, kTextAlignLeft, kTextMedium, &clip);
    }
    ui->textClipElement = nullptr;
}

uint64_t PatchMenuButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageContextClick: PatchContextMenuShow(instance, e); return 0;
        case kUIMessageActivate: PatchMenuShow(instance, e); return 0;
        case kUIMessageKindQuery: return Kind(data, 8);
        case kUIMessageDescription: {
            char name[kPatchNameBytes];
            memcpy(name, instance->patch.name, sizeof name);
            name[kPatchNameBytes - 1] = 0;
            Describe(data, "Loaded patch: %s", name);
            return 0;
        }
        case kUIMessageHighlightQuery:
            if (data) ((UIHighlightRequest*)data)->colour = UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY_LIGHTER);
            return 0;
        case kUIMessagePaintContent: PaintPatchName(ui, instance, e); return 0;
        default: return 0;
    }
}

// From 0.5 up counts as on, the same border the switch in BypassMessage uses: 0.5 goes to 0, and
// 0.49 goes to 1.
static bool BypassOn(MyPlugin* instance, const UIElement* e) {
    return UIParameterValue(instance, e->parameter) >= 0.5f;
}

// Shared by both bypass buttons: the switch and its description.
static bool BypassMessage(MyPlugin* instance, UIElement* e, uint32_t message, void* data, const char* format) {
    switch (message) {
        case kUIMessageActivate:
            ParameterSetFromUI(e, instance, e->parameter,
                               UIParameterValue(instance, e->parameter) < 0.5f ? 1.0f : 0.0f);
            return true;
        case kUIMessageKindQuery: Kind(data, 7); return true;
        case kUIMessageDescription: Describe(data, format, BypassOn(instance, e) ? "on" : "off"); return true;
        default: return false;
    }
}

static void BypassHighlight(void* data) {
    if (!data) return;
    UIHighlightRequest* request = (UIHighlightRequest*)data;
    request->x = 2, request->y = 5, request->w = 74, request->h = 21, request->radius = 2;
}

uint64_t BypassSequencerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    // BypassMessage reports just whether it took the message, so the kind number has to be given
    // again as the return value.
    if (BypassMessage(instance, e, message, data, "Bypass sequencer: %s"))
        return message == kUIMessageKindQuery ? 7 : 0;
    if (message == kUIMessageHighlightQuery) BypassHighlight(data);
    return 0;
}

uint64_t BypassFXMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                         void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    if (BypassMessage(instance, e, message, data, "Bypass FX: %s")) return message == kUIMessageKindQuery ? 7 : 0;
    if (message == kUIMessageHighlightQuery && !UIIsHighContrast()) BypassHighlight(data);
    if (message != kUIMessagePaintContent) return 0;
    // The element takes right clicks itself: no parameter menu opens for it.
    e->flags |= kUIFlagOwnContextMenu;
    bool on = BypassOn(instance, e);
    if (UIIsHighContrast()) {
        HighContrastBox(ui, e, on ? 0xFF007F00 : 0xFF000000);
        TextDraw(&ui->framebuffer, "Bypass FX", e->x, e->y, e->w, e->h, e->disabled ? 0xAAAAAA : 0xFFFFFF,
                 kTextAlignCentre, kTextSmall, nullptr);
        return 0;
    }
    if (on)
        UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleBypassFXOn), e->x - 3, e->y - 3, true);
    else
        UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleBypassFXOff), e->x, e->y, true);
    return 0;
}

uint64_t InfoBadgeMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement*, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) return Kind(data, 3);
    if (message != kUIMessagePaint || !instance) return 0;
    // The byte is read atomically because another thread may write it. Relaxed order is enough, as
    // nothing else is read on the strength of it.
    if (!std::atomic_ref<uint8_t>(instance->display.tuningMaster).load(std::memory_order_relaxed)) return 0;
    // Bottom-right of the editor, whatever the element's rectangle.
    int32_t x = kUIDesignWidth - 30, y = kUIDesignHeight - 26;
    UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleMTSESPBadge), x, y, true);
    return 0;
}

static uint64_t LinkMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                            void* data, const char32_t* address) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageCursor:
            if (data) ((UIPointerData*)data)->answer = kPlatformCursorPointingHand;
            return kPlatformCursorPointingHand;
        case kUIMessageKindQuery: return Kind(data, 9);
        case kUIMessageDescription: {
            // The narrow copy belongs to this handler. If it can't be made, the description is
            // empty, and free accepts the null pointer.
            char* text = WCharStringNarrow(address);
            Describe(data, "%s", text ? text : "");
            free(text);
            return 0;
        }
        case kUIMessageActivate: PlatformOpenURL(address); return 0;
        default: return 0;
    }
}

uint64_t LinkWebsiteMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                            void* data) {
    return LinkMessage(synth, ui, instance, e, message, data, kLinkWebsiteAddress);
}

uint64_t LinkChatMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                         void* data) {
    return LinkMessage(synth, ui, instance, e, message, data, kLinkChatAddress);
}
