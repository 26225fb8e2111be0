// The GTK editor view: a drawing area that shows the UI's framebuffer at the
// display's backing scale, the refresh timer, and the pointer, wheel,
// keyboard-focus and file-drop events forwarded to the window adapter.
//
// Map:
//   backend record    initialisation, the main thread, text helpers
//   framebuffer       sizing at the backing scale, the blit
//   events            buttons, motion, wheel, keys, drags and drops
//   seam functions    the view's lifecycle, parent, cursor, pointer
//
// Main thread only. An event handler looks its record up again after every
// call into the adapter: an element may close the editor, which frees it.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/PluginInstance.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/gtk/GtkState.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

// ---------------------------------------------------------------------------
// Backend record

GtkBackend& GtkBackendState() {
    // Built on the first call and kept for the life of the process, so callers share one record
    // whatever order they start in.
    static GtkBackend backend;
    return backend;
}

// A second call after success does nothing. After a failure initialised stays false, so a later
// call tries again; gtk_init_check returns false where there is no display instead of ending the
// process, and editors then run without a view.
bool PlatformGtkInitialise(int* argc, char*** argv) {
    GtkBackend& backend = GtkBackendState();
    if (backend.initialised) return true;
    backend.mainThread = g_thread_self();
    backend.initialised = gtk_init_check(argc, argv);
    return backend.initialised;
}

bool PlatformGtkAvailable() { return GtkBackendState().initialised; }

// There is one callback at a time: a new one replaces the last, and null turns it off. OnDraw
// calls it at its end, once the frame has been painted.
void PlatformGtkSetFrameCallback(PlatformGtkFrameFunction function, void* user) {
    GtkBackendState().frameDrawn = function;
    GtkBackendState().frameDrawnUser = user;
}

// Null for a null instance and for one whose editor is closed, since closing clears
// instance->platform. The handlers below use this to learn whether a call into the adapter closed
// the editor.
PlatformRecord* GtkRecordOf(MyPlugin* instance) { return instance ? instance->platform : nullptr; }

GtkWindow* GtkEditorWindow(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record || !record->view) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(record->view);
    // For a view without a parent GTK returns the topmost widget it finds, which is the view
    // itself, so the result counts only when it really is a top-level window.
    return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

std::string GtkDisplayText(const char* utf8) {
    if (!utf8) return std::string();
    gchar* valid = g_utf8_make_valid(utf8, -1);
    std::string text = valid ? valid : "";
    g_free(valid);
    return text;
}

std::string GtkDisplayTextWide(const char32_t* wide) {
    // Each unit holds one UTF-8 byte, widened as every byte is (or written
    // as a plain byte value); a unit above a byte is not text.
    std::string bytes;
    for (size_t i = 0; wide && wide[i]; i++) {
        // The second test takes a unit above 0xFF when it is exactly what WCharFromByte makes of
        // its low byte. Any other large unit becomes '?', so one unit gives one byte: units 0xC3
        // 0xA9 become the two bytes of a UTF-8 "é", which GtkDisplayText leaves alone.
        bool byte = wide[i] <= 0xFF || WCharFromByte((char)(uint8_t)wide[i]) == wide[i];
        bytes.push_back(byte ? (char)(uint8_t)wide[i] : '?');
    }
    return GtkDisplayText(bytes.c_str());
}

// Takes null, so a handler can pass GtkRecordOf's result straight on after a call that may have
// closed the editor. It only queues a draw; the painting happens later in OnDraw.
static void Redisplay(PlatformRecord* record) {
    if (record && record->view) gtk_widget_queue_draw(record->view);
}

void GtkAfterAnswer(MyPlugin* instance) {
    UIMouseMoved(instance, -1, -1, 0, 0, false, false);
    Redisplay(GtkRecordOf(instance));
}

// ---------------------------------------------------------------------------
// Framebuffer

