// The curve menus through the real copy buttons and the headless menus,
// prompts and file panels: every preset's points, curves from audio files
// and formulas, copying curves, and the point and selection menus.
#include <fstream>

#include "editor/CurveEditor.h"
#include "editor/CurveMenus.h"
#include "library/File.h"
#include "tests/editor/PanelTestSupport.h"
#include "tests/library/WavTestFiles.h"

namespace {

constexpr int32_t kMath1 = 13;
constexpr int32_t kLFO1 = 18;

// Wraps a text as the quoted argument of an expected answer. Quotes and backslashes inside it are
// escaped, so a formula that itself contains quotes does not end the argument early.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class CurveMenusTest : public PanelTest {
protected:
    void Grid(int32_t curve, uint32_t h, uint32_t v) { UI()->editor->curves.grids[curve] = {h, v}; }
    // Chooses item titles of the LFO 1 curve menu (and answers what follows).
    void ChooseLFO1(const std::vector<std::string>& answers) {
        // The answers are queued before the click, in the order they are asked for: the menu item,
        // then the file or prompt it leads to, then an error if one is due.
        for (const std::string& answer : answers) Expect(answer);
        ClickAt(Find("button_copy", kLFO1));
        HeadlessPump();
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = home.string() + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_P(CurveMenusTest, EveryPresetGivesItsPoints) {
    // The random presets' counts follow from the columns h, with 0 giving the same as 16: spikes
    // have h + 1 points (5 and 17), hills 2h + 1 (9 and 33), steps 2h (32 in both rows).
    const struct {
        const char* title;
        uint32_t h, v;
        size_t count;
    } cases[] = {{"Triangle", 16, 0, 3},     {"Ramp up", 16, 0, 2},      {"Ramp down", 16, 0, 2},
                 {"Sine", 16, 0, 29},        {"Pulse (25%)", 16, 0, 2},  {"Pulse (50%)", 16, 0, 2},
                 {"Pulse (75%)", 16, 0, 2},  {"Random spikes", 4, 2, 5}, {"Random spikes", 0, 0, 17},
                 {"Random hills", 4, 0, 9},  {"Random hills", 0, 0, 33}, {"Random steps", 0, 0, 32},
                 {"Random steps", 16, 4, 32}};
    for (const auto& c : cases) {
        Grid(kLFO1, c.h, c.v);
        // The old curve has a curvature and loop start 1, so a preset that left either behind
        // fails the checks below.
        SetCurve(kLFO1, {{0.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0}, {1.0f, 1.0f, 0}}, 1);
        ChooseLFO1({std::string("menu \"") + c.title + "\""});
        std::vector<ShapePoint> p = Points(kLFO1);
        ASSERT_EQ(p.size(), c.count) << c.title << " h " << c.h;
        EXPECT_EQ(Curve(kLFO1).loopPoint, 0) << c.title;
        for (size_t i = 0; i < p.size(); i++) {
            EXPECT_EQ(p[i].curvature, 0.0f) << c.title << " " << i;
            EXPECT_TRUE(p[i].y >= 0.0f && p[i].y <= 1.0f) << c.title << " " << i;
            if (i) {
                // Equal x is allowed because a vertical jump, as in the steps, is two points at
                // the same place.
                EXPECT_GE(p[i].x, p[i - 1].x) << c.title << " " << i;
            }
            if (c.v) {
                // On a grid of v rows y * v must be whole: two rows allow 0, 0.5 and 1.
                EXPECT_EQ(std::fmod(p[i].y * (float)c.v, 1.0f), 0.0f) << c.title << " snapped " << i;
            }
        }
    }
}

TEST_P(CurveMenusTest, PresetShapesHoldTheirValues) {
    Grid(kLFO1, 4, 2);
    ChooseLFO1({"menu \"Random spikes\""});
    std::vector<ShapePoint> p = Points(kLFO1);
    ASSERT_EQ(p.size(), 5u);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(p[i].x, 0.25f * (float)i);

    Grid(kLFO1, 0, 0);
    ChooseLFO1({"menu \"Random steps\""});
    p = Points(kLFO1);
    ASSERT_EQ(p.size(), 32u);
    for (size_t i = 0; i < 32; i++) {
        // Integer division pairs the points: 0 lies at 0, 1 and 2 both at 1/16, 3 and 4 at 2/16,
        // and 31 at 16/16. An even point starts a step and the odd one after it ends it at the
        // same height.
        EXPECT_FLOAT_EQ(p[i].x, (float)((i + 1) / 2) / 16.0f) << i;
        if (i % 2) {
            EXPECT_EQ(p[i].y, p[i - 1].y) << i;
        }
    }
    EXPECT_EQ(p[31].x, 1.0f);

    ChooseLFO1({"menu \"Pulse (50%)\""});
    // The preset has two points, so its level parts come from the curve holding its first and last
    // values outside them. 0.49 and 0.51 read either side of the drop, not the edge itself.
    const Shape& pulse = Curve(kLFO1);
    EXPECT_EQ(CurveValueAt(&pulse, 0.0f), 1.0f);
    EXPECT_EQ(CurveValueAt(&pulse, 0.49f), 1.0f);
    EXPECT_EQ(CurveValueAt(&pulse, 0.51f), 0.0f);
    EXPECT_EQ(CurveValueAt(&pulse, 1.0f), 0.0f);
}

TEST_P(CurveMenusTest, AnAudioFileBecomesACurve) {
    // 30 frames: one point each; 6,000 frames: 60 means of 100 samples.
    std::vector<int16_t> short30, long6000;
    for (int32_t i = 0; i < 30; i++) short30.push_back((int16_t)(i * 1000 - 15000));
    // The level changes at frame 3000, exactly between the groups of points 29 and 30, so no mean
    // mixes the two. 16384 / 32768 is 0.5, which maps to 0.75, and -16384 maps to 0.25.
    for (int32_t i = 0; i < 6000; i++) long6000.push_back(i < 3000 ? 16384 : -16384);
    std::string path30 =
        WriteFile("thirty.wav", WavFile(WavFormat(1, 1, 44100, 16) + WavChunk("data", WavSamples16(short30))));
    std::string path6000 =
        WriteFile("long.wav", WavFile(WavFormat(1, 1, 44100, 16) + WavChunk("data", WavSamples16(long6000))));

    ChooseLFO1({"menu \"From audio file...\"", "file \"" + path30 + "\""});
    std::vector<ShapePoint> p = Points(kLFO1);
    ASSERT_EQ(p.size(), 30u);
    for (size_t i = 0; i < 30; i++) {
        EXPECT_FLOAT_EQ(p[i].x, (float)i / 29.0f);
        EXPECT_NEAR(p[i].y, (float)short30[i] / 32768.0f * 0.5f + 0.5f, 1e-4f);
    }

    ChooseLFO1({"menu \"From audio file...\"", "file \"" + path6000 + "\""});
    p = Points(kLFO1);
    ASSERT_EQ(p.size(), 60u);
    EXPECT_FLOAT_EQ(p[59].x, 1.0f);
    EXPECT_NEAR(p[0].y, 0.75f, 1e-4f);
    EXPECT_NEAR(p[29].y, 0.75f, 1e-4f);
    EXPECT_NEAR(p[30].y, 0.25f, 1e-4f);
    EXPECT_EQ(Curve(kLFO1).loopPoint, 0);

    // A file that is no WAV leaves the curve and shows the reader's text.
    std::string bad = WriteFile("bad.wav", "RIFF1234");
    ChooseLFO1({"menu \"From audio file...\"", "file \"" + bad + "\"", "error"});
    EXPECT_EQ(Points(kLFO1).size(), 60u);
}

// A panel that could not open its file hands over -1: nothing is closed,
// and the read by path reports the failure.
TEST_P(CurveMenusTest, ANegativeDescriptorIsNeverClosedAndTheReadReportsTheFailure) {
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {1.0f, 1.0f, 0}});
    // A lower count afterwards would mean a close without an open, a higher one a handle left
    // open.
    uint64_t handles = outstandingFileHandleCount.load();
    Expect(std::string("error \"") + kCurveAudioFileErrorText + "\"");
    std::u32string missing = U"/nonexistent/tessary/none.wav";
    CurveFromAudioFile(Plugin(), (void*)(intptr_t)kLFO1, -1, missing.c_str());
    EXPECT_EQ(outstandingFileHandleCount.load(), handles);
    EXPECT_EQ(Points(kLFO1).size(), 2u);
}

