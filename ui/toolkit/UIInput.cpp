// Window adapter: pointer dispatch, the adapter functions a view calls, the
// timer, the user folders, the keyboard path and the bare UI open.
//
// Sections
//   Scale and conversions
//   Pointer dispatch (and the two menus it shows itself)
//   Adapter functions
//   Timer
//   User folders
//   Keyboard path
//   Open and close
#include "ui/toolkit/UIInput.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// ---------------------------------------------------------------------------
// Scale and conversions

void UIScaleRecompute(UIState* ui) {
    // The base is a percentage and the factor is pixels per window unit: base 100 on a display
    // with factor 2 gives 200. With an unset base or an unusable factor the previous scale stays.
    int32_t base = UIScaleBaseGet();
    float factor = ui->backingScaleFactor;
    if (base == 0 || factor == 0.0f || !std::isfinite(factor)) return;
    // A factor so small that S would be 0 (or negative) keeps S at least 1:
    // every pixel-to-design conversion divides by S.
    float product = factor * (float)base;
    // The upper limit is applied before the cast, since converting a float that does not fit an
    // int32_t is undefined.
    int32_t scale = product >= 1.0f ? (product < 100000.0f ? (int32_t)product : 100000) : 1;
    UIScaleSet(scale);
}

// The product is taken in 64 bits so that large coordinates do not overflow. Division cuts towards
// zero: at scale 200, 301 pixels give 150, and -1 gives 0.
static int32_t ToDesign(int32_t pixels) { return (int32_t)((int64_t)pixels * 100 / UIScaleGet()); }

// Stores the numbers as they are and converts nothing. Callers of UIDispatchPointer pass pixels,
// which it converts itself; callers that go straight to SendHeld run ToDesign first. Mixing the
// two up scales a position twice or not at all.
static UIPointerData PointerAt(int32_t xPixels, int32_t yPixels) {
    UIPointerData data = {};
    data.x = xPixels;
    data.y = yPixels;
    return data;
}

// The release after the call may drop the last reference. UIDispatchPointer therefore holds one of
// its own, since it still uses the element afterwards.
static uint64_t SendHeld(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                         void* data) {
    if (!element->handler) return 0;
    // A handler may destroy the list that holds its element (a press that
    // switches the popup): the reference keeps the record alive meanwhile.
    element->referenceCount++;
    uint64_t answer = element->handler(synth, ui, instance, element, message, data);
    UIElementRelease(element);
    return answer;
}

// ---------------------------------------------------------------------------
// Pointer dispatch

static bool InRemoveAssignStrip(const UIState* ui, int32_t x, int32_t y) {
    // The right and bottom edges are exclusive: a strip at x 10 with width 20 covers 10 to 29.
    return ui->removeAssignX <= x && x < ui->removeAssignX + ui->removeAssignW && ui->removeAssignY <= y &&
           y < ui->removeAssignY + kUIRemoveAssignHeight;
}

// A click on the strip sets the assigning parameter to 0, which means no target; a click anywhere
// else keeps its value. Both leave assignment mode.
static void EndAssignment(UIState* ui, MyPlugin* instance, int32_t x, int32_t y) {
    if (InRemoveAssignStrip(ui, x, y)) ParameterSetFromUI(nullptr, instance, ui->assignParameter, 0.0f);
    ui->assignParameter = -1;
}

static void PreviewSlotChosen(MenuContext* context) {
    UIPreviewSlot* slot = (UIPreviewSlot*)context->data;
    // The choice is stored directly as the mode, so the items in ShowPreviewSlotMenu have to stand
    // in the order of the mode constants. Any larger value changes nothing.
    if (context->chosen <= kUIPreviewHarmonicLevels) slot->mode = (uint8_t)context->chosen;
}

static void ShowPreviewSlotMenu(MyPlugin* instance, UIPreviewSlot* slot) {
    MenuItem items[2] = {};
    items[0].title = U"Oscilloscope";
    items[0].checked = slot->mode == kUIPreviewOscilloscope;
    items[1].title = U"Harmonic levels";
    items[1].checked = slot->mode == kUIPreviewHarmonicLevels;
    PlatformMenuShow2(instance, nullptr, items, 2, PreviewSlotChosen, slot, false, false);
}

