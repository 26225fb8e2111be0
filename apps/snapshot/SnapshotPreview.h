// The layout preview of tessary-snapshot: an editor hook that draws what
// the editor is not there to draw. The frame background is a plain dark
// page; every element kind the builder cannot make becomes a preview
// element that draws its rectangle's outline and a label (its parameter's
// short name, its "hc_label" text, or its kind): inside as a heading for a
// panel, under it for a control. Dials and sliders are outlined in the
// accent colour, everything else in a dimmer line. The preview slots of the
// main page show their area with a sine in their colour.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kSnapshotPreviewBackground = 0xFF25221F;  // framebuffer order: alpha, blue, green, red

struct MyPlugin;
struct SynthState;
struct UIState;

// Installs the preview as the editor hook (UIHooksTable). Main thread.
void SnapshotPreviewInstall();
// Installs the resource pack's font for the frame's text; false with a
// warning ("no text: ...") when the pack has none. The pack must be mapped.
bool SnapshotPreviewInstallFont(std::string* warning);
// The paint function of a section shown as a page: the main page dimmed.
void SnapshotPreviewPagePaint(MyPlugin* instance, SynthState* synth, UIState* ui);
