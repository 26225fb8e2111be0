// Element tree: records, lists and their pools, visibility, hit tests,
// destruction and the page rebuild.
#include "ui/toolkit/UIElement.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/ParameterCount.h"
#include "engine/SynthState.h"
#include "ui/toolkit/UIArray.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIState.h"

// Shared by every instance of the process, so ids stay unique.
static std::atomic<uint64_t> elementIdCounter{0};

// fetch_add returns the value before the addition, so the + 1 gives the first caller 1 and keeps
// ids apart from the 0 of a zeroed record.
uint64_t UIElementNextId() { return elementIdCounter.fetch_add(1, std::memory_order_seq_cst) + 1; }

float UIElementValueFloat(const UIElement* element) {
    float value;
    // The word holds the float's bits, not a converted number: 1.0f is stored as 0x3F800000.
    // memcpy moves them without breaking the aliasing rules.
    memcpy(&value, &element->value, sizeof value);
    return value;
}

void UIElementSetValueFloat(UIElement* element, float value) { memcpy(&element->value, &value, sizeof value); }

void UIElementInitialise(UIElement* element, UIElementHandler handler) {
    // Zero already means "no condition" for tabMask and matchParameter. The page and the parameter
    // need explicit values below because 0 is a real page and a real parameter index.
    memset(element, 0, sizeof *element);
    element->handler = handler;
    element->id = UIElementNextId();
    element->referenceCount = 1;
    element->page = kUIPageAll;
    element->parameter = kUIParameterNone;
}

// The id, reference count and childList pointer are copied as they stand, so a prepared record is
// meant for one append: a second would repeat the id. The count rises only after both allocations
// succeed, which leaves the list valid on failure.
UIElement* UIElementListAppendCopy(UIElementList* list, const UIElement* prepared) {
    if (!UIArrayGrow(&list->elements, &list->capacity, list->count + 1)) return nullptr;
    UIElement* element = (UIElement*)malloc(sizeof(UIElement));
    if (!element) return nullptr;
    *element = *prepared;
    element->parentList = list;
    list->elements[list->count++] = element;
    return element;
}

UIElement* UIElementCreate(UIElementList* list, UIElementHandler handler) {
    UIElement prepared;
    UIElementInitialise(&prepared, handler);
    return UIElementListAppendCopy(list, &prepared);
}

UIElementList* UIElementGetChildList(UIElement* element) {
    if (!element->childList) {
        UIElementList* list = (UIElementList*)calloc(1, sizeof(UIElementList));
        if (!list) return nullptr;
        // The owner link lets ElementInside climb from a list to the element above it.
        list->owner = element;
        element->childList = list;
    }
    return element->childList;
}

void UIElementRelease(UIElement* element) {
    if (!element || element->referenceCount == 0) return;
    if (--element->referenceCount == 0) free(element);
}

static void ClearStatePointers(UIState* ui, const UIElement* element) {
    if (!ui) return;
    // A new UIState field that points at an element belongs in this table, or it would dangle once
    // the record is freed.
    UIElement** fields[] = {
        &ui->hovered,      &ui->focused,        &ui->savedFocus,     &ui->keyboardTarget, &ui->relativeDragElement,
        &ui->assignPicker, &ui->pressedElement, &ui->textClipElement};
    for (UIElement** field : fields)
        if (*field == element) *field = nullptr;
}

void UIElementDestroyList(UIElementList* list, UIState* ui) {
    if (!list) return;
    // Index by index: a destroy handler may look at the list while it goes.
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* element = list->elements[i];
        if (!element) continue;
        if (element->childList) {
            // The recursive call frees what the child list holds but not its record, hence the
            // separate free.
            UIElementDestroyList(element->childList, ui);
            free(element->childList);
            element->childList = nullptr;
        }
        ClearStatePointers(ui, element);
        // The handler runs while the record is still allocated and in its slot, but its children
        // and the UI state's pointers to it are already gone.
        if (element->handler) element->handler(nullptr, ui, nullptr, element, kUIMessageDestroy, nullptr);
        // Set before the release so that whoever holds another reference can tell that the
        // surviving record has left the tree.
        element->flags |= kUIFlagDestroyed;
        list->elements[i] = nullptr;
        UIElementRelease(element);
    }
    free(list->elements);
    list->elements = nullptr;
    list->count = 0;
    list->capacity = 0;
    // The pool goes last because context0 and context1 may point into it and destroy handlers can
    // still read them.
    for (int32_t i = 0; i < list->poolCount; i++) free(list->pool[i]);
    free(list->pool);
    list->pool = nullptr;
    list->poolCount = 0;
    list->poolCapacity = 0;
}

bool UIElementListPoolAdd(UIElementList* list, void* allocation) {
    if (!allocation) return false;
    // Ownership passes to the list even on failure, so a caller must not free or use the
    // allocation after a false answer.
    if (list->poolCount == INT32_MAX || !UIArrayGrow(&list->pool, &list->poolCapacity, (uint64_t)list->poolCount + 1)) {
        free(allocation);
        return false;
    }
    list->pool[list->poolCount++] = allocation;
    return true;
}

