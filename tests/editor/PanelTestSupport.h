// The real editor on a fresh instrument under a temporary HOME, opened on
// the headless backend at the test's scale (100 or 200), for the synth
// panel's tests. Input goes through the window adapter only (the session's
// button and motion functions); dialogs are answered by the headless script,
// and every interaction the script did not expect fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "apps/snapshot/EditorSession.h"
#include "editor/Editor.h"
#include "editor/EditorHook.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

inline const std::string kPanelTestPack =
    std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";

class PanelTest : public testing::TestWithParam<int32_t> {
protected:
    std::unique_ptr<TemporaryFolder> home;
    std::string savedHome;
    bool hadHome = false;
    EditorSession session;

    void SetUp() override
    {
        home = std::make_unique<TemporaryFolder>("tessary-panels");
        ASSERT_FALSE(home->path().empty());
        const char* old = getenv("HOME");
        hadHome = old != nullptr;
        if (old) savedHome = old;
        setenv("HOME", home->string().c_str(), 1);
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, kPanelTestPack.c_str(), &message)) << message;
        ASSERT_TRUE(EditorSessionOpen(&session, GetParam()));
    }

    void TearDown() override
    {
        for (const std::string& failure : session.failures) ADD_FAILURE() << "unexpected interaction: " << failure;
        EXPECT_EQ(HeadlessScriptPending(), 0u) << "answers left over";
        EditorSessionEnd(&session);
        HeadlessReset();
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        home.reset();
    }

    int32_t Scale() const { return GetParam(); }
    MyPlugin* Plugin() { return session.plugin; }
    SynthState* Synth() { return &session.plugin->synth; }
    UIState* UI() { return EditorSessionUI(&session); }
    Shape& Curve(int32_t curve) { return Synth()->shapes->shapes[curve]; }
    float Value(int32_t parameter) { return Synth()->values[parameter]; }
    void Set(int32_t parameter, float value)
    {
        ParameterSetFromUI(nullptr, Plugin(), parameter, value);
        EditorSessionDraw(&session);
    }

    // Replaces a curve's points (as a patch load would: a new buffer).
    void SetCurve(int32_t curve, const std::vector<ShapePoint>& points, uint16_t loop = 0)
    {
        Shape& shape = Curve(curve);
        free(shape.points);
        shape.points = (ShapePoint*)malloc(points.size() * sizeof(ShapePoint));
        for (size_t i = 0; i < points.size(); i++) shape.points[i] = points[i];
        shape.pointCount = (uint16_t)points.size();
        shape.loopPoint = loop;
    }
    std::vector<ShapePoint> Points(int32_t curve)
    {
        const Shape& shape = Curve(curve);
        return std::vector<ShapePoint>(shape.points, shape.points + shape.pointCount);
    }

    UIElement* Find(const char* kind, float which, const char* parameter = nullptr, int32_t nth = 0)
    {
        return EditorSessionFind(&session, kind, parameter, which, nth);
    }

    int32_t Pixels(int32_t design) const { return design * Scale() / 100; }
    // Pixels of a curve fraction in a curve editor's plot.
    float PlotX0(const UIElement* e) const { return (float)(e->x + 4) * (float)Scale() / 100.0f; }
    float PlotY0(const UIElement* e) const { return (float)(e->y + 4) * (float)Scale() / 100.0f; }
    float PlotW(const UIElement* e) const { return (float)(e->w - 8) * (float)Scale() / 100.0f; }
    float PlotH(const UIElement* e) const { return (float)(e->h - 8) * (float)Scale() / 100.0f; }
    int32_t PixelX(const UIElement* e, float x) const { return (int32_t)std::lround(PlotX0(e) + x * PlotW(e)); }
    int32_t PixelY(const UIElement* e, float y) const
    {
        return (int32_t)std::lround(PlotY0(e) + (1.0f - y) * PlotH(e));
    }
    float FractionX(const UIElement* e, int32_t px) const { return ((float)px - PlotX0(e)) / PlotW(e); }
    float FractionY(const UIElement* e, int32_t py) const { return 1.0f - ((float)py - PlotY0(e)) / PlotH(e); }

    // Input in pixels.
    void Press(int32_t x, int32_t y, bool shift = false)
    {
        EditorSessionMove(&session, x, y);
        EditorSessionButton(&session, x, y, kUIButtonLeft, true, shift);
    }
    void DragTo(int32_t x, int32_t y, bool shift = false) { EditorSessionMove(&session, x, y, false, shift); }
    void Release(bool shift = false)
    {
        EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonLeft, false, shift);
    }
    void RightClick(int32_t x, int32_t y)
    {
        EditorSessionMove(&session, x, y);
        EditorSessionButton(&session, x, y, kUIButtonRight, true);
        EditorSessionButton(&session, x, y, kUIButtonRight, false);
    }
    // A click at a point design units from an element's top-left corner
    // (its centre by default).
    void Click(const UIElement* e, int32_t dx = -1, int32_t dy = -1)
    {
        ASSERT_NE(e, nullptr);
        int32_t offset[2] = {dx < 0 ? e->w / 2 : dx, dy < 0 ? e->h / 2 : dy};
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y, offset);
        Press(x, y);
        Release();
        EditorSessionDraw(&session);
    }
    void Expect(const std::string& line)
    {
        const char* message = nullptr;
        ASSERT_TRUE(HeadlessExpect(line.c_str(), &message)) << line << ": " << (message ? message : "");
    }
    // The transcript's text.
    std::string Transcript() { return HeadlessTranscript(); }
};

inline std::string PanelScaleName(const testing::TestParamInfo<int32_t>& info)
{
    return "Scale" + std::to_string(info.param);
}