// Tags identify the items because their rows shift: Panic is the second row with a custom skin and
// the first without. Starting at 1 keeps 0 from meaning either.
enum : uint64_t { kBackgroundReloadSkin = 1, kBackgroundPanic = 2 };

static void BackgroundChosen(MenuContext* context) {
    if (context->chosen == kBackgroundReloadSkin && UIHooksTable.reloadCustomSkin)
        UIHooksTable.reloadCustomSkin(UIHooksTable.user, context->instance);
    if (context->chosen == kBackgroundPanic && UIHooksTable.panic)
        UIHooksTable.panic(UIHooksTable.user, context->instance);
}

static void ShowBackgroundMenu(MyPlugin* instance) {
    MenuItem items[2] = {};
    uint64_t count = 0;
    if (UIIsCustomSkin()) {
        items[count].title = U"Reload custom skin";
        items[count++].tag = kBackgroundReloadSkin;
    }
    items[count].title = U"Panic";
    items[count++].tag = kBackgroundPanic;
    PlatformMenuShow2(instance, nullptr, items, count, BackgroundChosen, nullptr, true, false);
}

// The page is compared as well as the rectangle, because slots on different pages may cover the
// same place. The pointer returned leads into UIState and serves as the menu's data until the
// choice is made.
static UIPreviewSlot* PreviewSlotAt(UIState* ui, int32_t x, int32_t y) {
    for (UIPreviewSlot& slot : ui->previewSlots)
        if (slot.page == ui->page && slot.x <= x && x < slot.x + slot.w && slot.y <= y && y < slot.y + slot.h)
            return &slot;
    return nullptr;
}

// Takes pixels and converts data in place, so a caller must not dispatch the same record twice.
// The result is the answer field that a handler filled in; the handler's own return value is
// dropped. Events go first to the element holding the pointer, then to the one hit, then to the
// background.
uint64_t UIDispatchPointer(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t code, UIPointerData* data) {
    UIScaleRecompute(ui);
    data->x = ToDesign(data->x);
    data->y = ToDesign(data->y);

    // While an element holds the pointer there is no hit test. Only the cursor query gets through,
    // and only to a pressed element; during a relative drag it answers 0. Drags and releases reach
    // the holder directly from UIMouseMoved and UIMouseButton.
    if (ui->pressedElement || ui->relativeDragElement) {
        if (code != kUIMessageCursor || !ui->pressedElement) return 0;
        SendHeld(synth, ui, instance, ui->pressedElement, kUIMessageCursor, data);
        return data->answer;
    }

    UIElement* hit = UIHitTestLayers(data->x, data->y, ui, synth);
    bool assigning = ui->assignParameter != -1;
    if (hit) {
        // Handlers and hooks called below may tear down the layer holding this element, and the
        // flags are still read in between, so the reference lasts until the end of the branch.
        hit->referenceCount++;
        int32_t parameter = hit->parameter;
        bool bound = parameter >= 0 && parameter < kParameterCount;
        if (code == kUIMessageLeftPress && assigning) {
            if (bound && ParameterTable[parameter].modulatable == 1 && !hit->disabled) {
                // The target is stored plus 1 so that 0 can stand for none: parameter 41 is stored
                // as 42.
                ParameterSetFromUI(hit, instance, ui->assignParameter, (float)(parameter + 1));
                ui->assignParameter = -1;
            } else if (hit->flags & kUIFlagAllowInModAssign) {
                // An element allowed during assignment gets its normal press, and the mode goes
                // on, so the user can still reach a target elsewhere.
                SendHeld(synth, ui, instance, hit, code, data);
            } else {
                EndAssignment(ui, instance, data->x, data->y);
            }
        } else if (code == kUIMessageContextClick && bound && !(hit->flags & kUIFlagOwnContextMenu)) {
            // The menu replaces the element's own handler, which does not see this click. An
            // element with kUIFlagOwnContextMenu takes the last branch instead.
            if (UIHooksTable.parameterContextMenu)
                UIHooksTable.parameterContextMenu(UIHooksTable.user, instance, hit, parameter);
        } else {
            SendHeld(synth, ui, instance, hit, code, data);
        }
        UIElementRelease(hit);
        return data->answer;
    }

    if (code == kUIMessageLeftPress && !assigning) {
        // This is the cancelling click that FinishMIDILearn offers. With the mode at 0 that step
        // lets the next frame pass, and the main page is back.
        if (std::atomic_ref<uint8_t>(instance->learnMode).load(std::memory_order_relaxed)) {
            std::atomic_ref<uint8_t>(instance->learnMode).store(0, std::memory_order_relaxed);
            UIPopupOpen(ui, kPopupMain);
        }
    } else if (code == kUIMessageLeftPress) {
        EndAssignment(ui, instance, data->x, data->y);
    } else if (code == kUIMessageContextClick && !ui->popup) {
        // With a popup open, a context click on empty space does nothing. A preview slot comes
        // before the background menu because it lies on that background.
        UIPreviewSlot* slot = PreviewSlotAt(ui, data->x, data->y);
        if (slot)
            ShowPreviewSlotMenu(instance, slot);
        else
            ShowBackgroundMenu(instance);
    }
    return data->answer;
}

