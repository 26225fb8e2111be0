// The tutorial player and the help button.
#include "editor/Tutorial.h"

#include <cstdlib>
#include <cstring>

#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "editor/Widgets.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/Patch.h"
#include "library/PatchHistory.h"
#include "library/WideString.h"
#include "platform/ResPack.h"
#include "resources/ResPackLayout.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIStyleImage.h"

// ---------------------------------------------------------------------------
// The resources

static const char kTutorialFolder[] = "tutorials/";

static const TutorialFile* tutorialOverride;
static uint64_t tutorialOverrideCount;
// Kept apart from the count, so an override of zero files still counts as one: the menu is then
// empty instead of falling back to the pack.
static bool tutorialOverrideSet;

// The array is borrowed, not copied. A running tutorial stores an index and StepAt looks the file
// up again for each step, so after a switch the same index names a file of the new list.
void TutorialFilesSet(const TutorialFile* files, uint64_t count) {
    tutorialOverride = files;
    tutorialOverrideCount = files ? count : 0;
    tutorialOverrideSet = files != nullptr;
}

// The pack's tutorials: its named files under "tutorials/", titled by the
// file name without its extension. Made once; the titles live for the process.
struct PackTutorial {
    char32_t* title;
    // Position inside the pack, turned into bytes by ResPackRange at each TutorialResource call
    // rather than kept as a pointer.
    uint64_t offset, size;
};

// The first call scans the pack, later calls return the same array. With no match the array is
// null and the count 0, so callers test their index against the count before reading an entry.
static const PackTutorial* PackTutorials(uint64_t* count) {
    static PackTutorial* list;
    static uint64_t listCount;
    static bool made;
    if (!made) {
        // Set before the scan, so a failed allocation is not retried; the entries gathered up to
        // that point remain the list.
        made = true;
        // sizeof counts the terminating zero, hence 11 - 1 = 10 characters to compare.
        size_t prefix = sizeof kTutorialFolder - 1;
        for (uint64_t i = 0; i < kResPackNamedFileCount; i++) {
            const ResPackNamedFile& file = ResPackNamedFiles[i];
            // The second test skips an entry that is just the folder path and would have an empty
            // title.
            if (strncmp(file.path, kTutorialFolder, prefix) != 0 || !file.path[prefix]) continue;
            // The result goes to a second pointer because a failed realloc leaves the old block
            // valid, and list must keep pointing at it.
            PackTutorial* grown = (PackTutorial*)realloc(list, (listCount + 1) * sizeof(PackTutorial));
            if (!grown) break;
            list = grown;
            const char* name = file.path + prefix;
            // The last dot starts the extension: "a.b.bin" is titled "a.b". A name whose one dot
            // comes first, such as ".bin", is kept whole rather than cut to nothing.
            const char* dot = strrchr(name, '.');
            int64_t length = dot && dot != name ? dot - name : (int64_t)strlen(name);
            char32_t* title = WCharStringFromCString(name, length);
            if (!title) break;
            // The count grows after the title exists, so no counted entry has a null title.
            list[listCount++] = {title, file.offset, file.size};
        }
    }
    *count = listCount;
    return list;
}

// Takes the same override-or-pack decision as TutorialTitle and TutorialResource, which keeps one
// index meaning the same file in all three.
uint64_t TutorialFileCount() {
    if (tutorialOverrideSet) return tutorialOverrideCount;
    uint64_t count = 0;
    PackTutorials(&count);
    return count;
}

static const char32_t* TutorialTitle(uint64_t index) {
    if (tutorialOverrideSet) return index < tutorialOverrideCount ? tutorialOverride[index].title : nullptr;
    uint64_t count = 0;
    const PackTutorial* list = PackTutorials(&count);
    return index < count ? list[index].title : nullptr;
}

// The size is cleared first, so an index past the count comes back as null with size 0.
const uint8_t* TutorialResource(uint64_t index, uint64_t* size) {
    *size = 0;
    if (tutorialOverrideSet) {
        if (index >= tutorialOverrideCount) return nullptr;
        *size = tutorialOverride[index].size;
        return tutorialOverride[index].bytes;
    }
    uint64_t count = 0;
    const PackTutorial* list = PackTutorials(&count);
    if (index >= count) return nullptr;
    const uint8_t* bytes = ResPackRange(list[index].offset, list[index].size);
    // A range the pack cannot resolve keeps size 0, so the size never promises bytes that are not
    // there.
    if (bytes) *size = list[index].size;
    return bytes;
}