void PlatformGtkConvertPixels(const uint32_t* framebuffer, uint32_t* screen, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint32_t p = framebuffer[i];
        // Red and blue change places, green stays and the top byte is set to 0xFF. For example
        // 0x80332211 (red 0x11, green 0x22, blue 0x33) becomes 0xFF112233.
        screen[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
}

// A framebuffer of the window size × factor, handed to the UI, and a full
// repaint. False when memory ran out (the old buffer stays).
static bool ResizeFramebuffer(MyPlugin* instance, PlatformRecord* record, int factor) {
    uint32_t w, h;
    UIGetWindowSize(instance, &w, &h);
    uint32_t width = w * (uint32_t)factor, height = h * (uint32_t)factor;
    // The extra element keeps the request above zero bytes: calloc may return null for an empty
    // one, and a window of size 0 would then look like memory running out.
    uint32_t* pixels = (uint32_t*)calloc((size_t)width * height + 1, sizeof(uint32_t));
    if (!pixels) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, (int)width, (int)height);
    // OnDraw converts the frame as one unbroken run of width × height pixels, so a surface with
    // padding at the end of its rows is refused too. Both new buffers are released here, and the
    // record still holds the old pair and the old scale.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != (int)(width * 4)) {
        cairo_surface_destroy(surface);
        free(pixels);
        return false;
    }
    // The UI gets the new buffer before the old one is freed.
    UISetFramebuffer(instance, pixels, width, height);
    free(record->pixels);
    if (record->surface) cairo_surface_destroy(record->surface);
    record->pixels = pixels;
    record->surface = surface;
    record->width = width;
    record->height = height;
    // Stored only once both buffers exist. After a failed resize the scale still differs from the
    // display's, so UpdateScaleFactor tries again at the next event or tick.
    record->scale = factor;
    UIInvalidate(instance);
    Redisplay(record);
    return true;
}

// Before every event, tick and draw: a display of another density (the
// window moved, GDK_SCALE) gives a framebuffer of that density.
static void UpdateScaleFactor(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record || !record->view) return;
    int factor = gtk_widget_get_scale_factor(record->view);
    // An unchanged factor ends here, which keeps this cheap enough to call before each event. A
    // window of 800 by 600 points that moves to a display of factor 2 gets a framebuffer of 1600
    // by 1200 pixels.
    if (factor < 1 || factor > 8 || factor == record->scale) return;
    UISetBackingScaleFactor(instance, (float)factor);
    ResizeFramebuffer(instance, record, factor);
}

// Paints the UI into the framebuffer if needed, converts it into the cairo surface and copies that
// to the screen. Returning TRUE ends the signal here, also when there is nothing to draw.
static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record || !record->surface) return TRUE;
    UIPaintIfDirty(instance);
    // Painting runs UI code, so the record and its buffers are fetched again and may be gone or
    // replaced.
    record = GtkRecordOf(instance);
    if (!record || !record->surface) return TRUE;
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards;
    // without the second it could go on using an older copy of the image.
    cairo_surface_flush(record->surface);
    PlatformGtkConvertPixels(record->pixels, (uint32_t*)cairo_image_surface_get_data(record->surface),
                             (size_t)record->width * record->height);
    cairo_surface_mark_dirty(record->surface);
    // Tells cairo that the surface holds scale × scale pixels per point, so a 1600-pixel row at
    // scale 2 covers 800 points. The nearest filter then maps framebuffer pixels to screen pixels
    // without blurring, and the source operator replaces what was there instead of blending.
    cairo_surface_set_device_scale(record->surface, record->scale, record->scale);
    cairo_set_source_surface(cr, record->surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    GtkBackend& backend = GtkBackendState();
    if (backend.frameDrawn) backend.frameDrawn(backend.frameDrawnUser, instance);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Events

static int32_t PixelOf(const PlatformRecord* record, double points) {
    // GTK reports positions in points and the UI works in framebuffer pixels. The fraction is cut
    // towards zero: 10.7 points at scale 2 is 21.4, giving pixel 21.
    return (int32_t)std::trunc(points * record->scale);
}

// A caller passes null for a key it doesn't need. GDK_MOD1_MASK is normally the Alt key.
static void Modifiers(guint state, bool* shift, bool* control, bool* option) {
    if (shift) *shift = state & GDK_SHIFT_MASK;
    if (control) *control = state & GDK_CONTROL_MASK;
    if (option) *option = state & GDK_MOD1_MASK;
}

// Starts a relative drag at the press. The last position is set to the anchor too, so the first
// motion is measured from the press and not from an older event.
static void HidePointer(PlatformRecord* record, const GdkEventButton* event) {
    record->pointerHidden = true;
    record->anchorX = record->lastX = event->x_root;
    record->anchorY = record->lastY = event->y_root;
    record->lastValid = true;
    GdkWindow* window = gtk_widget_get_window(record->view);
    if (!window) return;
    GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_BLANK_CURSOR);
    gdk_window_set_cursor(window, blank);
    // The window keeps its own reference to the cursor, so ours is dropped at once.
    g_object_unref(blank);
}