// ---------------------------------------------------------------------------
// Adapter functions

PlatformRecord** UIGetPlatformRecord(MyPlugin* instance) { return &instance->platform; }

// Only stores the factor. It takes effect at the next UIScaleRecompute, which painting and pointer
// handling run first.
void UISetBackingScaleFactor(MyPlugin* instance, float factor) {
    if (instance->ui) instance->ui->backingScaleFactor = factor;
}

void UIGetWindowSize(MyPlugin* instance, uint32_t* width, uint32_t* height) {
    // Uses the base scale, without the backing factor, so the size is in window units: 150 gives
    // one and a half times the design size, rounded down. The current scale stands in while no
    // base is set.
    int32_t scale = UIScaleBaseGet() ? UIScaleBaseGet() : UIScaleGet();
    *width = (uint32_t)(scale * kUIDesignWidth / 100);
    *height = (uint32_t)(scale * kUIDesignHeight / 100);
}

void UISetFramebuffer(MyPlugin* instance, uint32_t* pixels, uint32_t width, uint32_t height) {
    if (!instance->ui) return;
    // Has to run before the assignment, while the old pixel pointer is still known.
    UIDamageFramebufferReplaced(instance->ui->framebuffer.pixels);
    instance->ui->framebuffer = UIFramebuffer{pixels, width, height};
}

void UIInvalidate(MyPlugin* instance) {
    if (instance->ui) instance->ui->dirty = 1;
}

void UIPaintIfDirty(MyPlugin* instance) {
    UIState* ui = instance->ui;
    if (!ui || !ui->dirty) return;
    // The dirty flag does not tell what changed, so the frame is a full one.
    UIPaintFrame(&instance->synth, ui, instance, false);
    ui->dirty = 0;
}

// The answer to a cursor query is the shape, 0 where nothing responds. Setting dirty here means
// that each mouse move or button event leads to a repaint, so those functions need not mark it
// themselves.
static void UpdateCursor(MyPlugin* instance) {
    UIState* ui = instance->ui;
    UIPointerData data = PointerAt(ui->pointerX, ui->pointerY);
    uint64_t shape = UIDispatchPointer(&instance->synth, ui, instance, kUIMessageCursor, &data);
    PlatformCursorSet(instance, (int32_t)shape);
    ui->dirty = 1;
}

void UIMouseMoved(MyPlugin* instance, int32_t x, int32_t y, int32_t dx, int32_t dy, bool control, bool shift) {
    UIState* ui = instance->ui;
    if (!ui) return;
    SynthState* synth = &instance->synth;
    // Needed here because ToDesign is used below before any dispatch has brought the scale up to
    // date.
    UIScaleRecompute(ui);
    ui->pointerX = x;
    ui->pointerY = y;
    if (ui->pressedElement) {
        UIPointerData data = PointerAt(ToDesign(x), ToDesign(y));
        data.modifier0 = shift;
        SendHeld(synth, ui, instance, ui->pressedElement, kUIMessageDrag, &data);
    } else if (ui->relativeDragElement) {
        // The pointer is held at the press position; the element reads the
        // accumulated motion, which has every reported step subtracted.
        ui->pointerX = ui->pressPositionX;
        ui->pointerY = ui->pressPositionY;
        // The motion starts at the press position, so the distance travelled is press minus
        // motion: pressed at 400, steps of 5 and 3 leave 392, which makes 8.
        ui->relativeMotionX -= dx;
        ui->relativeMotionY -= dy;
        UIPointerData data = PointerAt(ToDesign(ui->pressPositionX), ToDesign(ui->pressPositionY));
        data.modifier0 = shift;
        data.modifier1 = control;
        SendHeld(synth, ui, instance, ui->relativeDragElement, kUIMessageDrag, &data);
    } else {
        UIPointerData data = PointerAt(ToDesign(x), ToDesign(y));
        UIElement* hit = UIHitTestLayers(data.x, data.y, ui, synth);
        // Set before the hover message so that the handler already finds itself hovered; it
        // becomes null over empty space.
        ui->hovered = hit;
        if (hit) SendHeld(synth, ui, instance, hit, kUIMessageHover, &data);
    }
    UpdateCursor(instance);
}

