// The element builder: the callback DefinitionFileParse calls for every
// definition. It turns the definitions of one chosen section into elements
// appended to one target list, descends into element bodies, maps kind names
// to handlers, reads the keys every element understands and fills the
// preview slots from the pseudo-kind "preview_configuration".
//
// Kind names: 26 are built in. "null" is the toolkit's own; the other 25
// belong to the editor, which gives the builder their handlers at start-up
// (UIBuilderSetKindHandler). A built-in kind without a handler, and every
// other name, is offered to the editor hook (application message 40); a
// kind nobody makes is skipped together with its body.
//
// Main thread.
#pragma once

#include <cstdint>

#include "ui/toolkit/UIDefinition.h"
#include "ui/toolkit/UIElement.h"

struct UIState;

constexpr uint64_t kUIBuilderValueLimit = 199; // characters of a value that are read
constexpr int32_t kUIBuiltInKindCount = 26;

struct UIBuilderKind {
    const char* name;
    UIElementHandler handler; // null until installed (except "null")
    uint32_t value;           // preset value word (a float's bits for dials and sliders)
    uint16_t flags;           // preset flags
    uint8_t sizeKeys;         // "tiny" and "small" apply
};

// The built-in kinds, in table order.
const UIBuilderKind* UIBuilderKinds();
// Installs the handler of a built-in kind; false for a name that is not one
// (or "null", which stays the toolkit's). Main thread, before editors open.
bool UIBuilderSetKindHandler(const char* name, UIElementHandler handler);
// The installed handler of a built-in kind, or null.
UIElementHandler UIBuilderKindHandler(const char* name);
// Forgets every installed handler (tests restore the table with it).
void UIBuilderResetKindHandlers();

// What the editor hook receives with message 40 for a kind the builder does
// not make. The element already holds its defaults; the hook sets its
// handler (and whatever else the kind needs) and answers 1, or answers 0 and
// the element is not made. Allocations the element keeps go to pool's list
// (UIElementListPoolAdd).
struct UIKindRequest {
    UIElement* element;
    const char* kindText;
    uint64_t kindLength;
    uint32_t kindTokenKind;
    const UIToken* pairs; // key, value, key, value, ...
    uint64_t pairCount;   // tokens, not pairs
    uint64_t pairCapacity;
    UIElementList* pool; // the target list
};

// The DefinitionFileParse callback (ui = the UI state).
void UIElementBuild(UIState* ui, const UIToken* kind, const UITokenList* pairs, const char* section);
// Builds one section of the UI state's definition text into target.
void UIBuildSection(UIState* ui, const char* section, UIElementList* target);
// The same over a given text.
void UIBuildSectionFromText(UIState* ui, const char* section, UIElementList* target, const char* text, uint64_t length);