static void ApplyCursor(PlatformRecord* record);

static void ShowPointer(PlatformRecord* record) {
    record->pointerHidden = false;
    ApplyCursor(record);
}

static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    // The view counts clicks itself; GTK's extra double- and triple-press
    // events would be second presses.
    if (event->type != GDK_BUTTON_PRESS) return TRUE;
    // Key events go to the focused widget, so a click in the view also brings the keyboard to it.
    gtk_widget_grab_focus(widget);
    UpdateScaleFactor(instance);
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return TRUE;
    int32_t kind = kUIButtonOther;
    if (event->button == 1) {
        gint doubleClickTime = 400, doubleClickDistance = 5;
        g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &doubleClickTime,
                     "gtk-double-click-distance", &doubleClickDistance, NULL);
        // The times are unsigned 32-bit milliseconds, so the difference stays right when the clock
        // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms. The clickCount test keeps the very first press
        // from being compared with a time of 0.
        bool again = record->clickCount > 0 && event->time - record->lastPressTime <= (guint32)doubleClickTime &&
                     std::fabs(event->x - record->lastPressX) <= doubleClickDistance &&
                     std::fabs(event->y - record->lastPressY) <= doubleClickDistance;
        record->clickCount = again ? record->clickCount + 1 : 1;
        record->lastPressTime = event->time;
        record->lastPressX = event->x;
        record->lastPressY = event->y;
        // Only the second press of a series is a double click. With a limit of 400 ms, presses at
        // 1000, 1200 and 1350 ms in one place count 1, 2, 3 and are sent as left, double, left.
        kind = record->clickCount == 2 ? kUIButtonDouble : kUIButtonLeft;
    } else if (event->button == 3) {
        kind = kUIButtonRight;
    }
    bool shift, option;
    Modifiers(event->state, &shift, nullptr, &option);
    bool relative =
        UIMouseButton(instance, PixelOf(record, event->x), PixelOf(record, event->y), kind, true, shift, option);
    record = GtkRecordOf(instance);
    if (!record) return TRUE;
    Redisplay(record);
    // The adapter's answer says whether the press began a relative drag. If the pointer is already
    // hidden, another button pressed during the drag leaves the first anchor in place.
    if (relative && !record->pointerHidden) HidePointer(record, event);
    return TRUE;
}

static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return TRUE;
    int32_t kind = event->button == 1 ? kUIButtonLeft : event->button == 3 ? kUIButtonRight : kUIButtonOther;
    bool shift, option;
    Modifiers(event->state, &shift, nullptr, &option);
    UIMouseButton(instance, PixelOf(record, event->x), PixelOf(record, event->y), kind, false, shift, option);
    record = GtkRecordOf(instance);
    if (!record) return TRUE;
    Redisplay(record);
    // Releasing any button ends the hiding, whichever button began the drag. The cursor shown is
    // the one in the record, including a shape set while the pointer was hidden.
    if (record->pointerHidden) ShowPointer(record);
    return TRUE;
}

static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return TRUE;
    // The event's own motion in points, y down, as the adapter expects.
    double dx = record->lastValid ? event->x_root - record->lastX : 0;
    double dy = record->lastValid ? event->y_root - record->lastY : 0;
    record->lastX = event->x_root;
    record->lastY = event->y_root;
    record->lastValid = true;
    if (record->pointerHidden) {
        // Held in place: the pointer goes back to where the drag began, so
        // a long drag never meets the screen's edge (X11; elsewhere it moves).
        GdkDevice* device = gdk_event_get_device((GdkEvent*)event);
        // The warp can itself cause a motion event, at the anchor. That event has a difference of
        // zero and so doesn't warp again, which would otherwise go on without end.
        if (device && gdk_device_get_source(device) == GDK_SOURCE_MOUSE && (dx != 0 || dy != 0)) {
            gdk_device_warp(device, gtk_widget_get_screen(widget), (gint)record->anchorX, (gint)record->anchorY);
            // The warp takes whole coordinates, so the last position is rounded down to match.
            // With an anchor at 500.6 the pointer lands on 500, and a next event at 503 reports a
            // movement of 3.
            record->lastX = std::floor(record->anchorX);
            record->lastY = std::floor(record->anchorY);
        }
    }
    bool shift, control;
    Modifiers(event->state, &shift, &control, nullptr);
    UIMouseMoved(instance, PixelOf(record, event->x), PixelOf(record, event->y), (int32_t)std::trunc(dx),
                 (int32_t)std::trunc(dy), control, shift);
    Redisplay(GtkRecordOf(instance));
    return TRUE;
}

