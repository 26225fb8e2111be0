// The GTK backend on a real X server (Xvfb, started here): the blit's
// channel order, the view in a window at its size, pop-up menus (plain
// labels, "(invalid)" titles, submenus filled once when opened, the choice
// and its data word), the text prompt's OK and Cancel, a worker thread's
// question answered on screen or cancelled by teardown, and a view that
// changes its window closing its editor first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "../../TemporaryFolder.h"
#include "GtkLeakSuppressions.h"
#include "ServerProcess.h"
#include "engine/PluginInstance.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "platform/au/AUHost.h"
#include "platform/gtk/GtkState.h"
#include "platform/gtk/PlatformGtk.h"
#include "plugin/Instrument.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

// Exercises the GTK backend as a user would, with real widgets on a private X server. The fixture
// starts the server once for its suite, and for each test creates an instrument, opens its editor
// in a window and waits until the view is mapped. Menu tests set player and arm the PlayMenu timer
// before they open a menu, because the menu call returns only after the menu has closed; the
// callbacks leave their results in globals that the test then reads. Without a server the
// fixture's tests are skipped, while the pixel and text tests need none.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

// Tests done before each drain of the pending events, and returns false once the given seconds
// have passed on the steady clock.
bool Pump(const std::function<bool()>& done, double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        while (gtk_events_pending()) gtk_main_iteration();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(GtkBlitTest, FramebufferBytesRGBABecomeTheScreensRGB) {
    // Bytes R, G, B, A in memory: u32 0xAABBGGRR.
    const uint32_t framebuffer[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x00332211u};
    uint32_t screen[4];
    PlatformGtkConvertPixels(framebuffer, screen, 4);
    // Red is the lowest byte of 0xFF0000FF and moves to bits 16 to 23, giving 0xFFFF0000. Green
    // keeps its place, and blue takes the lowest byte.
    EXPECT_EQ(screen[0], 0xFFFF0000u); // red
    EXPECT_EQ(screen[1], 0xFF00FF00u); // green
    EXPECT_EQ(screen[2], 0xFF0000FFu); // blue
    // The input bytes are 11, 22, 33 and alpha 00. The colours swap ends as above and the top byte
    // comes out as FF whatever the alpha was.
    EXPECT_EQ(screen[3], 0xFF112233u); // alpha is not shown
}

// The server and the GTK initialisation are shared by the suite, while the instrument, its editor
// and the window are made anew for each test.
class GtkBackendTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        // A failed start leaves server null and available false, which SetUp turns into a skip
        // instead of a failure.
        if (!server->Start()) {
            delete server;
            server = nullptr;
            return;
        }
        // These have to be set before GTK is initialised, because it chooses its display and
        // backend then.
        setenv("DISPLAY", server->display.c_str(), 1);
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        available = PlatformGtkInitialise(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The test framework runs TearDown even after a skip; plugin is still null then, which is
        // how TearDown knows there is nothing to undo.
        if (!server || !available) GTEST_SKIP() << "Xvfb is not installed or GTK could not open it";
        const char* old = getenv("HOME");
        // Copied into a string, because the pointer from getenv may no longer hold the old value
        // once HOME is set below.
        savedHome = old ? old : "";
        // Points the home folder at a temporary one before the instrument is created, so files it
        // looks up through these variables are not the real user's.
        setenv("HOME", home.string().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.string() + "/.config").c_str(), 1);
        unit = MyInstrumentFactory(nullptr);
        instance = unit->create();
        plugin = InstrumentPluginOf(instance);
        ASSERT_TRUE(UIOpen(plugin, "", 0));
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        SetPluginWindowParent(plugin, window);
        gtk_widget_show_all(window);
        // Tests may use the view's size and drawing state at once, so setup waits until the window
        // system has really shown it.
        ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped((GtkWidget*)PlatformGetEditorHandle(plugin)); }));
    }
    void TearDown() override {
        if (!plugin) return;
        // Takes things down from the outside in: the editor while its window exists, then the
        // window, then the UI state, and last the instance that plugin was obtained from.
        PlatformEditorClose(plugin);
        if (window) gtk_widget_destroy(window);
        Pump([] { return true; });
        UIStateDestroy(plugin);
        unit->destroy(instance);
        setenv("HOME", savedHome.c_str(), 1);
    }

    static XvfbServer* server;
    static bool available;
    TemporaryFolder home{"tessary-gtk"};
    std::string savedHome;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    MyPlugin* plugin = nullptr;
    GtkWidget* window = nullptr;
};