TEST_P(CurveMenusTest, AFormulaBecomesANormalisedCurve) {
    const struct {
        const char* formula;
        // A flat result is 0.5 at each point: a constant has no range to stretch, and a text that
        // is not one whole expression ends the same way. x*x already runs from 0 to 1, so
        // normalising leaves it unchanged.
        bool flat;
    } cases[] = {{"x*x", false}, {"5", true}, {"x*(", true}, {"x); Log(\"injected\"); (x", true}};
    for (const auto& c : cases) {
        ChooseLFO1({"menu \"Enter formula...\"", "prompt " + Quoted(c.formula)});
        std::vector<ShapePoint> p = Points(kLFO1);
        ASSERT_EQ(p.size(), 60u) << c.formula;
        for (size_t i = 0; i < 60; i++) {
            float x = (float)i / 59.0f;
            EXPECT_FLOAT_EQ(p[i].x, x);
            EXPECT_NEAR(p[i].y, c.flat ? 0.5f : x * x, 1e-5f) << c.formula << " " << i;
        }
        // The text is offered again next time.
        EXPECT_STREQ(UI()->editor->curves.formulaText, c.formula);
    }
}

TEST_P(CurveMenusTest, CopyingACurveTakesItsPointsWithoutTheLoop) {
    SetCurve(kLFO1, {{0.0f, 0.1f, 0}, {0.3f, 0.9f, 2.0f}, {1.0f, 0.2f, 0}}, 1);
    // The target starts with another point count and its own loop start, so the copy must replace
    // the points and also put the loop back to 0.
    SetCurve(kMath1, {{0.0f, 0.0f, 0}, {1.0f, 1.0f, 0}}, 1);
    // Each bit stands for the curve of that number: 0x2000 is bit 13, 0x40000 bit 18.
    UI()->tabMask = 0x42000; // Math 1 and LFO 1
    EditorSessionDraw(&session);
    Expect("menu \"Copy LFO 1 curve\"");
    ClickAt(Find("button_copy", kMath1));
    std::vector<ShapePoint> copy = Points(kMath1), source = Points(kLFO1);
    ASSERT_EQ(copy.size(), source.size());
    for (size_t i = 0; i < copy.size(); i++) {
        EXPECT_EQ(copy[i].x, source[i].x);
        EXPECT_EQ(copy[i].y, source[i].y);
        EXPECT_EQ(copy[i].curvature, source[i].curvature);
    }
    EXPECT_EQ(Curve(kMath1).loopPoint, 0);
}