void UIMouseWheel(MyPlugin* instance, int32_t delta) {
    UIState* ui = instance->ui;
    if (!ui || ui->pressedElement || ui->relativeDragElement) return;
    UIPointerData data = PointerAt(ui->pointerX, ui->pointerY);
    // Multiplied in 64 bits and then limited: a delta of 3 gives 216, while 30000000 would give
    // 2160000000 and is held at INT32_MAX.
    int64_t wheel = (int64_t)delta * 72;
    data.wheel = wheel > INT32_MAX ? INT32_MAX : wheel < INT32_MIN ? INT32_MIN : (int32_t)wheel;
    UIDispatchPointer(&instance->synth, ui, instance, kUIMessageWheel, &data);
    ui->dirty = 1;
}

// Turns button events into press, release, reset and context messages. The result tells the caller
// whether a relative drag is running after the event, which a press handler may just have started.
bool UIMouseButton(MyPlugin* instance, int32_t x, int32_t y, int32_t kind, bool down, bool shift, bool option) {
    UIState* ui = instance->ui;
    if (!ui) return false;
    SynthState* synth = &instance->synth;
    UIScaleRecompute(ui);
    ui->pointerX = x;
    ui->pointerY = y;
    bool held = ui->pressedElement || ui->relativeDragElement;
    // This branch comes first so that a left click with option resets and does not also count as a
    // press.
    if (down && (kind == kUIButtonOther || (kind == kUIButtonLeft && option))) {
        UIPointerData data = PointerAt(x, y);
        UIDispatchPointer(synth, ui, instance, kUIMessageReset, &data);
    } else if (down && (kind == kUIButtonLeft || kind == kUIButtonDouble)) {
        bool press = true;
        if (kind == kUIButtonDouble) {
            UIPointerData data = PointerAt(x, y);
            // An element that does not answer the double click gets an ordinary press, so fast
            // repeated clicks on it are not lost.
            press = UIDispatchPointer(synth, ui, instance, kUIMessageDoubleClick, &data) == 0;
        }
        if (press) {
            // Set before the dispatch, because the press handler may start a drag that measures
            // from here. Equal values mean no motion so far.
            ui->pressPositionX = ui->relativeMotionX = x;
            ui->pressPositionY = ui->relativeMotionY = y;
            UIPointerData data = PointerAt(x, y);
            data.modifier0 = shift;
            UIDispatchPointer(synth, ui, instance, kUIMessageLeftPress, &data);
        }
    } else if (!down && (kind == kUIButtonLeft || kind == kUIButtonRight) && ui->pressedElement) {
        // Both pointers are cleared before the release is sent. Otherwise UIDispatchPointer would
        // still treat the pointer as held if the handler caused further events, and the element
        // might be gone by then. The local keeps the receiver.
        UIElement* target = ui->relativeDragElement ? ui->relativeDragElement : ui->pressedElement;
        ui->relativeDragElement = nullptr;
        ui->pressedElement = nullptr;
        UIPointerData data = PointerAt(ToDesign(x), ToDesign(y));
        data.modifier0 = shift;
        SendHeld(synth, ui, instance, target, kUIMessageRelease, &data);
    } else if (!down && kind == kUIButtonLeft && ui->relativeDragElement) {
        UIElement* target = ui->relativeDragElement;
        ui->relativeDragElement = nullptr;
        UIPointerData data = PointerAt(ToDesign(x), ToDesign(y));
        data.modifier0 = shift;
        SendHeld(synth, ui, instance, target, kUIMessageRelease, &data);
        // Takes the pointer back to where the drag began: pressed at 400 and released at 430, it
        // moves by -30.
        PlatformMoveMouseRelative(instance, ui->pressPositionX - x, ui->pressPositionY - y);
    } else if (kind == kUIButtonRight && !held) {
        UIPointerData data = PointerAt(x, y);
        // The right button sends its press on the way down and the context click on the way up, so
        // menus open on release. Neither is sent while another button holds an element.
        data.modifier0 = down ? shift : 0;
        UIDispatchPointer(synth, ui, instance, down ? kUIMessageRightPress : kUIMessageContextClick, &data);
    }
    UpdateCursor(instance);
    return ui->relativeDragElement != nullptr;
}

