// tessary-tool skin commands: the contact sheet of the current skin at a UI
// scale, and its export as a custom skin folder. The current skin is the
// settings file's ("UISkin", "CustomSkin"), as the instrument would load it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/tool/ToolCommand.h"
#include "platform/ResPack.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UISkinReview.h"

static int ToolSkinUsage() {
  fprintf(stderr, "usage: tessary-tool skin contact-sheet --scale 100|200|300 OUT.png\n"
                  "       tessary-tool skin export DIR\n");
  return 2;
}

// Maps the pack beside the program and loads the skin the settings name.
static bool ToolSkinStart() {
  const char* message = nullptr;
  if (!ResPackLoad(&message)) {
    fprintf(stderr, "skin: %s\n", message);
    return false;
  }
  uiSkinSettings = {UISkinIdFromSettings, UISkinCustomFolderFromSettings};
  UISkinStart();
  return true;
}

static int ToolSkinContactSheet(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[0], "--scale") != 0) return ToolSkinUsage();
  int scale = atoi(argv[1]);
  if (scale != 100 && scale != 200 && scale != 300) return ToolSkinUsage();
  if (!ToolSkinStart()) return 1;
  UIFramebuffer sheet;
  const char* message = nullptr;
  if (!UISkinContactSheet(scale, &sheet, &message)) {
    fprintf(stderr, "skin: %s\n", message);
    return 1;
  }
  bool written = ImageWritePNG(argv[2], sheet.pixels, sheet.width, sheet.height, sheet.width, kImageOrderFramebuffer,
                               &message);
  free(sheet.pixels);
  if (!written) {
    fprintf(stderr, "skin: %s: %s\n", argv[2], message);
    return 1;
  }
  return 0;
}

static int ToolSkinExport(int argc, char** argv) {
  if (argc != 1) return ToolSkinUsage();
  if (!ToolSkinStart()) return 1;
  uint32_t written = 0, skipped = 0;
  const char* message = nullptr;
  if (!UISkinExport(argv[0], nullptr, &written, &skipped, &message)) {
    fprintf(stderr, "skin: %s: %s\n", argv[0], message);
    return 1;
  }
  printf("%u images and palette.ini written to %s", written, argv[0]);
  if (skipped) printf(" (%u images this skin does not have)", skipped);
  printf("\n");
  return 0;
}

static int ToolSkin(int argc, char** argv) {
  if (argc >= 1 && !strcmp(argv[0], "contact-sheet")) return ToolSkinContactSheet(argc - 1, argv + 1);
  if (argc >= 1 && !strcmp(argv[0], "export")) return ToolSkinExport(argc - 1, argv + 1);
  return ToolSkinUsage();
}

static ToolCommandRegistration toolSkin(
    {"skin", "skin contact-sheet --scale 100|200|300 OUT.png | skin export DIR", ToolSkin});
