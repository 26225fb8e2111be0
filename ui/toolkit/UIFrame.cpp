// Frame paint, in the order UIPaintFrame's steps are numbered below.
#include "ui/toolkit/UIFrame.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "platform/Platform.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// Paints one frame of the editor from UIState into its framebuffer. UIPaintFrame runs
// PaintFrameSteps, which settles early whether the frame is partial and hands that answer to the
// later steps; the MIDI-learn and bank-job steps can end the frame there. Elements draw
// themselves: the list walkers go through a layer in pre-order and send each element they pick a
// paint message. The modal overlays dim what is already painted and then paint chosen elements
// again on top, so the order of the steps decides what stays visible. Painting also changes state:
// it moves clustered elements, refreshes each painted element's disabled flag and updates the
// latch that forces one more full frame.
static uint8_t LoadByte(uint8_t& byte) { return std::atomic_ref<uint8_t>(byte).load(std::memory_order_relaxed); }

// Relaxed order makes the access to the byte itself atomic but orders no other memory, so a byte
// seen here says nothing about data written next to it.
static void StoreByte(uint8_t& byte, uint8_t value) {
    std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_relaxed);
}

// An element without a handler answers 0. Unlike SendHeld in UIInput.cpp, this takes no reference,
// so a paint handler has to leave the element and its list in place: the walkers read
// element->childList right after the call.
static uint64_t Send(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                     void* data) {
    return element->handler ? element->handler(synth, ui, instance, element, message, data) : 0;
}

// UIFillRectangle takes pixels, hence the conversion of the design size; the Logical variants used
// elsewhere take design units.
void UIDim(UIState* ui, uint32_t colour) {
    UIFillRectangle(&ui->framebuffer, 0, 0, UIScaleToPixels(kUIDesignWidth), UIScaleToPixels(kUIDesignHeight), colour);
}

static void DrawCentredText(UIState* ui, const char* text, int32_t y, int32_t variant) {
    TextDraw(&ui->framebuffer, text, 0, y, kUIDesignWidth, 30, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre,
             variant, nullptr);
}

// ---------------------------------------------------------------------------
// Lists

static bool IsVoiceCountReadout(UIState* ui, const UIElement* element) {
    // The readout is recognised by its handler. The null test matters: with no handler registered
    // for the kind, every element without a handler would otherwise match.
    UIElementHandler polyphony = UIBuilderKindHandler("polyphony");
    return polyphony && element->handler == polyphony && !ui->popup;
}

// A parent is painted before its children and earlier elements before later ones, so later ones
// lie on top. An element that is skipped takes its whole subtree with it: in a partial frame a
// readout is reached only if each of its ancestors passes the test too.
void UIPaintList(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list, bool partial) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* element = list->elements[i];
        if (!element || !UIElementIsVisible(synth, ui, element)) continue;
        if (partial && !IsVoiceCountReadout(ui, element)) continue;
        // Refreshed before the paint message so that the handler draws the current state.
        // IsModulationTarget and UIDispatchPointer read the same flag later; an element skipped
        // here keeps its last value.
        element->disabled = instance && UIParameterDisabled(instance, element->parameter) ? 1 : 0;
        uint8_t highlight = 0;
        Send(synth, ui, instance, element, kUIMessagePaint, &highlight);
        UIPaintList(synth, ui, instance, element->childList, partial);
    }
    // Drawn after the loop so that no sibling covers the ring, and only by the walk of the list
    // that holds the focused element, not by the walks of its parents or children.
    UIElement* focused = ui->focused;
    if (focused && focused->parentList == list && PlatformIsFocusRingVisible(instance))
        UIDrawRectangleFrameOutside(&ui->framebuffer, focused->x, focused->y, focused->w, focused->h,
                                    kUIFocusRingColour, kUIFocusRingThickness);
}

// The range is tested before the table is indexed, since an element without a parameter holds a
// value outside it. UIDispatchPointer applies the same conditions to a click, so what is
// highlighted and what accepts the click have to change together.
static bool IsModulationTarget(const UIElement* element) {
    int32_t parameter = element->parameter;
    return parameter >= 0 && parameter < kParameterCount && ParameterTable[parameter].modulatable == 1 &&
           !element->disabled;
}