uint32_t UIDragUpdate(MyPlugin* instance, int32_t x, int32_t y) {
    UIState* ui = instance->ui;
    if (!ui) return 0;
    // These value pairs are signals, not positions. dropHighlight makes the following frames full
    // and turns on the drop targets; any other pair is a pixel position whose answer comes from
    // the element there.
    if (x == kUIDragEnter && (y == kUIDragEnter || y == kUIDragLeave)) {
        ui->dropHighlight = y == kUIDragEnter;
        ui->dirty = 1;
        return 1;
    }
    UIPointerData data = PointerAt(x, y);
    return (uint32_t)UIDispatchPointer(&instance->synth, ui, instance, kUIMessageDropQuery, &data);
}

uint32_t UIDropFiles(MyPlugin* instance, int32_t x, int32_t y, const char32_t* paths) {
    UIState* ui = instance->ui;
    if (!ui) return 0;
    UIPointerData data = PointerAt(x, y);
    data.paths = paths;
    return (uint32_t)UIDispatchPointer(&instance->synth, ui, instance, kUIMessageDrop, &data);
}

void UIGetElementRectPixels(MyPlugin* instance, const UIElement* element, int32_t* x, int32_t* y, int32_t* w,
                            int32_t* h) {
    UIState* ui = instance->ui;
    // Without an element the rectangle is the pointer position with no size. That position is
    // already in pixels, so it is not scaled.
    int32_t values[4] = {ui ? ui->pointerX : 0, ui ? ui->pointerY : 0, 0, 0};
    if (element) {
        values[0] = UIScaleToPixels(element->x);
        values[1] = UIScaleToPixels(element->y);
        values[2] = UIScaleToPixels(element->w);
        values[3] = UIScaleToPixels(element->h);
    }
    if (x) *x = values[0];
    if (y) *y = values[1];
    if (w) *w = values[2];
    if (h) *h = values[3];
}

const char* UIGetCurrentPatchName(MyPlugin* instance) {
    // A restored record might not hold its terminator; the last byte is one.
    instance->patch.name[kPatchNameBytes - 1] = 0;
    return instance->patch.name;
}

// ---------------------------------------------------------------------------
// Timer

static bool TakeRequest(uint8_t& request) {
    uint8_t expected = 1;
    // Tests and clears in one atomic step, so a request is taken once and one that arrives between
    // the two is not wiped out. Requests made before the same tick merge into one.
    return std::atomic_ref<uint8_t>(request).compare_exchange_strong(expected, 0);
}

static bool TimerPoll(MyPlugin* instance) {
    if (UIHooksTable.timerTick) UIHooksTable.timerTick(UIHooksTable.user, instance);
    bool stepped = false;
    if (TakeRequest(instance->priorPatchRequest)) {
        stepped = true;
        if (UIHooksTable.patchStep) UIHooksTable.patchStep(UIHooksTable.user, instance, 0);
    }
    if (TakeRequest(instance->nextPatchRequest)) {
        stepped = true;
        if (UIHooksTable.patchStep) UIHooksTable.patchStep(UIHooksTable.user, instance, 1);
    }
    const UIHostHooks& host = UIHostHooksTable;
    // Evaluated on its own line: inside the return expression, a patch step would skip the merge
    // through short-circuiting.
    bool merged = host.syncHostParameters && host.syncHostParameters(host.user, instance);
    // Only looked at here. FinishMIDILearn clears it during the full frame that this result brings
    // about.
    bool learned = std::atomic_ref<uint8_t>(instance->learnedController).load(std::memory_order_relaxed) != 0;
    return stepped || merged || learned;
}

