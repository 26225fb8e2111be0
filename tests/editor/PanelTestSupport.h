// The synth panel's tests: the editor fixture at both scales (a fresh
// instrument under a temporary HOME, the real editor on the headless
// backend, input only through the window adapter), with helpers for curves,
// curve-editor plot positions and pixel input.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/EditorHook.h"
#include "engine/ShapeData.h"
#include "tests/editor/EditorFixture.h"

inline const std::string kPanelTestPack = EDITOR_TEST_PACK;

class PanelTest : public EditorScaleTest {
protected:
    using EditorTest::Expect;
    using EditorTest::Find;
    using EditorTest::Press;
    using EditorTest::RightClick;
    using EditorTest::Set;
    using EditorTest::Value;

    int32_t Scale() const { return GetParam(); }
    MyPlugin* Plugin() { return session.plugin; }
    SynthState* Synth() { return &session.plugin->synth; }
    UIState* UI() { return EditorSessionUI(&session); }
    Shape& Curve(int32_t curve) { return Synth()->shapes->shapes[curve]; }
    float Value(int32_t parameter) { return Synth()->values[parameter]; }
    void Set(int32_t parameter, float value) {
        ParameterSetFromUI(nullptr, Plugin(), parameter, value);
        EditorSessionDraw(&session);
    }

    // Replaces a curve's points (as a patch load would: a new buffer).
    void SetCurve(int32_t curve, const std::vector<ShapePoint>& points, uint16_t loop = 0) {
        Shape& shape = Curve(curve);
        free(shape.points);
        shape.points = (ShapePoint*)malloc(points.size() * sizeof(ShapePoint));
        for (size_t i = 0; i < points.size(); i++) shape.points[i] = points[i];
        shape.pointCount = (uint16_t)points.size();
        shape.loopPoint = loop;
    }
    std::vector<ShapePoint> Points(int32_t curve) {
        const Shape& shape = Curve(curve);
        return std::vector<ShapePoint>(shape.points, shape.points + shape.pointCount);
    }

    UIElement* Find(const char* kind, float which, const char* parameter = nullptr, int32_t nth = 0) {
        return EditorSessionFind(&session, kind, parameter, which, nth);
    }

    int32_t Pixels(int32_t design) const { return design * Scale() / 100; }
    // Pixels of a curve fraction in a curve editor's plot.
    float PlotX0(const UIElement* e) const { return (float)(e->x + 4) * (float)Scale() / 100.0f; }
    float PlotY0(const UIElement* e) const { return (float)(e->y + 4) * (float)Scale() / 100.0f; }
    float PlotW(const UIElement* e) const { return (float)(e->w - 8) * (float)Scale() / 100.0f; }
    float PlotH(const UIElement* e) const { return (float)(e->h - 8) * (float)Scale() / 100.0f; }
    int32_t PixelX(const UIElement* e, float x) const { return (int32_t)std::lround(PlotX0(e) + x * PlotW(e)); }
    int32_t PixelY(const UIElement* e, float y) const {
        return (int32_t)std::lround(PlotY0(e) + (1.0f - y) * PlotH(e));
    }
    float FractionX(const UIElement* e, int32_t px) const { return ((float)px - PlotX0(e)) / PlotW(e); }
    float FractionY(const UIElement* e, int32_t py) const { return 1.0f - ((float)py - PlotY0(e)) / PlotH(e); }

    // Input in pixels.
    void Press(int32_t x, int32_t y, bool shift = false) {
        EditorSessionMove(&session, x, y);
        EditorSessionButton(&session, x, y, kUIButtonLeft, true, shift);
    }
    void DragTo(int32_t x, int32_t y, bool shift = false) { EditorSessionMove(&session, x, y, false, shift); }
    void Release(bool shift = false) {
        EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonLeft, false, shift);
    }
    void RightClick(int32_t x, int32_t y) {
        EditorSessionMove(&session, x, y);
        EditorSessionButton(&session, x, y, kUIButtonRight, true);
        EditorSessionButton(&session, x, y, kUIButtonRight, false);
    }
    // A click at a point design units from an element's top-left corner
    // (its centre by default).
    void ClickAt(const UIElement* e, int32_t dx = -1, int32_t dy = -1) {
        ASSERT_NE(e, nullptr);
        int32_t offset[2] = {dx < 0 ? e->w / 2 : dx, dy < 0 ? e->h / 2 : dy};
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y, offset);
        Press(x, y);
        Release();
        EditorSessionDraw(&session);
    }
    void Expect(const std::string& line) { EditorTest::Expect(line.c_str()); }
    // The transcript's text.
    std::string Transcript() { return HeadlessTranscript(); }
};

inline std::string PanelScaleName(const testing::TestParamInfo<int32_t>& info) {
    return "Scale" + std::to_string(info.param);
}