static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    int32_t delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = 1;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        delta = (int32_t)std::trunc(-event->delta_y);
    if (!GtkRecordOf(instance)) return TRUE;
    UIMouseWheel(instance, delta);
    Redisplay(GtkRecordOf(instance));
    return TRUE;
}

// The toolkit's keyboard path: Tab and Shift+Tab walk the focus stops
// (with Control: the groups), Space and Return press the focused element,
// the arrows step it, Escape closes the popup.
static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    if (!GtkRecordOf(instance)) return FALSE;
    // Press and release signals both come here. Space, Return and Enter send a message for each;
    // the other keys act on the press, and their release leaves code at 0 but is still consumed.
    bool press = event->type == GDK_KEY_PRESS;
    bool control = event->state & GDK_CONTROL_MASK;
    uint32_t code = 0;
    switch (event->keyval) {
        case GDK_KEY_Tab:
            if (press) code = control ? kUIMessageFocusNextGroup : kUIMessageFocusNext;
            break;
        // GTK delivers Shift+Tab as this key value, not as Tab with a modifier, so it needs its
        // own case.
        case GDK_KEY_ISO_Left_Tab:
            if (press) code = control ? kUIMessageFocusPreviousGroup : kUIMessageFocusPrevious;
            break;
        case GDK_KEY_space:
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: code = press ? kUIMessageKeyPress : kUIMessageKeyRelease; break;
        case GDK_KEY_Up:
        case GDK_KEY_Right:
            if (press) code = kUIMessageKeyStepUp;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_Left:
            if (press) code = kUIMessageKeyStepDown;
            break;
        case GDK_KEY_Escape:
            if (press) code = kUIMessageClosePopup;
            break;
        // Keys the toolkit doesn't use are passed on, so the window around the view can still
        // handle them.
        default: return FALSE;
    }
    if (code) {
        UIFocusStep(instance, code);
        PlatformRecord* record = GtkRecordOf(instance);
        if (record) UIInvalidate(instance);
        Redisplay(record);
    }
    return TRUE;
}

static gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return FALSE;
    // GTK has no signal for a drag entering, so the first motion stands for it. The flag is set
    // before the call, because the adapter may close the editor and free the record.
    if (!record->dragInside) {
        record->dragInside = true;
        UIDragUpdate(instance, -1, kUIDragEnter);
    }
    record = GtkRecordOf(instance);
    if (!record) return FALSE;
    uint32_t takes = UIDragUpdate(instance, PixelOf(record, x), PixelOf(record, y));
    // The drop target is set up without default behaviour, so GTK must be told at each motion
    // whether a drop is welcome; action 0 refuses it at this point. TRUE below only says that the
    // position was handled.
    gdk_drag_status(context, takes ? GDK_ACTION_COPY : (GdkDragAction)0, time);
    Redisplay(GtkRecordOf(instance));
    return TRUE;
}

static void OnDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    PlatformRecord* record = GtkRecordOf(instance);
    // A leave is sent only for a drag that entered, and the flag is cleared before the adapter
    // runs, while the record still exists.
    if (!record || !record->dragInside) return;
    record->dragInside = false;
    UIDragUpdate(instance, -1, kUIDragLeave);
    Redisplay(GtkRecordOf(instance));
}

static gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return FALSE;
    // The dropped data arrives later, in OnDragDataReceived, so the position is kept in the record
    // until then.
    record->dropX = PixelOf(record, x);
    record->dropY = PixelOf(record, y);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

bool GtkDropURI(MyPlugin* instance, int32_t x, int32_t y, const char* uri) {
    // Only local files: a remote address has no path to hand over.
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    // g_filename_from_uri also turns escapes such as %20 back into characters, and gives null for
    // anything but a local file. The path belongs to this function and is freed after the adapter
    // has had it.
    bool dropped = path && GtkRecordOf(instance) && PlatformDropFile(instance, x, y, path) != 0;
    g_free(path);
    return dropped;
}

