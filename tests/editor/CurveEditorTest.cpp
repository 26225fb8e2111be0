// The curve editor in the real editor, at 100 % and 200 %: grabbing points
// and handles by distance, neighbour clamps, grid snapping, bending,
// inserting (with the loop start), band selection and selection drags,
// straightening, a disabled editor (dimmed, deaf), and the selection's safety when the
// curve changes under it. The LFO 1 curve (18) is on screen by default.
#include "tests/editor/PanelTestSupport.h"

#include "editor/CurveEditor.h"
#include "editor/CurveMenus.h"
#include "ui/toolkit/UIPalette.h"

namespace {

constexpr int32_t kLFO1 = 18;

class CurveEditorTest : public PanelTest {
protected:
    UIElement* editor = nullptr;
    void SetUp() override {
        PanelTest::SetUp();
        editor = Find("curve_editor", kLFO1);
        ASSERT_NE(editor, nullptr);
    }
    CurveEditorRecord* Record() { return (CurveEditorRecord*)editor->context0; }
    int32_t X(float x) { return PixelX(editor, x); }
    int32_t Y(float y) { return PixelY(editor, y); }
    void Grid(uint32_t h, uint32_t v) { UI()->editor->curves.grids[kLFO1] = {h, v}; }
    // A right click on empty plot: the press inserts a point, and the
    // release, now over that point, opens its menu (left closed here).
    void Insert(float x, float y) {
        Expect("menu-cancel");
        RightClick(X(x), Y(y));
    }
    void Band(float from, float to, float y = 0.9f) {
        Press(X(from), Y(y));
        DragTo(X(to), Y(y));
        Release();
    }
};

TEST_P(CurveEditorTest, APointIsGrabbedWithinTheHitRadiusOnly) {
    // 11 pixels away: 121 < 150 grabs the point; 13 pixels: 169 starts a band.
    const struct {
        int32_t offset;
        bool grabbed;
    } cases[] = {{11, true}, {13, false}};
    for (const auto& c : cases) {
        SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.5f, 0.5f, 0}, {1.0f, 0.0f, 0}});
        Press(X(0.5f), Y(0.5f) + c.offset);
        DragTo(X(0.6f), Y(0.8f));
        Release();
        ShapePoint p = Points(kLFO1)[1];
        if (c.grabbed) {
            EXPECT_NEAR(p.x, 0.6f, 1.0f / PlotW(editor)) << c.offset;
            EXPECT_NEAR(p.y, 0.8f, 1.0f / PlotH(editor)) << c.offset;
        } else {
            EXPECT_EQ(p.x, 0.5f) << c.offset;
            EXPECT_EQ(p.y, 0.5f) << c.offset;
        }
    }
}

TEST_P(CurveEditorTest, APointStopsAtItsNeighboursAndYStaysInRange) {
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.4f, 0.5f, 0}, {0.7f, 1.0f, 0}});
    Press(X(0.4f), Y(0.5f));
    DragTo(X(0.95f), Y(1.5f));
    EXPECT_EQ(Points(kLFO1)[1].x, 0.7f);
    EXPECT_EQ(Points(kLFO1)[1].y, 1.0f);
    DragTo(X(-0.3f), Y(-0.4f));
    Release();
    EXPECT_EQ(Points(kLFO1)[1].x, 0.0f);
    EXPECT_EQ(Points(kLFO1)[1].y, 0.0f);
}

TEST_P(CurveEditorTest, ShiftSnapsToTheCurvesGrid) {
    const struct {
        uint32_t h, v;
        float expectX, expectY; // NAN: not snapped
    } cases[] = {{4, 2, 0.25f, 0.5f}, {0, 0, NAN, NAN}};
    for (const auto& c : cases) {
        Grid(c.h, c.v);
        SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.5f, 0.5f, 0}, {1.0f, 0.0f, 0}});
        Press(X(0.5f), Y(0.5f), true);
        DragTo(X(0.3f), Y(0.6f), true);
        Release(true);
        ShapePoint p = Points(kLFO1)[1];
        if (std::isnan(c.expectX)) {
            EXPECT_NEAR(p.x, 0.3f, 1.0f / PlotW(editor));
            EXPECT_NEAR(p.y, 0.6f, 1.0f / PlotH(editor));
        } else {
            EXPECT_EQ(p.x, c.expectX);
            EXPECT_EQ(p.y, c.expectY);
        }
    }
}

TEST_P(CurveEditorTest, AHandleBendsItsSegmentAndARightClickStraightensIt) {
    // A quarter of the segment's height gives curvature 1, three quarters -1.
    const struct { float to, curvature; } cases[] = {{0.25f, 1.0f}, {0.75f, -1.0f}};
    for (const auto& c : cases) {
        SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {1.0f, 1.0f, 0}});
        Press(X(0.5f), Y(0.5f));
        DragTo(X(0.5f), Y(c.to));
        Release();
        EXPECT_NEAR(Points(kLFO1)[1].curvature, c.curvature, 0.02f) << c.to;
        // The handle now sits on the bent curve at the segment's middle.
        RightClick(X(0.5f), Y(c.to));
        EXPECT_EQ(Points(kLFO1)[1].curvature, 0.0f);
    }
    EXPECT_EQ(Points(kLFO1).size(), 2u);
}

