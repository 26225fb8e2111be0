// GTK pop-up menus from MenuItem arrays: check marks, disabled items,
// separators, and patch-folder submenus filled when first opened. A show
// returns when the menu closes; the callback runs after it, on the main
// thread, only when an item was chosen.
//
// Main thread only.
#include <cmath>
#include <cstdlib>

#include "engine/PluginInstance.h"
#include "platform/gtk/GtkState.h"
#include "ui/toolkit/UIInput.h"

namespace {

// One open menu with its submenus.
struct MenuShow {
    MyPlugin* instance = nullptr;
    bool chosen = false;
    uint64_t tag = 0;  // the chosen item's tag or position
    uint64_t data = 0; // the data word of the submenu that held it (0: the top menu)
    std::u32string title; // the chosen item's own title, unit for unit
    GMainLoop* loop = nullptr;
    std::vector<std::pair<MenuItem*, uint64_t>> built; // filled submenus' arrays, freed with the show
};

struct ItemChoice {
    MenuShow* show;
    uint64_t tag;
    uint64_t menuData;
    std::u32string title;
};

struct Submenu {
    MenuShow* show;
    GtkWidget* menu;
    uint64_t data;
    bool filled;
};

void FreeChoice(gpointer data) { delete (ItemChoice*)data; }
void FreeSubmenu(gpointer data) { delete (Submenu*)data; }

void OnItemActivate(GtkMenuItem*, gpointer data) {
    ItemChoice* choice = (ItemChoice*)data;
    MenuShow* show = choice->show;
    show->chosen = true;
    show->tag = choice->tag;
    show->data = choice->menuData;
    show->title = choice->title;
}

void Fill(MenuShow* show, GtkWidget* menu, MenuItem* items, uint64_t count, bool useTags, uint64_t menuData);

// Opening a submenu fills it, once.
void OnSubmenuSelect(GtkMenuItem*, gpointer data) {
    Submenu* submenu = (Submenu*)data;
    if (submenu->filled) return;
    submenu->filled = true;
    MenuItem* items = nullptr;
    uint64_t count = 0;
    if (PlatformMenuHooksTable.submenuBuild)
        PlatformMenuHooksTable.submenuBuild(PlatformMenuHooksTable.user, submenu->show->instance, submenu->data, &items,
                                            &count);
    submenu->show->built.push_back({items, count});
    Fill(submenu->show, submenu->menu, items, count, true, submenu->data);
    gtk_widget_show_all(submenu->menu);
}

void Fill(MenuShow* show, GtkWidget* menu, MenuItem* items, uint64_t count, bool useTags, uint64_t menuData) {
    for (uint64_t i = 0; items && i < count; i++) {
        const MenuItem& item = items[i];
        GtkWidget* widget;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            continue;
        }
        // Valid UTF-8 or "(invalid)"; a plain label, never a mnemonic or markup.
        char* text = PlatformMenuItemText(&item);
        std::string title = text ? text : "";
        free(text);
        if (item.checked) {
            widget = gtk_check_menu_item_new_with_label(title.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
        } else {
            widget = gtk_menu_item_new_with_label(title.c_str());
        }
        if (item.disabled) gtk_widget_set_sensitive(widget, FALSE);
        if (item.hasSubmenu) {
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            Submenu* lazy = new Submenu{show, submenu, item.submenuData, false};
            g_object_set_data_full(G_OBJECT(widget), "tessary-submenu", lazy, FreeSubmenu);
            g_signal_connect(widget, "select", G_CALLBACK(OnSubmenuSelect), lazy);
        } else {
            // The callback hears the item's own title, not the label made
            // from it: a file name that is not UTF-8 still names its file.
            const char32_t* own = item.title ? item.title : item.ownedTitle;
            ItemChoice* choice = new ItemChoice{show, useTags ? item.tag : i, menuData, own ? own : U""};
            g_object_set_data_full(G_OBJECT(widget), "tessary-choice", choice, FreeChoice);
            g_signal_connect(widget, "activate", G_CALLBACK(OnItemActivate), choice);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

void OnMenuDeactivate(GtkMenuShell*, gpointer data) {
    MenuShow* show = (MenuShow*)data;
    if (show->loop) g_main_loop_quit(show->loop);
}

// Shows the menu at the element's bottom-left corner (at the pointer without
// an element) and waits until it closes. True when an item was chosen.
bool Run(MenuShow* show, UIElement* element, MenuItem* items, uint64_t count, bool useTags) {
    MyPlugin* instance = show->instance;
    PlatformRecord* record = GtkRecordOf(instance);
    GtkBackend& backend = GtkBackendState();
    if (!record || !record->view || !gtk_widget_get_window(record->view) || backend.menu) return false;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    Fill(show, menu, items, count, useTags, 0);
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), record->view, nullptr);
    int32_t x = 0, y = 0, w = 0, h = 0;
    UIGetElementRectPixels(instance, element, &x, &y, &w, &h);
    double scale = record->scale;
    GdkRectangle rect = {(int)std::floor(x / scale), (int)std::floor(y / scale), (int)std::ceil(w / scale),
                         (int)std::ceil(h / scale)};
    show->loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDeactivate), show);
    backend.menu = menu;
    backend.menuInstance = instance;
    GdkEvent* trigger = gtk_get_current_event();
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(record->view), &rect, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    if (trigger) gdk_event_free(trigger);
    // A menu that could not take the pointer never shows: nothing to wait for.
    if (gtk_widget_get_visible(menu)) g_main_loop_run(show->loop);
    backend.menu = nullptr;
    backend.menuInstance = nullptr;
    g_signal_handlers_disconnect_by_data(menu, show);
    if (gtk_menu_get_attach_widget(GTK_MENU(menu))) gtk_menu_detach(GTK_MENU(menu));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_main_loop_unref(show->loop);
    show->loop = nullptr;
    for (auto& level : show->built) {
        PlatformMenuItemsFreeOwnedTitles(level.first, level.second);
        free(level.first);
    }
    show->built.clear();
    // The editor may have closed while the menu was open.
    return show->chosen && GtkRecordOf(instance);
}

} // namespace

void GtkCloseMenus(MyPlugin* instance) {
    GtkBackend& backend = GtkBackendState();
    if (backend.menu && (!instance || backend.menuInstance == instance))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(backend.menu));
}

void PlatformMenuShow2(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                       PlatformMenuCallback callback, void* user, bool useTags, bool) {
    MenuShow show;
    show.instance = instance;
    if (Run(&show, element, items, count, useTags)) {
        if (callback) {
            MenuContext context = PlatformMenuContext(instance, element, (uint32_t)show.tag, user);
            callback(&context);
        }
        GtkAfterAnswer(instance);
    }
    PlatformMenuItemsFreeOwnedTitles(items, count);
}

void ShowPatchMenuWithData(MyPlugin* instance, UIElement* element, MenuItem* items, uint64_t count,
                           PlatformPatchMenuCallback callback, uint64_t defaultData) {
    MenuShow show;
    show.instance = instance;
    if (Run(&show, element, items, count, true)) {
        uint64_t data = show.data ? show.data : defaultData;
        if (callback) {
            MenuContext context = PlatformMenuContext(instance, element, (uint32_t)show.tag, (void*)(uintptr_t)data);
            callback(&context, show.title.c_str());
        }
        GtkAfterAnswer(instance);
    }
    PlatformMenuItemsFreeOwnedTitles(items, count);
}
