// The artwork of the kinds whose modules are not built yet: until a kind
// has its own handler, its placeholder shows the image the kind draws at
// rest, so that the page looks as it will while the behaviour is missing.
#pragma once

struct UIElement;
struct UIState;

// Draws the rest image of the placeholder's kind (its name) for the element;
// false when the kind has none, so the caller marks the element instead.
bool EditorPlaceholderArt(UIState* ui, const UIElement* element, const char* kind);