char* UIElementListPoolString(UIElementList* list, const char* text, uint64_t length) {
    char* copy = (char*)malloc(length + 1);
    if (!copy) return nullptr;
    if (length) memcpy(copy, text, length);
    copy[length] = 0;
    return UIElementListPoolAdd(list, copy) ? copy : nullptr;
}

char* UIStringDuplicate(const char* text) {
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = (char*)malloc(length + 1);
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

bool UIElementIsVisible(SynthState* synth, UIState* ui, const UIElement* element) {
    // The page byte is signed: an unplaced cluster (bit 7) is on no page
    // unless the byte is -1.
    if (element->page != kUIPageAll && element->page != ui->page) return false;
    // Parameter 0 cannot be matched, since 0 means no test. The comparison is exact, and an index
    // out of range or a null synth skips the test instead of hiding the element.
    int32_t match = element->matchParameter;
    if (match > 0 && match < kParameterCount && synth && synth->values[match] != element->matchValue) return false;
    // Each tab bit the element asks for must be set in the UI state: a mask of 6 against 2 leaves
    // 4 and hides it, while 2 against 6 leaves 0 and shows it.
    return (element->tabMask & ~ui->tabMask) == 0;
}

UIElement* UIHitTest(UIElementList* list, int32_t x, int32_t y, UIState* ui, SynthState* synth) {
    if (!list) return nullptr;
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* element = list->elements[i];
        // Skipping an element skips its subtree too, which is how one flag on a layer root blocks
        // the whole layer.
        if (!element || (element->flags & kUIFlagNoHit) || !UIElementIsVisible(synth, ui, element)) continue;
        // Children are tried before the parent's rectangle is tested, so a child that sticks out
        // of its parent can still be hit.
        if (element->childList) {
            UIElement* child = UIHitTest(element->childList, x, y, ui, synth);
            if (child) return child;
        }
        // Right and bottom edges are exclusive: x = 10 with w = 20 takes 10 to 29, so neighbours
        // never share a column.
        if (element->x <= x && x < element->x + element->w && element->y <= y && y < element->y + element->h)
            return element;
    }
    return nullptr;
}

UIElement* UIHitTestLayers(int32_t x, int32_t y, UIState* ui, SynthState* synth) {
    return UIHitTest(&ui->layers, x, y, ui, synth);
}

// Children store editor coordinates, not offsets from their parent, so each needs the same shift.
void UIElementMove(UIElement* element, int32_t dx, int32_t dy) {
    element->x += dx;
    element->y += dy;
    if (!element->childList) return;
    for (uint64_t i = 0; i < element->childList->count; i++)
        if (element->childList->elements[i]) UIElementMove(element->childList->elements[i], dx, dy);
}

UIElement* UIGetHoveredElement(UIState* ui) { return ui->assignParameter != -1 ? nullptr : ui->hovered; }

bool UIIsElementHovered(UIState* ui, const UIElement* element) {
    return ui->assignParameter != -1 ? element == nullptr : element == ui->hovered;
}

// True when element lies anywhere inside list (its chain of parent lists reaches it).
static bool ElementInside(const UIElement* element, const UIElementList* list) {
    for (const UIElementList* at = element->parentList; at; at = at->owner ? at->owner->parentList : nullptr)
        if (at == list) return true;
    return false;
}

void UIPageBuild(UIState* ui) {
    // Destroying first also clears hover, focus and the other state pointers into the old page.
    UIElementDestroyList(ui->pageList, ui);
    UIElement* mainRoot = ui->mainList ? ui->mainList->owner : nullptr;
    // Unblocked before the early return, so a rebuild without a popup makes the main layer
    // clickable again.
    if (mainRoot) mainRoot->flags &= (uint16_t)~kUIFlagNoHit;
    const PopupDescriptor* popup = ui->popup;
    if (!popup) return;
    if (popup->section && ui->pageList) UIBuildSection(ui, popup->section, ui->pageList);
    if (popup->build) popup->build(ui);
    if (mainRoot) mainRoot->flags |= kUIFlagNoHit;
    // Focus is saved wherever it lies but dropped only inside the main layer, which is now
    // blocked. Nothing here restores it.
    if (ui->focused) {
        ui->savedFocus = ui->focused;
        if (ElementInside(ui->focused, ui->mainList)) ui->focused = nullptr;
    }
}

uint64_t UILayerRootMessage(SynthState*, UIState*, MyPlugin*, UIElement*, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery && data) *(uint32_t*)data = kUIKindLayerRoot;
    return message == kUIMessageKindQuery ? (uint64_t)kUIKindLayerRoot : 0;
}

uint64_t UINullElementMessage(SynthState*, UIState*, MyPlugin*, UIElement*, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery && data) *(uint32_t*)data = kUIKindPlain;
    return message == kUIMessageKindQuery ? (uint64_t)kUIKindPlain : 0;
}