// "Click target..." centred on the element that asked for a target. Where
// it is wider than the element (a narrow picker between a tab column and
// its amount dial), it breaks into lines as wide as the element, centred
// on the same axis and on the element's middle, instead of running over
// its neighbours.
static void DrawAssignHint(UIState* ui, const UIElement* element) {
    static const char text[] = "Click target...";
    uint32_t colour = UIPaletteColour(PAL_TXT_DEFAULT);
    // Centres a box 100 wide on the element: at x 200 and width 40 this gives 200 + 20 - 50 = 170,
    // so the box runs from 170 to 270 around the element's centre at 220.
    int32_t x = element->x + element->w / 2 - 50;
    TextFontTable table;
    wchar_t wide[sizeof text];
    // The loop runs over sizeof text, so the terminating zero is copied as well.
    for (size_t i = 0; i < sizeof text; i++) wide[i] = (wchar_t)text[i];
    // Without a font table there is nothing to break lines with, so the hint stays on one line
    // even where it is too wide.
    if (!TextFontSizeSelect(kTextSmall, &table) || TextWidth(wide, kTextSmall) <= element->w) {
        TextDraw(&ui->framebuffer, text, x, element->y, 100, element->h, colour, kTextAlignCentre, kTextSmall, nullptr);
        return;
    }
    uint64_t length = sizeof text - 1, starts[sizeof text], ends[sizeof text];
    int32_t lines = 0;
    // The bound on lines keeps the writes inside starts and ends, and it also ends the loop if a
    // wrap does not move next forward.
    for (uint64_t start = 0; start < length && lines < (int32_t)sizeof text;) {
        uint64_t next;
        TextWrapLine(&table, text, length, start, UIScaleToPixels(element->w), &ends[lines], &next);
        starts[lines++] = start;
        start = next;
    }
    int32_t scale = UIScaleGet() > 0 ? UIScaleGet() : 100;
    // The font's line height is in pixels and TextDraw takes design units. Rounding up keeps lines
    // from overlapping: 13 pixels at scale 150 give (1300 + 149) / 150 = 9, where plain division
    // would give 8.
    int32_t lineHeight = (table.lineHeight * 100 + scale - 1) / scale;
    // Half the block goes above the element's middle: y 100, height 30 and two lines of 9 give 100
    // + 15 - 9 = 106, so the lines start at 106 and 115.
    int32_t top = element->y + element->h / 2 - lines * lineHeight / 2;
    for (int32_t i = 0; i < lines; i++) {
        char line[sizeof text];
        memcpy(line, text + starts[i], ends[i] - starts[i]);
        line[ends[i] - starts[i]] = 0;
        TextDraw(&ui->framebuffer, line, x, top + i * lineHeight, 100, lineHeight, colour, kTextAlignCentre,
                 kTextSmall, nullptr);
    }
}

// Runs over a main layer that is already painted and dimmed, and paints the possible targets a
// second time so that they stand out. The highlight byte is 1 here and 0 in an ordinary paint,
// which lets a handler tell the two apart.
void UIPaintModulationTargets(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* element = list->elements[i];
        if (!element || !UIElementIsVisible(synth, ui, element)) continue;
        bool allowed = (element->flags & kUIFlagAllowInModAssign) != 0;
        bool target = IsModulationTarget(element);
        // The hint goes on the element bound to the parameter being assigned, unless that element
        // is itself repainted below, where its own paint would cover the text.
        if (!allowed && !target && element->parameter == ui->assignParameter) DrawAssignHint(ui, element);
        if (target || allowed) {
            uint8_t highlight = 1;
            Send(synth, ui, instance, element, kUIMessagePaint, &highlight);
        }
        // Children are visited whether or not the parent qualified, so a target inside a plain
        // container is still found.
        UIPaintModulationTargets(synth, ui, instance, element->childList);
    }
}

void UIPaintDropTargets(SynthState* synth, UIState* ui, MyPlugin* instance, UIElementList* list) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* element = list->elements[i];
        if (!element || !UIElementIsVisible(synth, ui, element)) continue;
        // Each element is asked about its own top left corner, as if the files were held there.
        // The answer field decides, not the handler's return value, so a drop query must have no
        // side effects: it is sent on every frame of a drag.
        UIPointerData query = {};
        query.x = element->x;
        query.y = element->y;
        Send(synth, ui, instance, element, kUIMessageDropQuery, &query);
        if (query.answer) {
            // The border is a larger rectangle with the fill laid over it, which leaves 3 units on
            // each side: an element at 100, 50 of 40 by 20 gets a border rectangle at 97, 47 of 46
            // by 26. The element is then painted again over the fill.
            UIFillRectangleLogical(&ui->framebuffer, element->x - 3, element->y - 3, element->w + 6, element->h + 6,
                                   UIPaletteColour(PAL_TARGET_HINT_BORDER));
            UIFillRectangleLogical(&ui->framebuffer, element->x, element->y, element->w, element->h,
                                   UIPaletteColour(PAL_TARGET_HINT_FILL));
            uint8_t highlight = 0;
            Send(synth, ui, instance, element, kUIMessagePaint, &highlight);
        }
        UIPaintDropTargets(synth, ui, instance, element->childList);
    }
}