// The engine rebuilds a curve's tables from the change its writer records,
// without hashing the curve at every render: each edit records it.
TEST_P(CurveEditorTest, EveryEditRecordsItsChangeForTheEngine) {
    auto recorded = [&] { return Curve(kLFO1).fingerprint == ShapeHash(&Curve(kLFO1)); };
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.5f, 0.5f, 0}, {1.0f, 1.0f, 0}});
    ShapeChanged(&Curve(kLFO1));
    Press(X(0.5f), Y(0.5f));
    DragTo(X(0.6f), Y(0.8f));
    Release();
    EXPECT_TRUE(recorded()) << "point drag";
    Press(X(0.8f), Y(0.9f));
    DragTo(X(0.8f), Y(0.85f));
    Release();
    EXPECT_TRUE(recorded()) << "handle bend";
    Insert(0.3f, 0.9f);
    EXPECT_TRUE(recorded()) << "insert";
}

TEST_P(CurveEditorTest, ARightClickOnEmptySpaceInsertsInXOrderAndMovesTheLoopStart) {
    SetCurve(kLFO1, {{0.0f, 0.0f, 0.5f}, {0.5f, 0.2f, 0}, {0.75f, 0.2f, 0}, {1.0f, 0.0f, 0}}, 2);
    Insert(0.25f, 0.9f);
    std::vector<ShapePoint> points = Points(kLFO1);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_NEAR(points[1].x, 0.25f, 1.0f / PlotW(editor));
    EXPECT_NEAR(points[1].y, 0.9f, 1.0f / PlotH(editor));
    EXPECT_EQ(points[1].curvature, 0.0f);
    EXPECT_EQ(Curve(kLFO1).loopPoint, 3);
}

TEST_P(CurveEditorTest, ABandSelectsThePointsInsideItAndTheSelectionMovesTogether) {
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.25f, 0.0f, 0}, {0.5f, 0.0f, 0}, {0.75f, 0.0f, 0}, {1.0f, 0.0f, 0}});
    Band(0.2f, 0.6f);
    ASSERT_TRUE(Record()->selectionActive);
    EXPECT_EQ(Record()->selectionFirst, 1);
    EXPECT_EQ(Record()->selectionEnd, 3);

    // Dragging one selected point moves both, each by the same amount.
    Press(X(0.25f), Y(0.0f));
    DragTo(X(0.3f), Y(0.5f));
    Release();
    std::vector<ShapePoint> points = Points(kLFO1);
    float dx = points[1].x - 0.25f;
    EXPECT_NEAR(points[2].x - 0.5f, dx, 1e-6f);
    EXPECT_NEAR(points[1].y, 0.5f, 1.0f / PlotH(editor));
    EXPECT_NEAR(points[2].y, points[1].y, 1e-6f);
    EXPECT_EQ(points[3].y, 0.0f);

    // An empty band clears the selection.
    Band(0.8f, 0.9f);
    EXPECT_FALSE(Record()->selectionActive);
}

TEST_P(CurveEditorTest, ADisabledEditorDrawsItsCurveDimmedAndIgnoresInput) {
    UIElement* generator = Find("curve_editor", 0.0f);
    ASSERT_NE(generator, nullptr);
    Set(kParameterGenerator1Enable, 0.0f);
    std::vector<ShapePoint> before = Points(0);
    int32_t x = PixelX(generator, 0.5f), y = PixelY(generator, 0.9f);
    RightClick(x, y);
    EXPECT_EQ(Points(0).size(), before.size());

    // Near the plot's top, under a curve held at the top and over one held
    // at the bottom: the shade is there when switched off, but fainter.
    auto pixel = [&](float level, float enable) {
        Set(kParameterGenerator1Enable, enable);
        SetCurve(0, {{0.0f, level, 0}, {1.0f, level, 0}});
        UI()->dirty = 1;
        EditorSessionDraw(&session);
        const HeadlessView* view = HeadlessViewOf(Plugin());
        return view->pixels[(size_t)y * view->width + x];
    };
    y = PixelY(generator, 0.8f);
    auto distance = [](uint32_t a, uint32_t b) {
        int32_t sum = 0;
        for (int32_t shift = 0; shift < 24; shift += 8)
            sum += std::abs((int32_t)((a >> shift) & 0xFF) - (int32_t)((b >> shift) & 0xFF));
        return sum;
    };
    uint32_t ground = pixel(0.0f, 0.0f), dimmed = pixel(1.0f, 0.0f), lit = pixel(1.0f, 1.0f);
    EXPECT_GT(distance(dimmed, ground), 16);
    EXPECT_LT(distance(dimmed, ground) * 2, distance(lit, ground));
}