bool UITimerTick(MyPlugin* instance) {
    UIState* ui = instance->ui;
    if (!ui) return false;
    // Polled before the idle test, so that patch requests and host values are handled even while
    // the display rests.
    bool changed = TimerPoll(instance);
    bool idle = std::atomic_ref<uint8_t>(instance->display.idle).load(std::memory_order_relaxed) != 0;
    if (!changed && idle) return false;
    // A change asks for a full frame. Without one, a display that is not idle gets a partial
    // frame, and an idle one returned above.
    UIPaintFrame(&instance->synth, ui, instance, !changed);
    return true;
}

bool UITimerPoll(MyPlugin* instance) { return instance->ui && TimerPoll(instance); }

// ---------------------------------------------------------------------------
// User folders

static char32_t* DefaultFolder(const char32_t* home, const char32_t* leaf) {
    // The middle part brings both slashes, so home comes without one at its end. The result is
    // allocated with room for the terminator and belongs to the caller, who frees it.
    static const char32_t middle[] = U"/Library/Audio/Presets/Tessary Synthesizer/";
    size_t length = WCharStringLength(home) + WCharStringLength(middle) + WCharStringLength(leaf);
    char32_t* path = (char32_t*)malloc((length + 1) * sizeof(char32_t));
    if (!path) return nullptr;
    WCharStringCopy(path, home);
    WCharStringAppend(path, middle);
    WCharStringAppend(path, leaf);
    return path;
}

void UIResolveUserFolders(MyPlugin* instance, const char32_t* home) {
    UIState* ui = instance->ui;
    if (!ui) return;
    // Both tables are indexed by folder slot. The first slot has no default leaf, so it stays null
    // when its setting is missing.
    static const char32_t* const keys[kUIFolderSlotCount] = {U"UserContentStore", U"UserPatches", U"UserUnitPresets"};
    static const char32_t* const leaves[kUIFolderSlotCount] = {nullptr, U"Patches", U"Unit Presets"};
    if (!home) home = U"";
    bool missed = false;
    for (int32_t i = 0; i < kUIFolderSlotCount; i++) {
        // Releases the string from an earlier call, so the folders can be resolved again without a
        // leak.
        free(ui->folderSlots[i]);
        ui->folderSlots[i] = SettingsReadString(keys[i], 0);
        if (ui->folderSlots[i] || !leaves[i]) continue;
        ui->folderSlots[i] = DefaultFolder(home, leaves[i]);
        // Two missing settings still open the popup once. The default goes into the slot but is
        // not saved here.
        if (!missed) {
            missed = true;
            UIPopupOpen(ui, kPopupStorageLocations);
        }
    }
}

// ---------------------------------------------------------------------------
// Keyboard path

static uint32_t KindOf(MyPlugin* instance, UIState* ui, UIElement* element) {
    uint32_t kind = 0;
    uint64_t answer = SendHeld(&instance->synth, ui, instance, element, kUIMessageKindQuery, &kind);
    // A handler may report its kind through the data or as its return value; the data wins when it
    // is not 0.
    return kind ? kind : (uint32_t)answer;
}

// The focus candidates in pre-order over the layers.
static void CollectFocusStops(MyPlugin* instance, UIState* ui, UIElementList* list, bool groups, UIElement** out,
                              uint64_t* count, uint64_t capacity) {
    if (!list) return;
    // Groups are found by comparing handlers, so with no hc_group kind registered no element
    // counts as one.
    UIElementHandler group = UIBuilderKindHandler("hc_group");
    for (uint64_t i = 0; i < list->count && *count < capacity; i++) {
        UIElement* element = list->elements[i];
        // A hidden or no-hit element takes its children out of the keyboard order too.
        if (!element || (element->flags & kUIFlagNoHit) || !UIElementIsVisible(&instance->synth, ui, element)) continue;
        bool stop;
        if (groups) {
            stop = group && element->handler == group;
        } else {
            uint32_t kind = KindOf(instance, ui, element);
            stop = kind >= kUIKindFocusFirst && kind <= kUIKindFocusLast;
        }
        if (stop) out[(*count)++] = element;
        CollectFocusStops(instance, ui, element->childList, groups, out, count, capacity);
    }
}