// The step at index of the running tutorial, or null outside [0, count).
static const TutorialStep* StepAt(const MyPlugin* instance, int32_t index, TutorialStep* out) {
    // Tested before the cast to unsigned below, where a negative index would become a huge offset.
    // TutorialShowCurrentStep relies on the upper bound to get null for the step after the last.
    if (index < 0 || index >= instance->tutorial[kTutorialCount]) return nullptr;
    uint64_t size = 0;
    const uint8_t* bytes = TutorialResource((uint64_t)instance->tutorial[kTutorialResource], &size);
    // End of the wanted record: for index 2 it is 16 + 3 * 336 = 1024, and the copy starts 336
    // bytes earlier, at 688.
    uint64_t end = kTutorialHeaderBytes + ((uint64_t)index + 1) * kTutorialStepBytes;
    if (!bytes || size < end) return nullptr;
    memcpy(out, bytes + end - kTutorialStepBytes, kTutorialStepBytes); // the pack's bytes need not be aligned
    return out;
}

// ---------------------------------------------------------------------------
// Starting and showing

void TutorialStart(MenuContext* context) {
    MyPlugin* instance = context->instance;
    uint64_t index = context->chosen;
    // The chosen value is the file index that HelpMenuShow stored as the tag, not the row in the
    // sorted menu.
    if (!instance || !instance->ui || index >= TutorialFileCount()) return;
    uint64_t size = 0;
    const uint8_t* bytes = TutorialResource(index, &size);
    // A resource shorter than its header has no magic to read.
    if (!bytes || size < kTutorialHeaderBytes) return;
    uint64_t magic, zero;
    // Copied rather than read through a cast pointer, since the resource bytes may be unaligned.
    memcpy(&magic, bytes, 8);
    memcpy(&zero, bytes + 8, 8);
    if (magic != kTutorialMagic || zero != 0) return;
    // Integer division drops a partial record: 1000 bytes give 984 / 336 = 2 steps. The
    // subtraction cannot wrap because shorter resources were turned away above.
    uint64_t count = (size - kTutorialHeaderBytes) / kTutorialStepBytes;
    // The state words are 32-bit signed, so the count is limited before it is narrowed.
    if (count > (uint64_t)INT32_MAX) count = INT32_MAX;
    // State is written after the checks have passed, so a rejected resource leaves a running
    // tutorial as it was.
    instance->tutorial[kTutorialResource] = (int32_t)index;
    instance->tutorial[kTutorialCurrent] = 0;
    instance->tutorial[kTutorialCount] = (int32_t)count;
    if (count >= 1) TutorialShowCurrentStep(instance, instance->ui);
}

void TutorialShowCurrentStep(MyPlugin* instance, UIState* ui) {
    // Both records live on this stack frame for the length of the call; TutorialShowStep makes its
    // own lasting copy of the first.
    TutorialStep step, next;
    int32_t current = instance->tutorial[kTutorialCurrent];
    const TutorialStep* shown = StepAt(instance, current, &step);
    if (shown) TutorialShowStep(instance, ui, shown, StepAt(instance, current + 1, &next));
}

TutorialBox TutorialBoxPlace(const TutorialStep* step, int32_t height) {
    constexpr int32_t W = kUIDesignWidth, H = kUIDesignHeight;
    int32_t half = kTutorialBoxWidth / 2;
    int32_t cx = step->targetX + step->targetW / 2;
    // The box is centred on the target: a centre of 420 gives x = 420 - 125 = 295. If its right
    // edge would pass W - 60 it is set to W - 310, which is the 250 width plus the 60 border.
    int32_t x = cx + half > W - 60 ? W - 310 : cx - half;
    // The left border is applied last and wins: a centre of 100 gives -25, raised to 60.
    if (x < 60) x = 60;
    int32_t y = step->targetY + step->targetH + kTutorialBoxMargin;
    // Below the target is preferred; when the bottom would cross the lower border the box flips
    // above, with the same gap of 12.
    if (y + height > H - 60) y = step->targetY - height - kTutorialBoxMargin;
    return {x, kTutorialBoxMargin, kTutorialBoxWidth, height, y};
}

static int32_t StepTextHeight(const TutorialStep* step) {
    wchar_t wide[sizeof step->text];
    size_t n = 0;
    // Stops one short of the array, so a text that fills it without a zero still ends properly.
    // The cast through uint8_t makes byte 0xE9 become 233 instead of a negative character.
    for (; n + 1 < sizeof step->text && step->text[n]; n++) wide[n] = (wchar_t)(uint8_t)step->text[n];
    wide[n] = 0;
    return TextWrappedHeight(wide, kTutorialBoxWidth, kTextSmall);
}

// The step's buttons and backing go into the one overlay list, so a single UIElementDestroyList
// takes them down together.
static UIElement* OverlayElement(UIState* ui, UIElementHandler handler, int32_t x, int32_t y, int32_t w, int32_t h) {
    return PopupElementCreate(ui->overlayList, handler, x, y, w, h);
}