// ---------------------------------------------------------------------------
// Steps of the frame

// Step 3: the effect-slot panels. Each slot's value picks the cluster shown
// at its place; a changed table hides every clustered element and moves the
// chosen ones into place.
static void PlaceClusters(SynthState* synth, UIState* ui) {
    static const int32_t slotParameters[3] = {kParameterEffectSlot1, kParameterEffectSlot2, kParameterEffectSlot3};
    UIClusterEntry old[kUIClusterTableSize];
    // The elements still stand where the previous table put them, so its offsets are needed to
    // take them back before the new ones are applied.
    memcpy(old, ui->clusterTable, sizeof old);
    for (int32_t slot = 0; slot < 3; slot++) {
        float value = synth->values[slotParameters[slot]];
        UIClusterEntry& entry = ui->clusterTable[slot];
        entry.dx = 349 * slot;
        entry.dy = 0;
        // Values 1 to 96 become clusters 2 to 97: 5 gives 6. Anything else, NaN included, selects
        // the slot's own cluster from 98 to 100, so slot 1 at value 0 gets 99.
        entry.cluster = value >= 1.0f && value <= 96.0f ? (int32_t)value + 1 : 98 + slot;
    }
    // Unchanged slots cost no walk over the elements. UIOpen zeroes the table, and no slot yields
    // cluster 0, so the first frame after opening differs and places the panels.
    if (memcmp(old, ui->clusterTable, sizeof old) == 0 || !ui->mainList || ui->mainList->count == 0) return;
    for (uint64_t i = 0; i < ui->mainList->count; i++) {
        UIElement* element = ui->mainList->elements[i];
        if (!element || element->cluster == 0) continue;
        // Marked as unplaced first; the mark comes off below only if the new table names this
        // cluster.
        element->page = (int8_t)((uint8_t)element->page | kUIPageUnplacedBit);
        // Undoes the old offset before the new one is added. Cluster 6 going from slot 0 to slot 2
        // moves by 0 and then by 698. If two slots name the same cluster, the first entry wins in
        // both loops, so undo and placement match.
        for (const UIClusterEntry& entry : old) {
            if (entry.cluster == element->cluster) {
                UIElementMove(element, -entry.dx, -entry.dy);
                break;
            }
        }
        for (const UIClusterEntry& entry : ui->clusterTable) {
            if (entry.cluster == element->cluster) {
                UIElementMove(element, entry.dx, entry.dy);
                element->page = (int8_t)((uint8_t)element->page & (uint8_t)~kUIPageUnplacedBit);
                break;
            }
        }
    }
}

// Step 6. False when the frame ends here.
static bool FinishMIDILearn(UIState* ui, MyPlugin* instance, bool partial) {
    uint8_t mode = LoadByte(instance->learnMode);
    if (!mode) return true;
    uint8_t learned = LoadByte(instance->learnedController);
    // A controller of 0 means that none has arrived yet. A partial frame leaves the prompt from
    // the last full frame on screen.
    if (learned == 0) {
        if (partial) return false;
        UIDim(ui, UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND));
        DrawCentredText(ui, "Press a button on your MIDI controller to assign it to the action.",
                        kUIDesignHeight / 2 - 50, kTextMedium);
        DrawCentredText(ui, "(Click anywhere to cancel.)", kUIDesignHeight / 2 - 20, kTextMedium);
        return false;
    }
    // Mode 1 learns the prior-patch controller and any other non-zero mode the next-patch one. The
    // number goes into the live settings, so it takes effect at once, and into the stored ones.
    if (mode == 1) {
        PluginProcess.settings.midiLearnPriorPatchController = learned;
        SettingsWriteUnsigned(U"MIDILearnCCForPriorPatch", learned);
    } else {
        PluginProcess.settings.midiLearnNextPatchController = learned;
        SettingsWriteUnsigned(U"MIDILearnCCForNextPatch", learned);
    }
    UIPopupOpen(ui, kPopupMain);
    StoreByte(instance->learnMode, 0);
    // Taken: left set, every later timer tick would count as a change and
    // paint a full frame until the next learn.
    StoreByte(instance->learnedController, 0);
    return true;
}