XvfbServer* GtkBackendTest::server = nullptr;
bool GtkBackendTest::available = false;

TEST_F(GtkBackendTest, TheViewShowsTheEditorsSizeAndDrawsItsFrame) {
    GtkWidget* view = (GtkWidget*)PlatformGetEditorHandle(plugin);
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    EXPECT_EQ(allocation.width, 1381);
    EXPECT_EQ(allocation.height, 702);
    EXPECT_EQ(plugin->ui->framebuffer.width, 1381u);
    EXPECT_NE(plugin->platform->timer, 0u); // visible: the refresh timer runs
    // Hiding the view has to stop the refresh timer, so a hidden editor causes no periodic
    // redraws. A timer id of 0 means that none is running.
    PlatformGraphicsSetInstanceVisible(plugin, false);
    EXPECT_EQ(plugin->platform->timer, 0u);
}

// Menus: a callback records the choice; a timer plays the user.
std::string chosen;
int submenuBuilds = 0;

void OnChosen(MenuContext* context) { chosen = "item " + std::to_string(context->chosen); }
// Each wide character is narrowed to one char, which is enough for the plain ASCII title used
// here. Title, tag and data go into one string, so a single comparison checks all three.
void OnPatchChosen(MenuContext* context, const char32_t* title) {
    chosen = "patch " + std::string(title, title + WCharStringLength(title)).substr(0) + " tag " +
             std::to_string(context->chosen) + " data " + std::to_string((uintptr_t)context->data);
}

// Stands in for the real submenu hook. The zeroed item leaves every field not set here at 0, the
// array and its title are left to the caller, and the tag depends on data, so a lost data word
// shows up in the result.
void BuildSubmenu(void*, MyPlugin*, uint64_t data, MenuItem** items, uint64_t* count) {
    submenuBuilds++;
    *count = 1;
    *items = (MenuItem*)calloc(1, sizeof(MenuItem));
    (*items)[0].ownedTitle = WCharStringFromCString("Warm Pad", -1);
    (*items)[0].tag = 40 + data;
}

// Separators are included, so an index here matches the index in the MenuItem array the menu was
// built from.
std::vector<GtkWidget*> Items(GtkWidget* menu) {
    std::vector<GtkWidget*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c; c = c->next) items.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    return items;
}

// Plays the user once the menu is up.
std::function<void(GtkWidget*)> player;
gboolean PlayMenu(gpointer) {
    GtkWidget* menu = GtkBackendState().menu;
    // The timer may fire before the menu is up, so it keeps trying. Once it has played it removes
    // itself, and each further menu needs a new timer.
    if (!menu) return G_SOURCE_CONTINUE;
    player(menu);
    return G_SOURCE_REMOVE;
}

