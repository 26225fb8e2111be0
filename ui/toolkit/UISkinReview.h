// Looking at a skin and passing it on: the contact sheet of every style
// image of the current skin with its name, and the export of the skin as the
// files a custom skin folder holds. Both make every image, so they take a
// while (tools, not the editor). Main thread.
#pragma once

#include <cstdint>

#include "ui/graphics/UIPainter.h"

// Draws every style image at the scale (percent) on one sheet: PageMain,
// the other artwork images, then each frame family, each image over a faint
// outline of its nominal box with its name (frames by number under their
// family's name). The sheet's pixels (framebuffer order) are malloc'd and
// owned by the caller. Leaves the UI scale as it found it.
bool UISkinContactSheet(int32_t scale, UIFramebuffer* sheet, const char** message);

// Writes every style image at 100, 200 and 300 % as NAME_1x.png, NAME_2x.png
// and NAME_3x.png (frames in a folder per family: Slider/50_2x.png) and the
// runtime palette as palette.ini, into folder (made when missing). Images
// the skin cannot make are skipped and counted in skipped. With only set,
// just the style images whose names begin with it are written.
bool UISkinExport(const char* folder, const char* only, uint32_t* written, uint32_t* skipped, const char** message);