// Grid lines one unit wide at i / h of the plot width, blended over the
// well; nothing between them.
TEST_P(CurveEditorTest, TheGridLinesLieOnTheirDivisions) {
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {1.0f, 0.0f, 0}});
    Grid(4, 0);
    UI()->dirty = 1;
    EditorSessionDraw(&session);
    const UIFramebuffer& fb = UI()->framebuffer;
    int32_t row = (int32_t)(PlotY0(editor) + 0.3f * PlotH(editor));
    uint32_t grid = UIPaletteColour(PAL_CURVE_GRID);
    int32_t unit = std::max(1, Scale() / 100);
    for (int32_t i = 1; i < 4; i++) {
        int32_t column = (int32_t)(PlotX0(editor) + (float)i * PlotW(editor) / 4.0f);
        uint32_t well = fb.pixels[(size_t)row * fb.width + column - 4];
        uint32_t expected = well;
        UIBlendPixel(&expected, grid, grid >> 24);
        for (int32_t x = column; x < column + unit; x++)
            EXPECT_EQ(fb.pixels[(size_t)row * fb.width + x], expected) << "line " << i << " pixel " << x;
        EXPECT_EQ(fb.pixels[(size_t)row * fb.width + column + unit], well) << "line " << i;
    }
}

// A selection can never index past a curve that shrank under it: replaced
// by a preset, or behind the editor's back (a patch load).
TEST_P(CurveEditorTest, ASelectionIsDroppedWhenItsCurveIsReplaced) {
    std::vector<ShapePoint> five = {
        {0.0f, 0.0f, 0}, {0.25f, 0.0f, 0}, {0.5f, 0.0f, 0}, {0.75f, 0.0f, 0}, {1.0f, 0.0f, 0}};
    SetCurve(kLFO1, five);
    Band(0.2f, 1.0f);
    ASSERT_TRUE(Record()->selectionActive);
    EXPECT_EQ(Record()->selectionEnd, 5);
    CurvePresetApply(Plugin(), Synth(), UI(), kCurvePresetRampUp, kLFO1);
    EXPECT_FALSE(Record()->selectionActive);

    // Randomising the unit, or copying a sibling into it, drops it too.
    for (const char* item : {"menu \"Randomize unit\"", "menu \"Copy from LFO 2\""}) {
        SetCurve(kLFO1, five);
        Band(0.2f, 1.0f);
        ASSERT_TRUE(Record()->selectionActive);
        Expect(item);
        EditorTest::Click(Find("button_copy", (float)kLFO1));
        EXPECT_FALSE(Record()->selectionActive) << item;
    }

    SetCurve(kLFO1, five);
    Band(0.2f, 1.0f);
    ASSERT_TRUE(Record()->selectionActive);
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {1.0f, 0.0f, 0}});
    // A press on the old position of a selected point: no write past the
    // two points, and the stale selection is gone.
    Press(X(1.0f), Y(0.0f));
    DragTo(X(0.9f), Y(0.5f));
    Release();
    EXPECT_FALSE(Record()->selectionActive);
    EXPECT_EQ(Curve(kLFO1).pointCount, 2);
    Insert(0.5f, 0.8f);
    EXPECT_EQ(Curve(kLFO1).pointCount, 3);
}

TEST_P(CurveEditorTest, AFullCurveTakesNoFurtherPoint) {
    std::vector<ShapePoint> full(kShapePointCountMaximum);
    for (int32_t i = 0; i < kShapePointCountMaximum; i++)
        full[i] = {(float)i / (float)(kShapePointCountMaximum - 1), 0.0f, 0.0f};
    SetCurve(kLFO1, full);
    RightClick(X(0.5f), Y(0.9f));
    EXPECT_EQ(Curve(kLFO1).pointCount, kShapePointCountMaximum);
}

TEST(CurveEditorShape, SegmentsBendAsTheirCurvatureSays) {
    EXPECT_FLOAT_EQ(CurveSegmentFraction(0.5f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(CurveSegmentFraction(0.5f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(CurveSegmentFraction(0.5f, -1.0f), 0.75f);
    ShapePoint points[] = {{0.2f, 0.3f, 0}, {0.6f, 0.7f, 0}};
    Shape shape = {2, 0, points, nullptr, 0};
    EXPECT_FLOAT_EQ(CurveValueAt(&shape, 0.0f), 0.3f); // flat before the first point
    EXPECT_FLOAT_EQ(CurveValueAt(&shape, 0.4f), 0.5f);
    EXPECT_FLOAT_EQ(CurveValueAt(&shape, 1.0f), 0.7f); // and after the last
}

INSTANTIATE_TEST_SUITE_P(Scales, CurveEditorTest, testing::Values(100, 200), PanelScaleName);

} // namespace