TEST_F(GtkBackendTest, MenusShowPlainTextsAndTheChoice) {
    MenuItem items[4] = {};
    items[0].title = U"50% <b>bold</b> & _under";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the title cannot
    // be read as UTF-8 and the label becomes "(invalid)".
    char32_t invalid[] = {0xC3, 0x28, 0}; // not UTF-8
    items[1].title = invalid;
    items[2].separator = 1;
    items[3].title = U"Harmonic levels";
    items[3].checked = 1;
    std::vector<std::string> labels;
    player = [&](GtkWidget* menu) {
        for (GtkWidget* item : Items(menu))
            if (GTK_IS_MENU_ITEM(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item))
                labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
        // Index 3 counts the separator, so the choice reported back has to be the position in the
        // array, not the position among the labelled items.
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), Items(menu)[3], TRUE);
    };
    chosen.clear();
    // Armed before the menu is shown, because the call below does not return until the menu has
    // been dealt with.
    g_timeout_add(10, PlayMenu, nullptr);
    PlatformMenuShow2(plugin, nullptr, items, 4, OnChosen, nullptr, false, false);
    EXPECT_EQ(chosen, "item 3");
    EXPECT_EQ(labels, (std::vector<std::string>{"50% <b>bold</b> & _under", "(invalid)", "Harmonic levels"}));

    // Closed without a choice: no callback.
    player = [](GtkWidget* menu) { gtk_menu_shell_cancel(GTK_MENU_SHELL(menu)); };
    // Cleared again so that the first menu's "item 3" cannot be mistaken for a result of this one.
    chosen.clear();
    g_timeout_add(10, PlayMenu, nullptr);
    PlatformMenuShow2(plugin, nullptr, items, 4, OnChosen, nullptr, false, false);
    EXPECT_EQ(chosen, "");
}

TEST_F(GtkBackendTest, PatchSubmenusAreFilledOnceWhenOpenedAndCarryTheirData) {
    // The hook table is global, so the old one is put back at the end for the tests that follow.
    PlatformMenuHooks saved = PlatformMenuHooksTable;
    PlatformMenuHooksTable.submenuBuild = BuildSubmenu;
    MenuItem items[2] = {};
    items[0].title = U"Factory";
    items[0].hasSubmenu = 1;
    items[0].submenuData = 7;
    items[1].title = U"Save";
    items[1].tag = 1;
    submenuBuilds = 0;
    player = [&](GtkWidget* menu) {
        GtkWidget* folder = Items(menu)[0];
        // Selecting the folder opens its submenu. Leaving it and selecting it again opens it a
        // second time, which would raise submenuBuilds to 2 if the submenu were refilled.
        gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), folder);
        gtk_menu_shell_deselect(GTK_MENU_SHELL(menu));
        gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), folder);
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(folder));
        std::vector<GtkWidget*> inside = Items(submenu);
        ASSERT_EQ(inside.size(), 1u);
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(submenu), inside[0], TRUE);
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    };
    chosen.clear();
    g_timeout_add(10, PlayMenu, nullptr);
    ShowPatchMenuWithData(plugin, nullptr, items, 2, OnPatchChosen, 3);
    EXPECT_EQ(submenuBuilds, 1);
    // The folder's submenuData of 7 reaches BuildSubmenu, which makes the tag 40 + 7 = 47, and the
    // same 7 comes back as the context's data word.
    EXPECT_EQ(chosen, "patch Warm Pad tag 47 data 7");
    PlatformMenuHooksTable = saved;
}

std::vector<std::string> prompted;
void OnPrompt(MenuContext* context, const char* text) { prompted.push_back(text); }

// Gives null unless exactly one sheet is open, so a missing sheet and a surplus one both fail the
// caller's assertion. The platform record is checked first, because it is null once the editor has
// closed.
GtkDialog* OnlySheet(MyPlugin* plugin) {
    return plugin->platform && plugin->platform->sheets.size() == 1 ? GTK_DIALOG(plugin->platform->sheets[0]) : nullptr;
}

TEST_F(GtkBackendTest, ThePromptCallsBackOnOKOnly) {
    prompted.clear();
    DialogShowTextPrompt(plugin, "Patch name:", "Init", OnPrompt, nullptr, 0);
    GtkDialog* sheet = OnlySheet(plugin);
    ASSERT_NE(sheet, nullptr);
    GtkEntry* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(sheet), "tessary-entry"));
    EXPECT_STREQ(gtk_entry_get_text(entry), "Init");
    gtk_entry_set_text(entry, "Warm pad");
    gtk_dialog_response(sheet, GTK_RESPONSE_OK);
    DialogShowTextPrompt(plugin, "Patch name:", "\xFF", OnPrompt, nullptr,
                         0); // an invalid initial text is shown made valid
    sheet = OnlySheet(plugin);
    ASSERT_NE(sheet, nullptr);
    // The list still holds just the first prompt's text afterwards, so this second sheet must have
    // closed without calling back.
    gtk_dialog_response(sheet, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(prompted, std::vector<std::string>{"Warm pad"});
    EXPECT_TRUE(plugin->platform->sheets.empty());
    // A sheet still open when the editor closes goes with it, unanswered.
    DialogShowTextPrompt(plugin, "Patch name:", "", OnPrompt, nullptr, 0);
    // TearDown closes the editor once more after this, so closing has to accept an editor that is
    // already closed.
    PlatformEditorClose(plugin);
    EXPECT_EQ(prompted.size(), 1u);
}

