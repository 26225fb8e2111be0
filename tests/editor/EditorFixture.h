// The editor's test fixture: a fresh instrument under a temporary HOME with
// the real editor opened from the build's resource pack on the headless
// backend (apps/snapshot/EditorSession.h), at UI scale 100 or 200. Input
// goes in only through the window adapter; elements are found by kind and
// parameter; every interaction the test did not script fails it, and
// scripted answers left unused at the end fail it too.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/snapshot/EditorSession.h"
#include "apps/snapshot/Scenario.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

#define EDITOR_TEST_PACK TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { Start(100); }
    void TearDown() override { End(); }

    void Start(int32_t openScale) {
        ASSERT_FALSE(home.string().empty());
        const char* previous = getenv("HOME");
        hadHome = previous != nullptr;
        if (previous) savedHome = previous;
        setenv("HOME", home.string().c_str(), 1);
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, EDITOR_TEST_PACK, &message)) << message;
        plugin = session.plugin;
        ASSERT_TRUE(EditorSessionOpen(&session, openScale));
        ui = plugin->ui;
        started = true;
    }
    void End() {
        if (!started) return;
        started = false;
        for (const std::string& failure : session.failures) ADD_FAILURE() << "headless platform: " << failure;
        EXPECT_EQ(HeadlessScriptPending(), 0u) << "scripted answers were never asked for";
        EditorSessionEnd(&session);
        HeadlessReset();
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // Closes and opens the editor again at scale.
    void Reopen(int32_t openScale) {
        EditorSessionClose(&session);
        ASSERT_TRUE(EditorSessionOpen(&session, openScale));
        ui = plugin->ui;
    }

    UIElement* Find(const char* kind, const char* parameter = nullptr, float which = NAN, int32_t nth = 0) {
        UIElement* e = EditorSessionFind(&session, kind, parameter, which, nth);
        EXPECT_NE(e, nullptr) << kind << " " << (parameter ? parameter : "");
        return e;
    }
    static int32_t P(const char* longName) { return ParameterFindByLongName(longName); }
    float Value(const char* longName) const { return EditorSessionValue(&session, P(longName)); }
    void Set(const char* longName, float value) { ParameterSetFromUI(nullptr, plugin, P(longName), value); }

    void Press(const UIElement* e, bool shift = false, bool option = false) {
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y);
        EditorSessionButton(&session, x, y, kUIButtonLeft, true, shift, option);
    }
    void Release(bool shift = false) {
        EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonLeft, false, shift);
    }
    void Click(const UIElement* e, bool shift = false) {
        Press(e, shift);
        Release(shift);
    }
    void RightClick(const UIElement* e) {
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y);
        EditorSessionButton(&session, x, y, kUIButtonRight, true);
        EditorSessionButton(&session, x, y, kUIButtonRight, false);
    }
    // Answers for the interactions that follow (HeadlessExpect lines).
    void Expect(const char* line) {
        const char* message = nullptr;
        ASSERT_TRUE(HeadlessExpect(line, &message)) << line << ": " << (message ? message : "");
    }
    // A pixel of the framebuffer at a design point.
    uint32_t Pixel(int32_t x, int32_t y) {
        EditorSessionDraw(&session);
        const UIFramebuffer& fb = ui->framebuffer;
        uint32_t px = (uint32_t)(x * session.scale / 100), py = (uint32_t)(y * session.scale / 100);
        return px < fb.width && py < fb.height ? fb.pixels[(size_t)py * fb.width + px] : 0;
    }

    // A framebuffer of the editor's size holding the page artwork: tests
    // compose on it what a control should paint over the page.
    UIFramebuffer PageCanvas(std::vector<uint32_t>* pixels) {
        const UIFramebuffer& fb = ui->framebuffer;
        pixels->assign((size_t)fb.width * fb.height, 0);
        UIFramebuffer canvas = {pixels->data(), fb.width, fb.height};
        UIDrawStyleImageOpaque(&canvas, UIStyleImageGet(kStylePageMain), 0, 0);
        return canvas;
    }
    // How many pixels of the design rectangle differ between the editor's
    // last frame and expected.
    int32_t DifferingPixels(const UIFramebuffer& expected, int32_t x, int32_t y, int32_t w, int32_t h) const {
        const UIFramebuffer& fb = ui->framebuffer;
        int32_t scale = session.scale, differing = 0;
        for (int32_t py = y * scale / 100; py < (y + h) * scale / 100 && py < (int32_t)fb.height; py++)
            for (int32_t px = x * scale / 100; px < (x + w) * scale / 100 && px < (int32_t)fb.width; px++)
                differing += fb.pixels[(size_t)py * fb.width + px] != expected.pixels[(size_t)py * fb.width + px];
        return differing;
    }

    TemporaryFolder home{"tessary-editor"};
    EditorSession session;
    MyPlugin* plugin = nullptr;
    UIState* ui = nullptr;

private:
    std::string savedHome;
    bool hadHome = false;
    bool started = false;
};

// The same at both scales.
class EditorScaleTest : public EditorTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override { Start(GetParam()); }
};