void UIFocusSet(UIState* ui, UIElement* element) {
    // The element losing focus must not stay drawn as pressed. Clearing the keyboard target below
    // also ends its readout.
    if (ui->focused) ui->focused->flags &= (uint16_t)~kUIFlagPressed;
    ui->keyboardTarget = nullptr;
    ui->focused = element;
}

void UIFocusStep(MyPlugin* instance, uint32_t code) {
    UIState* ui = instance->ui;
    if (!ui) return;
    // The range tests rely on the order of the message constants: the focus codes lie together
    // with the two group codes last, and the key codes form a run of their own.
    if (code >= kUIMessageFocusNext && code <= kUIMessageFocusPreviousGroup) {
        constexpr uint64_t kCapacity = 4096;
        UIElement** stops = (UIElement**)malloc(kCapacity * sizeof(UIElement*));
        if (!stops) return;
        uint64_t count = 0;
        bool groups = code >= kUIMessageFocusNextGroup;
        CollectFocusStops(instance, ui, &ui->layers, groups, stops, &count, kCapacity);
        if (count) {
            bool forward = code == kUIMessageFocusNext || code == kUIMessageFocusNextGroup;
            // The value count means that the focused element is not among the stops, for example
            // because it is now hidden.
            uint64_t at = count;
            for (uint64_t i = 0; i < count; i++)
                if (stops[i] == ui->focused) at = i;
            // Wraps at both ends: of 5 stops, forward from 4 gives 0 and backward from 0 gives (0
            // + 5 - 1) % 5 = 4. Adding count first keeps the unsigned value from going below zero.
            // With no current stop, forward takes the first and backward the last.
            uint64_t next = at == count ? (forward ? 0 : count - 1)
                            : forward   ? (at + 1) % count
                                        : (at + count - 1) % count;
            UIFocusSet(ui, stops[next]);
        }
        free(stops);
    } else if (code >= kUIMessageKeyPress && code <= kUIMessageKeyStepDown) {
        if (ui->focused) SendHeld(&instance->synth, ui, instance, ui->focused, code, nullptr);
    } else if (code == kUIMessageClosePopup) {
        UIPopupOpen(ui, kPopupMain);
    }
    ui->dirty = 1;
}

// ---------------------------------------------------------------------------
// Open and close

bool UIOpen(MyPlugin* instance, const char* text, uint64_t length) {
    UIStateCreate(instance);
    UIState* ui = instance->ui;
    if (!ui || !UILayersCreate(ui)) return false;
    // PaintFrameSteps draws nothing until this is set, so it waits until the layers exist.
    ui->open = 1;
    ui->dirty = 1;
    ui->definitionText = text;
    ui->definitionLength = text ? length : 0;
    UIBuildSection(ui, "default", ui->mainList);
    // Parameter 0 is a valid index, so "no assignment" has to be set to -1 explicitly.
    ui->assignParameter = -1;
    ui->tabMask = kUITabMaskStart;
    UIPageBuild(ui);
    PlatformGraphicsInitialiseInstance(instance);
    // A zeroed table matches no cluster, so the first frame applies the slot offsets without first
    // undoing any.
    memset(ui->clusterTable, 0, sizeof ui->clusterTable);
    std::atomic_ref<uint8_t>(instance->display.editorOpen).store(1, std::memory_order_relaxed);
    PlatformGraphicsSetInstanceVisible(instance, true);
    return true;
}

void UIClose(MyPlugin* instance) {
    UIState* ui = instance->ui;
    if (!ui) return;
    // Takes the last steps of UIOpen in reverse: hidden first, then no longer marked open, and the
    // layers go only after that.
    PlatformGraphicsSetInstanceVisible(instance, false);
    std::atomic_ref<uint8_t>(instance->display.editorOpen).store(0, std::memory_order_relaxed);
    ui->open = 0;
    for (char32_t*& slot : ui->folderSlots) {
        free(slot);
        // A null slot can be freed again without harm, by a second close or by
        // UIResolveUserFolders.
        slot = nullptr;
    }
    UILayersDestroy(ui);
    PlatformGraphicsDestroyInstance(instance);
    // The pixels are not freed here, since they came from the caller of UISetFramebuffer. With a
    // null pointer, a late paint returns at once.
    ui->framebuffer = UIFramebuffer{};
}