TEST_F(GtkBackendTest, AWorkerQuestionIsShownOnScreenAndCancelledByTeardown) {
    for (bool yes : {true, false}) {
        // Starts at -1, which is neither Yes nor No, so the checks can tell that the worker really
        // got an answer.
        std::atomic<int> answer{-1};
        std::thread worker([&] { answer = DialogShowQuestionFromWorkerThread(plugin, U"Import 3 patches?"); });
        // The worker is blocked in its call until someone answers, and the alert can appear only
        // while this thread runs the main loop.
        ASSERT_TRUE(Pump([] { return GtkBackendState().questionAlert != nullptr; }));
        GtkWidget* alert = GtkBackendState().questionAlert;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(alert)));
        gtk_dialog_response(GTK_DIALOG(alert), yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
        // Nothing runs the main loop during the join, so the response above must already have
        // released the worker by itself.
        worker.join();
        EXPECT_EQ(answer.load(), yes ? 1 : 0);
    }
    // Teardown answers No and takes the alert off the screen.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = DialogShowQuestionFromWorkerThread(plugin, U"Import?"); });
    ASSERT_TRUE(Pump([] { return GtkBackendState().questionAlert != nullptr; }));
    // Has to come before the join: the worker is still waiting for an answer, and the cancel is
    // what gives it one.
    PlatformQuestionsCancel(plugin);
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(GtkBackendState().questionAlert, nullptr);
    EXPECT_EQ(PlatformQuestionsPending(), 0u);
}

TEST_F(GtkBackendTest, AViewMovedToAnotherWindowClosesItsEditorAndGoesNowhere) {
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    SetPluginWindowParent(plugin, other);
    // The move does not carry the view over. The platform record and the framebuffer are gone, and
    // neither window has a child.
    EXPECT_EQ(plugin->platform, nullptr);
    EXPECT_EQ(plugin->ui->framebuffer.pixels, nullptr);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(other)), nullptr);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), nullptr);
    // Only the second window is destroyed here; the first one is still the fixture's, and TearDown
    // destroys it.
    gtk_widget_destroy(other);
}

TEST(GtkTextTest, DisplayTextsAreValidUTF8) {
    // Neither byte can stand alone in UTF-8: FF never occurs, and C3 lacks its second byte. Each
    // is replaced by U+FFFD, written EF BF BD, so two replacements follow the plain text.
    EXPECT_EQ(GtkDisplayText("Pad \xFF"
                             "\xC3"),
              "Pad \xEF\xBF\xBD\xEF\xBF\xBD");
    // Percent signs and angle brackets come back unchanged, so the result is plain text and must
    // not be used as a format string or as markup.
    EXPECT_EQ(GtkDisplayText("%s%n <b>"), "%s%n <b>");
    // Values up to 0xFF are taken as bytes, so C3 A9 stays a valid pair. 0x100 does not fit into a
    // byte and becomes a question mark.
    const char32_t wide[] = {'V', 0xC3, 0xA9, 0x100, 0};
    EXPECT_EQ(GtkDisplayTextWide(wide), "V\xC3\xA9?");
    // A name the library widened from its bytes reads as those bytes.
    char32_t* widened = WCharStringFromCString("Caf\xC3\xA9", -1);
    EXPECT_EQ(GtkDisplayTextWide(widened), "Caf\xC3\xA9");
    free(widened);
}

} // namespace