TEST_P(CurveMenusTest, PointMenuSetsLoopCopiesPastesAndDeletes) {
    UIElement* editor = Find("curve_editor", kLFO1);
    auto at = [&](float x, float y, auto... answers) {
        (Expect(answers), ...);
        RightClick(PixelX(editor, x), PixelY(editor, y));
    };
    // Two points: "Delete" is not offered.
    SetCurve(kLFO1, {{0.0f, 0.2f, 0}, {1.0f, 0.8f, 0}});
    // The menu is opened and cancelled just to get its items into the transcript.
    at(1.0f, 0.8f, std::string("menu-cancel"));
    EXPECT_EQ(Transcript().find("\"Delete\""), std::string::npos) << Transcript();

    SetCurve(kLFO1, {{0.0f, 0.2f, 0}, {0.5f, 0.6f, 0}, {1.0f, 0.8f, 0}});
    at(0.5f, 0.6f, std::string("menu \"Set loop start\""));
    EXPECT_EQ(Curve(kLFO1).loopPoint, 1);
    at(1.0f, 0.8f, std::string("menu \"Copy value\""));
    at(0.0f, 0.2f, std::string("menu \"Paste value\""));
    EXPECT_EQ(Points(kLFO1)[0].y, 0.8f);
    // The deleted point is the loop start itself, so the loop falls back to 0.
    at(0.5f, 0.6f, std::string("menu \"Delete\""));
    EXPECT_EQ(Points(kLFO1).size(), 2u);
    EXPECT_EQ(Curve(kLFO1).loopPoint, 0);
}

TEST_P(CurveMenusTest, DeleteSelectedKeepsTwoPoints) {
    UIElement* editor = Find("curve_editor", kLFO1);
    SetCurve(kLFO1, {{0.0f, 0.0f, 0}, {0.25f, 0.0f, 0}, {0.5f, 0.0f, 0}, {0.75f, 0.0f, 0}, {1.0f, 0.0f, 0}});
    // The band runs one pixel past both ends to take in the first and last points. At 0.9 it
    // starts too far from the points at 0 to grab one, and it still selects them because x alone
    // decides.
    Press(PixelX(editor, 0.0f) - 1, PixelY(editor, 0.9f));
    DragTo(PixelX(editor, 1.0f) + 1, PixelY(editor, 0.9f));
    Release();
    ASSERT_TRUE(((CurveEditorRecord*)editor->context0)->selectionActive);
    Expect("menu \"Delete selected\"");
    RightClick(PixelX(editor, 0.5f), PixelY(editor, 0.0f));
    EXPECT_EQ(Points(kLFO1).size(), 2u);
    EXPECT_FALSE(((CurveEditorRecord*)editor->context0)->selectionActive);
}

INSTANTIATE_TEST_SUITE_P(Scales, CurveMenusTest, testing::Values(100, 200), PanelScaleName);

} // namespace
