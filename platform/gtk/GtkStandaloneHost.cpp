// The standalone application's window: one instance's editor in a window
// of its own, sized to the editor, centred, with the refresh timer running.
// Closing the window ends the main loop; the window itself stays until the
// application has closed the editor, so the view is never destroyed under
// the editor.
//
// Main thread only.
#include "platform/gtk/GtkState.h"
#include "ui/toolkit/UIInput.h"

namespace {

struct StandaloneHost {
    MyPlugin* instance = nullptr;
    GtkWidget* window = nullptr;
    bool running = false;
    bool quitRequested = false;
    StandaloneHostKeyFunction escape = nullptr;
    void* escapeUser = nullptr;
};

StandaloneHost host;

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
    StandaloneHostQuit();
    return TRUE; // kept: the editor's view lives in it until the editor closes
}

// The window sees a key before its focused view does.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->keyval == GDK_KEY_Escape && host.escape) host.escape(host.escapeUser);
    return FALSE; // the view has it next
}

} // namespace

void StandaloneHostInitialise(MyPlugin* instance, uint64_t) { host.instance = instance; }

int StandaloneHostMessageLoop(uint64_t) {
    if (!PlatformGtkAvailable()) return 0;
    if (!host.window && host.instance && PlatformGetEditorHandle(host.instance)) {
        uint32_t w = 0, h = 0;
        UIGetWindowSize(host.instance, &w, &h);
        host.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(host.window);
        gtk_window_set_title(GTK_WINDOW(host.window), "Tessary");
        // The installed icon (share/icons/hicolor/scalable/apps/tessary.svg).
        gtk_window_set_icon_name(GTK_WINDOW(host.window), "tessary");
        gtk_window_set_resizable(GTK_WINDOW(host.window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(host.window), (gint)w, (gint)h);
        g_signal_connect(host.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
        g_signal_connect(host.window, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
        SetPluginWindowParent(host.instance, host.window);
        PlatformGraphicsSetInstanceVisible(host.instance, true);
        gtk_window_set_position(GTK_WINDOW(host.window), GTK_WIN_POS_CENTER);
        gtk_widget_show_all(host.window);
        GtkWidget* view = (GtkWidget*)PlatformGetEditorHandle(host.instance);
        if (view) gtk_widget_grab_focus(view);
    }
    if (!host.quitRequested) {
        host.running = true;
        gtk_main();
        host.running = false;
    }
    if (host.window) gtk_widget_hide(host.window);
    return 0;
}

void StandaloneHostQuit() {
    host.quitRequested = true;
    GtkCloseMenus(nullptr);
    GtkCloseModals();
    if (host.running) gtk_main_quit();
}

void StandaloneHostShutdown() {
    if (host.window) {
        gtk_widget_destroy(host.window);
        g_object_unref(host.window);
    }
    host = StandaloneHost{};
}

void StandaloneHostSetEscapeCallback(StandaloneHostKeyFunction function, void* user) {
    host.escape = function;
    host.escapeUser = user;
}

void StandaloneHostSetTitle(const char* title) {
    if (host.window) gtk_window_set_title(GTK_WINDOW(host.window), GtkDisplayText(title).c_str());
}