static void OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                               guint time, gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    bool dropped = false;
    gchar** uris = gtk_selection_data_get_uris(data);
    // Only the first file of a drop reaches the element.
    PlatformRecord* record = GtkRecordOf(instance);
    if (uris && uris[0] && record) dropped = GtkDropURI(instance, record->dropX, record->dropY, uris[0]);
    g_strfreev(uris);
    // Taking the file may have closed the editor, so the record is looked up again before the drag
    // state is cleared.
    record = GtkRecordOf(instance);
    if (record) {
        record->dragInside = false;
        UIDragUpdate(instance, -1, kUIDragLeave);
        Redisplay(GtkRecordOf(instance));
    }
    // Runs on every path, even when the editor has closed, because OnDragDrop accepted the drop
    // and the source waits for its end. FALSE tells the source not to delete its data, since this
    // is a copy.
    gtk_drag_finish(context, dropped, FALSE, time);
}

static gboolean OnTimer(gpointer user) {
    MyPlugin* instance = (MyPlugin*)user;
    UpdateScaleFactor(instance);
    if (!GtkRecordOf(instance)) return G_SOURCE_REMOVE;
    if (UITimerTick(instance)) Redisplay(GtkRecordOf(instance));
    // If the tick closed the editor, StopTimer has already removed this source, and GLib doesn't
    // revive a removed source whatever is returned here.
    return G_SOURCE_CONTINUE;
}

// Call only while record->timer is 0, or the id of the running timer is lost. The setting is in
// seconds: 0.04 gives 40 ms, and a value that rounds to 0 ms gives 50.
static void StartTimer(MyPlugin* instance, PlatformRecord* record) {
    if (!PlatformGtkAvailable()) return;
    guint interval = (guint)std::lround(SettingsRefreshInterval() * 1000.0);
    record->timer = g_timeout_add(interval ? interval : 50, OnTimer, instance);
}

static void StopTimer(PlatformRecord* record) {
    if (record->timer) g_source_remove(record->timer);
    record->timer = 0;
}

static GtkWidget* CreateView(MyPlugin* instance, uint32_t w, uint32_t h) {
    GtkWidget* view = gtk_drawing_area_new();
    // Takes a reference of our own, so removing the view from its parent doesn't free it;
    // PlatformGraphicsDestroyInstance gives it back.
    g_object_ref_sink(view);
    gtk_widget_set_size_request(view, (gint)w, (gint)h);
    gtk_widget_set_can_focus(view, TRUE);
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    // The handlers get the instance and not the record, so they can look the record up afresh and
    // find null once it is freed.
    g_signal_connect(view, "draw", G_CALLBACK(OnDraw), instance);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), instance);
    g_signal_connect(view, "button-release-event", G_CALLBACK(OnButtonRelease), instance);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), instance);
    g_signal_connect(view, "scroll-event", G_CALLBACK(OnScroll), instance);
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKey), instance);
    g_signal_connect(view, "key-release-event", G_CALLBACK(OnKey), instance);
    GtkTargetEntry uriList = {(gchar*)"text/uri-list", 0, 0};
    gtk_drag_dest_set(view, (GtkDestDefaults)0, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-motion", G_CALLBACK(OnDragMotion), instance);
    g_signal_connect(view, "drag-leave", G_CALLBACK(OnDragLeave), instance);
    g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), instance);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), instance);
    return view;
}

// ---------------------------------------------------------------------------
// Seam functions

void PlatformGraphicsInitialiseInstance(MyPlugin* instance) {
    // An instance that already has a record is left as it is, so a repeated call neither leaks nor
    // replaces an open editor.
    if (!instance || instance->platform) return;
    PlatformRecord* record = new (std::nothrow) PlatformRecord;
    if (!record) return;
    record->instance = instance;
    instance->platform = record;
    // Starts at scale 1, as the view isn't on a display yet; UpdateScaleFactor corrects this
    // later. On failure the record is taken back, and the instance looks like one that was never
    // opened.
    if (!ResizeFramebuffer(instance, record, 1)) {
        delete record;
        instance->platform = nullptr;
        return;
    }
    uint32_t w, h;
    UIGetWindowSize(instance, &w, &h);
    if (PlatformGtkAvailable()) record->view = CreateView(instance, w, h);
    const char* home = getenv("HOME");
    std::u32string wideHome = PlatformWiden(home ? home : "");
    UIResolveUserFolders(instance, wideHome.c_str());
}