// Counts the shows, so that a show whose popup switch already advanced to
// the next step (a step passed over at once) leaves the newer one standing.
static uint64_t tutorialShowCount;

void TutorialShowStep(MyPlugin* instance, UIState* ui, const TutorialStep* step, const TutorialStep* next) {
    if (!instance || !ui || !step || !ui->overlayList) return;
    // Remembers which show this is; PopupOpen below can lead back into this function through
    // TutorialAutoAdvance.
    uint64_t show = ++tutorialShowCount;
    UIElementDestroyList(ui->overlayList, ui);
    // Allocated for the first step and reused until Exit frees it. Being non-null is also the sign
    // that a tutorial is running.
    if (!ui->tutorialStep) ui->tutorialStep = (TutorialStep*)malloc(sizeof(TutorialStep));
    if (!ui->tutorialStep) return;
    TutorialStep shown = *step; // step may point into the copy being replaced
    *ui->tutorialStep = shown;
    if (shown.flags & kTutorialFlagInitPatch) {
        // The history entry comes before the init, so that it records the patch as the user had
        // it.
        PatchHistoryPush(instance);
        PatchInitialise(instance);
    }
    // Must be set before PopupOpen, because the popup switch calls TutorialAutoAdvance, which
    // compares against this word.
    if (next && (shown.flags & kTutorialFlagAdvanceOnPopup)) instance->tutorial[kTutorialAdvance] = next->popupId;
    ui->page = (int32_t)shown.page;
    ui->tabMask = (uint32_t)shown.tabMask;
    PopupOpen(ui, shown.popupId);
    // If this show is number 7 and the popup switch advanced, the nested show made the counter 8
    // and has placed its own buttons; adding ours would mix two steps. The null test covers a
    // tutorial ended during the switch.
    if (show != tutorialShowCount || !ui->tutorialStep) return;

    int32_t height = StepTextHeight(&shown);
    TutorialBox box = TutorialBoxPlace(&shown, height);
    ui->tutorialBox = box;
    // The arrows flank the text with a gap of 10: this one ends at x - 39 + 29 = x - 10, Next
    // starts at x + 250 + 10. Subtracting 10 from the middle line centres their height of 21.
    OverlayElement(ui, TutorialBackMessage, box.x - 39, box.y - 10 + height / 2, 29, 21);
    OverlayElement(ui, TutorialNextMessage, box.x + 260, box.y - 10 + height / 2, 29, 21);
    if (UIElement* exit = OverlayElement(ui, TutorialExitMessage, 10, 10, 108, 21))
        exit->context1 = UIElementListPoolString(ui->overlayList, "Exit Tutorial", 13);
    // Spans x - 45 to x + 295, so both arrows lie inside it with 6 units to spare at each side.
    OverlayElement(ui, UINullElementMessage, box.x - 45, box.y - 10, 340, height + 20);
}

// The popup hook is given a UI alone, so its instance is found by searching the process list; null
// when no instance has this UI.
static MyPlugin* InstanceOf(const UIState* ui) {
    for (uint64_t i = 0; i < PluginProcess.instanceList.count; i++)
        if (PluginProcess.instanceList.items[i]->ui == ui) return PluginProcess.instanceList.items[i];
    return nullptr;
}

void TutorialAutoAdvance(UIState* ui, int32_t popupId) {
    // The flags are read from the copy of the step on screen, so the hook does nothing while no
    // tutorial runs or when the step does not wait for a popup.
    if (!ui || !ui->tutorialStep || !(ui->tutorialStep->flags & kTutorialFlagAdvanceOnPopup)) return;
    MyPlugin* instance = InstanceOf(ui);
    if (!instance || popupId != instance->tutorial[kTutorialAdvance]) return;
    // The index moves before its range is tested: past the last step it
    // stays moved and the step on screen stays.
    instance->tutorial[kTutorialCurrent]++;
    TutorialShowCurrentStep(instance, ui);
}

// ---------------------------------------------------------------------------
// The buttons

static bool PaintHighContrastText(UIState* ui, const UIElement* e) { return WidgetHighContrastLabelBox(ui, e); }