// Step 7. False when the frame ends here.
static bool ShowBankJob(UIState* ui, MyPlugin* instance, bool partial) {
    if (ui->popupId != kPopupEmpty) return true;
    // The empty popup marks a running job. A missing hook counts as finished, so the waiting text
    // cannot stay up with nobody to end it. The poll comes before the partial test, so timer ticks
    // ask too.
    bool finished = !UIHooksTable.bankJobFinish || UIHooksTable.bankJobFinish(UIHooksTable.user, instance);
    if (finished) {
        UIPopupOpen(ui, kPopupMain);
        return true;
    }
    if (partial) return false;
    UIDim(ui, UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND));
    DrawCentredText(ui, "Please wait...", kUIDesignHeight / 2 - 50, kTextMedium);
    if (ui->jobProgressText) DrawCentredText(ui, ui->jobProgressText, kUIDesignHeight / 2 - 20, kTextMedium);
    return false;
}

// Step 11.
static void ShowModulationAssignment(SynthState* synth, UIState* ui, MyPlugin* instance) {
    UIDim(ui, UIPaletteColour(PAL_MOD_DEST_SEL_BACKGROUND));
    UIPaintModulationTargets(synth, ui, instance, ui->mainList);
    int32_t parameter = ui->assignParameter;
    // A value of 0 means no assignment, because UIDispatchPointer stores the target's parameter
    // plus 1.
    bool assigned = parameter >= 0 && parameter < kParameterCount && synth->values[parameter] != 0.0f;
    if (!assigned || !ui->assignPicker || !UIElementIsVisible(synth, ui, ui->assignPicker)) return;
    // InRemoveAssignStrip in UIInput.cpp tests clicks against this same rectangle, so the two have
    // to stay equal.
    int32_t x = ui->removeAssignX, y = ui->removeAssignY, w = ui->removeAssignW, h = kUIRemoveAssignHeight;
    UIFillRectangleLogical(&ui->framebuffer, x, y, w, h, UIPaletteColour(PAL_REMOVE_ASSIGN_FILL));
    UIDrawRectangleOutline(&ui->framebuffer, x, y, w, h, UIPaletteColour(PAL_REMOVE_ASSIGN_BORDER), 1);
    TextDraw(&ui->framebuffer, "Remove assign", x, y, w, h, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre,
             kTextSmall, nullptr);
}

// Step 13.
static void ShowTutorialStep(SynthState* synth, UIState* ui, MyPlugin* instance) {
    TutorialStep* step = ui->tutorialStep;
    uint32_t dim = UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND);
    int32_t tx = step->targetX, ty = step->targetY, tw = step->targetW, th = step->targetH;
    UIFramebuffer* fb = &ui->framebuffer;
    // Four rectangles dim everything around the target and leave it clear. The side pieces are
    // only as high as the target, so no area is dimmed twice. A target at 100, 200 of 50 by 30
    // gives a top down to 200, a bottom from 230, a left up to 100 and a right from 150.
    UIFillRectangleLogical(fb, 0, 0, kUIDesignWidth, ty, dim);
    UIFillRectangleLogical(fb, 0, ty + th, kUIDesignWidth, kUIDesignHeight - (ty + th), dim);
    UIFillRectangleLogical(fb, 0, ty, tx, th, dim);
    UIFillRectangleLogical(fb, tx + tw, ty, kUIDesignWidth - (tx + tw), th, dim);
    const TutorialBox& box = ui->tutorialBox;
    int32_t m = box.margin;
    // The panel reaches past the text equally on both sides: with margin 20, x 200 and width 300
    // it runs from 151 to 549, which is 49 beyond each end.
    UIFillRoundedRectangleLogical(fb, box.x - m / 2 - 39, box.y - m / 2 - 4, m + box.width + 78, m + box.textHeight + 8,
                                  UIPaletteColour(PAL_MENU_BACKGROUND), 3);
    // TextDraw reads up to a terminator, so the last byte is forced to be one in case the text
    // fills the buffer.
    step->text[sizeof step->text - 1] = 0;
    TextDraw(fb, step->text, box.x, box.y - 1, box.width, kUIDesignHeight - box.y, UIPaletteColour(PAL_TXT_MENU),
             kTextAlignWrap, kTextSmall, nullptr);
    UIPaintList(synth, ui, instance, ui->overlayList, false);
}

