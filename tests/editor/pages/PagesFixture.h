// The pages' test fixture: a fresh instrument under a temporary HOME with
// the real editor opened from the build's resource pack on the headless
// backend, at UI scale 100 or 200. Input goes in only through the window
// adapter; every interaction the test did not script fails it, and scripted
// answers left unused fail it too. TESSARY_SHOT_DIR, when set, keeps the
// screenshots a test takes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "apps/snapshot/EditorSession.h"
#include "engine/PluginInstance.h"
#include "library/Settings.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

#define PAGES_TEST_PACK TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"

class PagesTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { Start(GetParam(), true); }
    void TearDown() override { End(); }

    // withFolders false: a HOME whose settings name no user folders.
    void Start(int32_t scale, bool withFolders)
    {
        ASSERT_FALSE(home.string().empty());
        const char* previous = getenv("HOME");
        hadHome = previous != nullptr;
        if (previous) savedHome = previous;
        setenv("HOME", home.string().c_str(), 1);
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, PAGES_TEST_PACK, &message)) << message;
        started = true;
        if (!withFolders) {
            char path[SettingsPathBytes];
            ASSERT_TRUE(SettingsFilePath(path, sizeof path));
            remove(path);
        }
        plugin = session.plugin;
        ASSERT_TRUE(EditorSessionOpen(&session, scale));
        ui = plugin->ui;
    }
    void End()
    {
        if (!started) return;
        started = false;
        for (const std::string& failure : session.failures) ADD_FAILURE() << "headless platform: " << failure;
        EXPECT_EQ(HeadlessScriptPending(), 0u) << "scripted answers were never asked for";
        EditorSessionEnd(&session);
        HeadlessReset();
        if (hadHome) setenv("HOME", savedHome.c_str(), 1);
        else unsetenv("HOME");
    }

    // The first element of the layers with this handler (nth from 0).
    UIElement* FindHandler(UIElementHandler handler, int32_t nth = 0)
    {
        for (UIElement* e : EditorSessionElements(&session))
            if (e->handler == handler && nth-- == 0) return e;
        return nullptr;
    }
    UIElement* FindKind(const char* kind) { return EditorSessionFind(&session, kind, nullptr, NAN, 0); }

    void Point(const UIElement* e, int32_t* x, int32_t* y, int32_t dx = -1, int32_t dy = -1)
    {
        int32_t offset[2] = {dx, dy};
        EditorSessionElementPoint(&session, e, x, y, dx >= 0 ? offset : nullptr);
    }
    void Click(const UIElement* e, int32_t dx = -1, int32_t dy = -1, bool shift = false)
    {
        ASSERT_NE(e, nullptr);
        int32_t x, y;
        Point(e, &x, &y, dx, dy);
        EditorSessionButton(&session, x, y, kUIButtonLeft, true, shift);
        EditorSessionButton(&session, x, y, kUIButtonLeft, false, shift);
    }
    void RightClick(const UIElement* e, int32_t dx = -1, int32_t dy = -1)
    {
        ASSERT_NE(e, nullptr);
        int32_t x, y;
        Point(e, &x, &y, dx, dy);
        EditorSessionButton(&session, x, y, kUIButtonRight, true);
        EditorSessionButton(&session, x, y, kUIButtonRight, false);
    }
    // Drops one file on the element.
    uint32_t Drop(const UIElement* e, const std::string& path)
    {
        int32_t x, y;
        Point(e, &x, &y);
        std::u32string paths;
        for (char c : path) paths += (char32_t)(uint8_t)c;
        paths += U'\0';
        paths += U'\0';
        return UIDropFiles(plugin, x, y, paths.c_str());
    }
    void Expect(const std::string& line)
    {
        const char* message = nullptr;
        ASSERT_TRUE(HeadlessExpect(line.c_str(), &message)) << line << ": " << (message ? message : "");
    }
    // The last transcript line that starts with prefix, or "".
    std::string LastLine(const std::string& prefix)
    {
        for (uint64_t i = HeadlessTranscriptLineCount(); i-- > 0;) {
            std::string line = HeadlessTranscriptLine(i);
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
        return "";
    }
    bool TranscriptHas(const std::string& text) { return std::string(HeadlessTranscript()).find(text) != std::string::npos; }
    std::string Setting(const char32_t* key)
    {
        char32_t* value = SettingsReadString(key, 0);
        std::string out;
        for (const char32_t* c = value; c && *c; c++) out += (char)(uint8_t)*c;
        free(value);
        return value ? out : "(absent)";
    }
    // Writes the frame as name-<scale>.png where TESSARY_SHOT_DIR says.
    void Shot(const std::string& name)
    {
        UIInvalidate(plugin);
        EditorSessionDraw(&session);
        const char* folder = getenv("TESSARY_SHOT_DIR");
        if (!folder || !*folder) return;
        std::string message;
        EXPECT_TRUE(EditorSessionWritePNG(&session, std::string(folder) + "/" + name + "-" +
                                                        std::to_string(session.scale) + ".png", &message))
            << message;
    }

    TemporaryFolder home{"tessary-pages"};
    EditorSession session;
    MyPlugin* plugin = nullptr;
    UIState* ui = nullptr;

private:
    std::string savedHome;
    bool hadHome = false;
    bool started = false;
};