static uint64_t HelpMenuShow(MyPlugin* instance, UIElement* element) {
    uint64_t count = TutorialFileCount();
    // Zeroed, so fields not set below start empty. With no files or a failed allocation n stays 0
    // and the menu is shown without items.
    MenuItem* items = count ? (MenuItem*)calloc(count, sizeof(MenuItem)) : nullptr;
    uint64_t n = 0;
    for (uint64_t i = 0; items && i < count; i++) {
        const char32_t* title = TutorialTitle(i);
        if (!title) continue;
        items[n].title = title;
        items[n].ownedTitle = WCharStringDuplicate(title);
        // The file index travels with the item, since sorting changes its position and skipped
        // titles leave gaps.
        items[n].tag = i;
        n++;
    }
    if (n > 1)
        qsort(items, n, sizeof(MenuItem), [](const void* a, const void* b) {
            return StringCompareNatural32(((const MenuItem*)a)->title, ((const MenuItem*)b)->title);
        });
    // Done after sorting because it depends on the final position. Items 31 and 62 start new
    // columns; counting from 1 keeps item 0 from getting a break.
    for (uint64_t i = 1; i < n; i++) items[i].columnBreak = i % kTutorialMenuColumn == 0;
    PlatformMenuShow2(instance, element, items, n, TutorialStart, nullptr, true, false);
    // The array goes as soon as the call returns, so nothing may hold on to items after that.
    free(items);
    return 0;
}

// What the help and step buttons share: kind 8 and the pressed rectangle.
static bool ButtonCommon(UIElement* e, uint32_t message, void* data, int32_t radius, uint64_t* answer) {
    *answer = 0;
    // A true return means the message is dealt with and the caller returns the answer as it
    // stands. Here the kind goes out both through data, if given, and as the answer.
    if (message == kUIMessageKindQuery) {
        if (data) *(uint32_t*)data = 8;
        *answer = 8;
        return true;
    }
    if (message == kUIMessageHighlightQuery) {
        // In high contrast mode a labelled element gets no radius; the request is still reported
        // as handled.
        if (data && !(UIIsHighContrast() && e->context1)) ((UIHighlightRequest*)data)->radius = radius;
        return true;
    }
    return false;
}

uint64_t HelpButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    uint64_t answer;
    if (ButtonCommon(e, message, data, 12, &answer)) return answer;
    if (message == kUIMessagePaintContent && !PaintHighContrastText(ui, e))
        UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleHelpButton), e->x - 2, e->y - 1, true);
    if (message == kUIMessageActivate && instance) return HelpMenuShow(instance, e);
    return 0;
}

static void PaintStepButton(UIState* ui, const UIElement* e, UIStyleImageId image, bool available) {
    if (PaintHighContrastText(ui, e)) return;
    // An unavailable button is drawn at 79 of 255, about 31 percent opacity, but still receives
    // messages, so the handlers test availability again.
    UIDrawStyleImageAlpha(&ui->framebuffer, UIStyleImageGet(image), e->x - 2, e->y - 1, available ? 255 : 79);
}

static bool StepButton(UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void* data,
                       UIStyleImageId image, bool available, uint64_t* answer) {
    if (ButtonCommon(e, message, data, 2, answer)) return true;
    if (message == kUIMessagePaintContent) {
        PaintStepButton(ui, e, image, available);
        return true;
    }
    // False is left for one case: an activation with an instance and a running tutorial. The
    // caller then performs its action; otherwise it returns the answer.
    return message != kUIMessageActivate || !instance || !ui->tutorialStep;
}

uint64_t TutorialBackMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                             void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    bool available = instance && instance->tutorial[kTutorialCurrent] > 0;
    uint64_t answer = 0;
    if (StepButton(ui, instance, e, message, data, kStyleTutorialLeft, available, &answer)) return answer;
    if (available) {
        instance->tutorial[kTutorialCurrent]--;
        // Showing a step destroys the overlay list and this button with it, so e must not be used
        // after this call.
        TutorialShowCurrentStep(instance, ui);
    }
    return 0;
}

uint64_t TutorialNextMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                             void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    // Never past the last step, also when an advance left the index there.
    bool available = instance && instance->tutorial[kTutorialCurrent] + 1 < instance->tutorial[kTutorialCount];
    uint64_t answer = 0;
    if (StepButton(ui, instance, e, message, data, kStyleTutorialRight, available, &answer)) return answer;
    if (available && instance->tutorial[kTutorialCurrent] >= 0) {
        instance->tutorial[kTutorialCurrent]++;
        TutorialShowCurrentStep(instance, ui);
    }
    return 0;
}

uint64_t TutorialExitMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                             void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    uint64_t answer = 0;
    if (StepButton(ui, instance, e, message, data, kStyleTutorialExit, true, &answer)) return answer;
    // The page and popup of the last step stay.
    free(ui->tutorialStep);
    // Cleared straight after the free, since StepButton, TutorialAutoAdvance and TutorialShowStep
    // take null to mean that no tutorial runs.
    ui->tutorialStep = nullptr;
    // Comes last because this button is itself in the list.
    UIElementDestroyList(ui->overlayList, ui);
    return 0;
}