static void PaintFrameSteps(SynthState* synth, UIState* ui, MyPlugin* instance, bool partialRequest) {
    // 1-2
    if (!ui->open || !ui->framebuffer.pixels) return;
    // Comes before anything is drawn, because each conversion from design units to pixels below
    // uses this scale.
    UIScaleRecompute(ui);

    // 3
    PlaceClusters(synth, ui);

    // 4: whatever moves or is being worked on forces full frames, and the
    // frame after the activity ends is full as well.
    uint8_t active = LoadByte(instance->display.active);
    bool busy = ui->relativeDragElement || ui->assignParameter != -1 || ui->dropHighlight || active ||
                ui->modulationShownLatch || ui->pressedElement || ui->tutorialStep;
    bool partial;
    if (!busy) {
        partial = partialRequest;
        ui->modulationShownLatch = 0;
    } else {
        partial = false;
        // Active at 1 sets the latch. On the next frame with active at 0 the latch alone makes it
        // busy, so that frame is full and stores 0; the one after may be partial.
        ui->modulationShownLatch = active;
    }

    // 5
    if (!partial) {
        if (UIIsHighContrast()) {
            UIFillRectangle(&ui->framebuffer, 0, 0, (int32_t)ui->framebuffer.width, (int32_t)ui->framebuffer.height,
                            0xFF000000u);
        } else {
            UIEditorMessage(synth, ui, instance, kUIAppBackground, 0, nullptr);
        }
    }

    // 6-7
    if (!FinishMIDILearn(ui, instance, partial)) return;
    if (!ShowBankJob(ui, instance, partial)) return;

    // 8
    if (ui->popupId != kPopupSampleImport)
        std::atomic_ref<uint64_t>(instance->display.importingSlot).store(0, std::memory_order_relaxed);

    // 9-10
    UIPaintList(synth, ui, instance, ui->mainList, partial);
    UIEditorMessage(synth, ui, instance, kUIAppAfterLayers, partial ? 1 : 0, nullptr);

    // 11-12
    if (!partial && ui->assignParameter != -1) ShowModulationAssignment(synth, ui, instance);
    if (!partial && ui->popup) {
        if (ui->popup->paint) ui->popup->paint(instance, synth, ui);
        UIPaintList(synth, ui, instance, ui->pageList, false);
    }

    // 13
    if (ui->tutorialStep) ShowTutorialStep(synth, ui, instance);

    // 14
    if (!partial) {
        // At most one readout is shown: a relative drag comes before the keyboard target, and that
        // before the pressed element's own overlay. The parameter is widened as a signed number,
        // so a negative one survives the conversion.
        if (ui->relativeDragElement) {
            UIEditorMessage(synth, ui, instance, kUIAppReadout, (uint64_t)(int64_t)ui->relativeDragElement->parameter,
                            ui->relativeDragElement);
        } else if (ui->keyboardTarget && !ui->popup) {
            UIEditorMessage(synth, ui, instance, kUIAppReadout, (uint64_t)(int64_t)ui->keyboardTarget->parameter,
                            ui->keyboardTarget);
        } else if (ui->pressedElement) {
            Send(synth, ui, instance, ui->pressedElement, kUIMessageOverlayPaint, nullptr);
        }
    }

    // 15
    if (ui->dropHighlight) {
        // Comes last so that the dimming covers all that was painted before. With a popup open the
        // page layer is searched for targets instead of the main one.
        UIDim(ui, UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND));
        UIPaintDropTargets(synth, ui, instance, ui->popup ? ui->pageList : ui->mainList);
    }
}

// A wrapper, because PaintFrameSteps returns from several places and the damage bookkeeping has to
// finish on each of those paths.
void UIPaintFrame(SynthState* synth, UIState* ui, MyPlugin* instance, bool partialRequest) {
    PaintFrameSteps(synth, ui, instance, partialRequest);
    // The ground a frame started from, where nothing drew over it.
    UIDamageRestoreFinish();
}
