// The popup widget kit: the ready-made element kinds of popups that the
// editor builds in code (the storage locations, sample library and import
// panels): a push button with a text and a callback, a static text, and a
// vertical scrollbar driven by its owner. They live on the page layer and
// go with it.
//
// Main thread.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "ui/toolkit/UIElement.h"

enum PopupButtonFlags : uint32_t {
    kPopupButtonCentred = 0,
    kPopupButtonDropDown = 1, // left text and a drop-down triangle
    kPopupButtonChecked = 2,  // left text and a check mark
};

// Owned by the button element (its context0).
struct PopupButton {
    char32_t* text;                // owned copy
    PlatformMenuCallback callback; // receives {instance, element, 0, ui, synth, argument}
    uint64_t argument;
    uint32_t flags;
};

// Owned by the text element (its context0).
struct PopupText {
    char32_t* text;     // owned copy
    uint32_t alignment; // TextAlignment
    uint32_t variant;   // TextVariant
};

// What a scrollbar's owner tells it.
struct PopupScrollInfo {
    uint32_t visible;   // items shown at once
    uint32_t total;     // items in all
    uint32_t* position; // the first item shown; the scrollbar moves it
};

constexpr uint32_t kPopupScrollQuery = 1;
// The owner's scroll source: fills info for request kPopupScrollQuery.
typedef void (*PopupScrollSource)(UIElement* scrollbar, MyPlugin* instance, uint32_t request, PopupScrollInfo* info);

// A button appended to the page list; null when memory runs out.
PopupButton* PopupButtonCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, const char32_t* text,
                               PlatformMenuCallback callback, uint64_t argument, uint32_t flags);
// A text item appended to the page list; null when memory runs out.
PopupText* PopupTextCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, const char32_t* text,
                           uint32_t alignment, uint32_t variant);
// A scrollbar appended to the page list, asking source; owner goes to its
// context0 for the source to find. Null when memory runs out.
UIElement* PopupScrollbarCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, PopupScrollSource source,
                                void* owner);

uint64_t PopupButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);
uint64_t PopupTextMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                          void* data);
uint64_t PopupScrollbarMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data);

// Frees the wide string in *slot and stores a copy of text (empty for null).
void UIWideStringReplace(uint64_t ignored, char32_t** slot, const char32_t* text);

// A malloc'd byte string of the low byte of every unit (null for null or
// when memory runs out): how wide texts are drawn.
char* UINarrow(const char32_t* text);
