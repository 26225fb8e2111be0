// Curves edited in the editor reach the sound: a generator curve and an LFO
// curve (routed to the generator's volume) are changed through the curve
// menus and a point drag, a note is rendered, and the audio is compared
// with a fresh instrument given the same curve data directly, and with one
// that keeps the default curves.
#include "platform/au/AUHost.h"
#include "tests/editor/PanelTestSupport.h"

namespace {

constexpr int32_t kGeneratorCurve = 0;
constexpr int32_t kLFO1 = 18;
constexpr uint32_t kFrames = 4096;

class CurveRenderTest : public PanelTest {
protected:
    void Route() {
        ParameterSetFromUI(nullptr, Plugin(), kParameterLFO1Assignment1Destination, 15.0f + 1.0f); // Generator 1 Volume
        ParameterSetFromUI(nullptr, Plugin(), kParameterLFO1Assignment1Amount, 1.0f);
    }
    std::vector<float> RenderNote() {
        session.au->midiEvent(session.unit, 0x90, 57, 110, 0);
        std::vector<float> out;
        for (uint32_t done = 0; done < kFrames; done += 512) {
            AUBufferList list = {};
            list.bufferCount = 2;
            EXPECT_EQ(session.au->render(session.unit, nullptr, nullptr, 512, &list), 0);
            out.insert(out.end(), list.buffers[0].data, list.buffers[0].data + 512);
        }
        return out;
    }
    // A fresh instrument and editor in the same HOME.
    void Restart() {
        for (const std::string& failure : session.failures) ADD_FAILURE() << "headless platform: " << failure;
        EditorSessionEnd(&session);
        HeadlessReset();
        session = EditorSession();
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, EDITOR_TEST_PACK, &message)) << message;
        ASSERT_TRUE(EditorSessionOpen(&session, GetParam()));
        plugin = session.plugin;
        ui = plugin->ui;
    }
};

TEST_P(CurveRenderTest, EditedCurvesSoundLikeTheSameCurvesSetDirectly) {
    Route();
    std::vector<float> untouched = RenderNote();

    Restart();
    Route();
    Expect("menu \"Pulse (25%)\"");
    ClickAt(Find("button_copy", 50.0f + kGeneratorCurve));
    Expect("menu \"Ramp down\"");
    ClickAt(Find("button_copy", (float)kLFO1));
    UIElement* lfo = Find("curve_editor", (float)kLFO1);
    Press(PixelX(lfo, 1.0f), PixelY(lfo, 0.0f));
    DragTo(PixelX(lfo, 1.0f), PixelY(lfo, 0.5f));
    Release();
    std::vector<ShapePoint> generator = Points(kGeneratorCurve), modulation = Points(kLFO1);
    ASSERT_EQ(modulation.size(), 2u);
    EXPECT_NEAR(modulation[1].y, 0.5f, 1.0f / PlotH(lfo));
    std::vector<float> edited = RenderNote();

    Restart();
    Route();
    pthread_mutex_lock(&Synth()->engineMutex);
    SetCurve(kGeneratorCurve, generator);
    SetCurve(kLFO1, modulation);
    pthread_mutex_unlock(&Synth()->engineMutex);
    std::vector<float> direct = RenderNote();

    ASSERT_EQ(edited.size(), direct.size());
    EXPECT_EQ(edited, direct);
    double difference = 0.0;
    for (size_t i = 0; i < edited.size(); i++) difference += std::fabs(edited[i] - untouched[i]);
    EXPECT_GT(difference, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, CurveRenderTest, testing::Values(100), PanelScaleName);

} // namespace