void PlatformGraphicsDestroyInstance(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    // The timer, menu and sheets go first, while the record still exists. A menu still open then
    // returns from its wait, finds no record and doesn't run its callback.
    StopTimer(record);
    GtkCloseMenus(instance);
    GtkDropSheets(record);
    // The UI must not paint into pixels that are gone.
    UISetFramebuffer(instance, nullptr, 0, 0);
    // Cleared before the view is destroyed, so a handler that GTK calls during the removal finds
    // no record and returns.
    instance->platform = nullptr;
    if (record->view) {
        GtkWidget* parent = gtk_widget_get_parent(record->view);
        if (parent) gtk_container_remove(GTK_CONTAINER(parent), record->view);
        gtk_widget_destroy(record->view);
        g_object_unref(record->view);
    }
    if (record->surface) cairo_surface_destroy(record->surface);
    free(record->pixels);
    delete record;
}

void PlatformGraphicsSetInstanceVisible(MyPlugin* instance, bool visible) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    if (record->view) gtk_widget_set_visible(record->view, visible);
    // Showing an editor twice keeps the timer it has, and a hidden one does no refresh work.
    if (visible && !record->timer)
        StartTimer(instance, record);
    else if (!visible)
        StopTimer(record);
}

void ScaleAndSkinChanged(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    if (record->view) {
        uint32_t w, h;
        UIGetWindowSize(instance, &w, &h);
        gtk_widget_set_size_request(record->view, (gint)w, (gint)h);
    }
    // The size request above is in points; the framebuffer is made again from the new window size
    // at the scale already in use.
    ResizeFramebuffer(instance, record, record->scale);
}

void RefreshChanged(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    // A stopped timer stays stopped; it reads the new interval when the editor is next shown.
    if (!record || !record->timer) return;
    StopTimer(record);
    StartTimer(instance, record);
}

void ClosePluginWindow(MyPlugin* instance) {
    GtkWindow* window = GtkEditorWindow(instance);
    // This asks the window to close as its close button would, through its delete-event, so the
    // owner's handler decides what happens. The standalone window ends the main loop there and
    // stays.
    if (window) gtk_window_close(window);
}

void SetPluginWindowParent(MyPlugin* instance, void* parent) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record) return;
    if (record->attached) {
        // Leaving its window closes the editor first, as a view removed by
        // its host does. The record is freed then; nothing of a closed
        // editor is put anywhere.
        PlatformEditorClose(instance);
        record = GtkRecordOf(instance);
        if (!record) return;
        if (record->view && gtk_widget_get_parent(record->view))
            gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(record->view)), record->view);
        record->attached = false;
    }
    // A widget can have only one parent, so the view has been taken out of its old one by now. A
    // null parent only detaches.
    if (parent && record->view && GTK_IS_CONTAINER(parent)) gtk_container_add(GTK_CONTAINER(parent), record->view);
    record->attached = parent != nullptr;
}

void* PlatformGetEditorHandle(MyPlugin* instance) {
    PlatformRecord* record = GtkRecordOf(instance);
    // Null both without an editor and without a display; the standalone host opens no window in
    // either case.
    return record ? (void*)record->view : nullptr;
}

int32_t PlatformCalculateMaximumScale(MyPlugin*) { return 201; }

// ---------------------------------------------------------------------------
// Pointer and focus rings

static void ApplyCursor(PlatformRecord* record) {
    // While the pointer is hidden the shape only waits in the record, and ShowPointer applies it
    // later.
    if (!record->view || record->pointerHidden) return;
    GdkWindow* window = gtk_widget_get_window(record->view);
    if (!window) return;
    static const char* const names[] = {"default", "crosshair", "pointer", "default"};
    // The table is indexed by shape, and PlatformCursorSet's range check keeps the index inside
    // it, so the names must stay in the order of the constants. A theme may lack a name: the
    // cursor is then null and the window uses its parent's.
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), names[record->cursor]);
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
}

void PlatformCursorSet(MyPlugin* instance, int32_t shape) {
    PlatformRecord* record = GtkRecordOf(instance);
    if (!record || shape < kPlatformCursorArrow || shape > kPlatformCursorArrowAlternate) return;
    if (record->cursor == shape) return;
    record->cursor = shape;
    ApplyCursor(record);
}

// Does nothing here: during a relative drag OnMotion itself puts the pointer back.
void PlatformMoveMouseRelative(MyPlugin*, int32_t, int32_t) {}

void WarpCursor(uint64_t) {}

bool PlatformIsFocusRingVisible(MyPlugin*) { return true; }
