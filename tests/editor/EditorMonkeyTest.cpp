// A seeded monkey: thousands of random adapter events (presses of every
// button kind, drags, wheel turns, keys, ticks, popups) with random menu
// picks and typed texts answering whatever asks. Nothing may crash or trip
// the sanitizers, every parameter stays finite and in its range, and the
// editor still closes and opens.
#include <cmath>
#include <random>

#include "editor/Popups.h"
#include "engine/ValueTypeTable.h"
#include "tests/editor/EditorFixture.h"

namespace {

// Each seed drives one run of kEvents steps: a step queues a scripted answer if none is pending,
// picks a point in or just outside the window and sends one of fourteen weighted kinds of event.
// Nothing pairs a press with a release or an answer with its question, so the editor meets them in
// orders a user would hardly produce. After the loop the button is let go and pending work pumped
// before the parameters are checked; only then is the editor reopened, at the same scale and at
// the other one.
constexpr int32_t kEvents = 2500;

const char* const kAnswers[] = {
    "menu Reset",
    "menu Copy",
    "menu Paste",
    "menu \"Enter in Hz...\"",
    "menu \"Enter in percent...\"",
    "menu \"Mono Legato\"",
    "menu \"16 voices\"",
    "menu \"1 octave up\"",
    "menu 1/4s",
    "menu \"Set to 1/8\"",
    "menu Panic",
    "menu \"Randomize unit\"",
    "menu-cancel",
    "prompt 2k",
    "prompt \"50 + 25\"",
    "prompt -3",
    "prompt 1e30",
    "prompt nan",
    "prompt \"\"",
    "prompt \"((\"",
    "prompt \"x;y\"",
    "prompt \"21500Hz\"",
    "prompt-cancel",
    "question yes",
    "question no",
    "error",
};

// The draw that indexes this table is written as pick(5), so a new entry needs that number raised
// too.
const int32_t kPopups[] = {0, -6, -2, 1, -7};

struct MonkeyTest : EditorTest, ::testing::WithParamInterface<uint32_t> {
    // Discrete parameters are held to their type's own minimum and maximum, the others to 0..1.
    // The finite check is an ASSERT and ends the helper at the first bad value; the range checks
    // carry on.
    void CheckParameters() {
        for (int32_t p = 0; p < kParameterCount; p++) {
            float v = plugin->synth.values[p];
            ASSERT_TRUE(std::isfinite(v)) << ParameterTable[p].longName;
            const ValueType* type = ValueTypeGet(ParameterTable[p].valueType);
            if (type->discrete) {
                EXPECT_GE(v, (float)type->minimum) << ParameterTable[p].longName;
                EXPECT_LE(v, (float)type->maximum) << ParameterTable[p].longName;
            } else {
                EXPECT_GE(v, 0.0f) << ParameterTable[p].longName;
                EXPECT_LE(v, 1.0f) << ParameterTable[p].longName;
            }
        }
    }
};

} // namespace

TEST_P(MonkeyTest, RandomEventsLeaveTheEditorWhole) {
    std::mt19937 random(GetParam());
    // Gives 0 to n - 1; n must be above zero. The unsigned modulo keeps the result from going
    // negative.
    auto pick = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    // Code that draws from the C library's rand() then repeats with the seed as well.
    srand(GetParam());
    int32_t width = 1381 * session.scale / 100, height = 702 * session.scale / 100;
    for (int32_t i = 0; i < kEvents; i++) {
        if (HeadlessScriptPending() == 0) HeadlessExpect(kAnswers[pick(sizeof kAnswers / sizeof kAnswers[0])], nullptr);
        // At scale 100 x runs from -20 to 1400 for a width of 1381, so some events miss the window
        // on either side.
        int32_t x = pick(width + 40) - 20, y = pick(height + 40) - 20;
        switch (pick(14)) {
            case 0:
            case 1:
            case 2: EditorSessionButton(&session, x, y, kUIButtonLeft, true, pick(4) == 0); break;
            case 3: EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonLeft, false); break;
            case 4: EditorSessionButton(&session, x, y, kUIButtonRight, pick(2) == 0); break;
            case 5: EditorSessionButton(&session, x, y, pick(2) ? kUIButtonOther : kUIButtonDouble, true); break;
            case 6:
            case 7:
                EditorSessionMoveRelative(&session, pick(61) - 30, pick(61) - 30, pick(3) == 0, pick(3) == 0);
                break;
            case 8: EditorSessionMove(&session, x, y); break;
            case 9: EditorSessionWheel(&session, pick(7) - 3); break;
            case 10: UIFocusStep(plugin, kUIMessageFocusNext + (uint32_t)pick(9)); break;
            case 11: EditorSessionTick(&session); break;
            case 12: HeadlessPump(); break;
            case 13:
                // One in eight of these opens a popup, about 22 times in 2500 events; the rest
                // paint a frame.
                if (pick(8) == 0)
                    PopupOpen(ui, kPopups[pick(5)]);
                else
                    EditorSessionDraw(&session);
                break;
        }
    }
    // A drag left over from the loop must end before the values are read.
    EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonLeft, false);
    HeadlessPump();
    CheckParameters();
    // The chaos answered many interactions with the wrong kind on purpose.
    session.failures.clear();
    HeadlessReset();
    Reopen(session.scale);
    EXPECT_NE(Find("dial", "Filter Cutoff"), nullptr);
    Reopen(session.scale == 100 ? 200 : 100);
    EditorSessionDraw(&session);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyTest, ::testing::Values(1u, 2u, 3u));
