// The GTK backend's shared state: the per-editor platform record, the
// process-wide backend record, and the helpers the view, the dialogs and the
// menus share. Internal to platform/gtk.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformBackend.h"
#include "platform/gtk/PlatformGtk.h"

// One open editor: the drawing area that shows the framebuffer, the timer,
// the pointer bookkeeping and the sheets attached to its window.
struct PlatformRecord {
    MyPlugin* instance = nullptr;
    GtkWidget* view = nullptr;          // the drawing area (a reference of our own); null without a display
    bool attached = false;              // put into a parent by SetPluginWindowParent
    uint32_t width = 0, height = 0;     // framebuffer pixels
    uint32_t* pixels = nullptr;         // the UI's framebuffer (u32 0xAABBGGRR)
    cairo_surface_t* surface = nullptr; // the same frame in the screen's order (u32 0x00RRGGBB)
    int scale = 1;                      // backing scale factor the framebuffer is made for
    guint timer = 0;                    // refresh timer source; 0 while stopped
    int32_t cursor = kPlatformCursorArrow;
    // Relative drags: the pointer is hidden and held at the anchor.
    bool pointerHidden = false;
    double anchorX = 0, anchorY = 0; // root position (points)
    double lastX = 0, lastY = 0;     // last root position seen
    bool lastValid = false;
    // Click counting: GTK reports a double click only after a plain press,
    // so the view counts clicks itself (exactly 2 is a double click).
    guint32 lastPressTime = 0;
    double lastPressX = 0, lastPressY = 0;
    int clickCount = 0;
    // File drags.
    bool dragInside = false;
    int32_t dropX = 0, dropY = 0;
    // Sheets (prompts, panels, error alerts, callback questions) of this editor.
    std::vector<GtkWidget*> sheets;
    std::vector<GtkNativeDialog*> panels;
};

// Process-wide.
struct GtkBackend {
    bool initialised = false; // gtk_init_check succeeded
    GThread* mainThread = nullptr;
    GtkWidget* questionAlert = nullptr; // the worker question on screen
    std::vector<GtkWidget*> modal;      // alerts in a modal run (gtk_dialog_run)
    GtkWidget* menu = nullptr;          // the pop-up menu open now
    MyPlugin* menuInstance = nullptr;   // whose editor it belongs to
    PlatformGtkFrameFunction frameDrawn = nullptr;
    void* frameDrawnUser = nullptr;
};

GtkBackend& GtkBackendState();

PlatformRecord* GtkRecordOf(MyPlugin* instance);
// The window that holds the instance's view, or null.
GtkWindow* GtkEditorWindow(MyPlugin* instance);
// Text for a GTK label or title: valid UTF-8 (bad bytes replaced). GTK
// refuses invalid text, and no text is ever read as a format or markup.
std::string GtkDisplayText(const char* utf8);
std::string GtkDisplayTextWide(const char32_t* wide);
// The adapter is told the pointer left (-1, -1) and the view is redrawn.
void GtkAfterAnswer(MyPlugin* instance);
// The first file of a drop (a "file://" address) handed to the element at
// (x, y) in view pixels; true when it took it.
bool GtkDropURI(MyPlugin* instance, int32_t x, int32_t y, const char* uri);
// A file or folder panel's answer with the local path chosen (empty: a
// location that is not a local file): the panel goes, then the file is
// opened and the callback runs as the seam promises. The panels' response
// handler; tests answer through it without GTK's own chooser.
void GtkPanelAnswer(GtkNativeDialog* panel, gint response, const std::string& path);
// Destroys the sheets and panels of an editor without answering them.
void GtkDropSheets(PlatformRecord* record);
// Closes the open menu without a choice (quit; with an instance, only that
// instance's menu, as its editor closes).
void GtkCloseMenus(MyPlugin* instance);
void GtkCloseModals();
