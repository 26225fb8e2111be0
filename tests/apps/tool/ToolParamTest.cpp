// tessary-tool param as a user runs it: the table listing, display texts,
// typed-entry values (formulas and units), and the refusals with their exit
// status (0 done, 1 no typed entry, 2 usage).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace {

// Runs the built tool as a child process for each case and compares its exit status, standard
// output and standard error with fixed texts. Tool is the single way in, and the ProgramResult it
// returns is what the tests check. The cases sit in tables of argument lists, so a new one is
// usually just a new row. The expected numbers pin the parameter table and its value conversions,
// so a changed default, range or curve shows up here.
const std::string kTool = TESSARY_BINARY_DIR "/bin/tessary-tool";

ProgramResult Tool(const std::vector<std::string>& arguments) { return ProgramRun(kTool, arguments); }

TEST(ToolParam, ListPrintsEveryParameterWithItsTypeAndDefault) {
    ProgramResult list = Tool({"param", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> lines;
    // A line counts only when a newline ends it; text after the last newline is dropped, so a
    // missing final newline would give 275 lines.
    for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(list.out.substr(at, end - at));
    // Fatal on a mismatch, because the checks below index up to lines[275].
    ASSERT_EQ(lines.size(), 276u);
    EXPECT_EQ(lines[0], "0\tMaster Volume\tMstVol\t2 Volume\t0.65");
    EXPECT_EQ(lines[1], "1\tFilter Cutoff\tFltCut\t12 Frequency\t1");
    // The default is 1/24, printed with the digits of a float.
    EXPECT_EQ(lines[43], "43\tPitch Bend Up Range\tPBUp\t9 Bend range\t0.041666668");
    EXPECT_EQ(lines[275], "275\tDelay Line Feedback (3)\tDLFeed-3\t0 Percent\t0");
}

TEST(ToolParam, TextAndParseGoThroughTheValueTypes) {
    // Two rows worked out: for Amp Gain, -6 dB is a gain of 0.5012 and the stored value is its
    // square root, 0.7079. A coarse pitch of 40 is held at 36 semitones and stored as 72.5 / 73 =
    // 0.9931507, the middle of the last of 73 steps.
    const struct {
        std::vector<std::string> arguments;
        const char* out;
    } cases[] = {
        {{"param", "text", "Filter Cutoff", "1"}, "21500Hz\n"},
        {{"param", "text", "Master Volume", "0.65"}, "65% (-11.2dB)\n"},
        {{"param", "text", "Filter Mode", "nan"}, "Low Pass\n"},
        {{"param", "text", "Effect Slot 2", "33"}, "Trancegate (2)\n"},
        // the LFO rate follows its tempo-sync switch, on in the init patch
        {{"param", "text", "LFO 1 Rate", "0.5"}, "1/4D\n"},
        {{"param", "text", "--set", "LFO 1 Rate Tempo Sync=0", "LFO 1 Rate", "0.5"}, "6.25Hz\n"},
        {{"param", "parse", "Filter Cutoff", "2k"}, "0.6222471\t2000Hz\n"},
        {{"param", "parse", "Filter Cutoff", "21500Hz"}, "1\t21500Hz\n"},
        {{"param", "parse", "Master Coarse Pitch", "40"}, "0.9931507\t36 semitones\n"},
        {{"param", "parse", "Filter Resonance", "50 + 25"}, "0.75\t75%\n"},
        {{"param", "parse", "Amp Gain", "-6"}, "0.70794576\t70% (-6.0dB)\n"},
        {{"param", "parse", "--", "Filter Resonance", "25"}, "0.25\t25%\n"},
    };
    for (const auto& c : cases) {
        ProgramResult run = Tool(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.arguments[2];
    }
    // A refused formula stores what a failed one does, and says why.
    ProgramResult refused = Tool({"param", "parse", "Filter Resonance", "50; }"});
    // The status stays 0 and a value line is still printed, so standard error carries the only
    // sign of the refusal.
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "0\t0%\n");
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
}

TEST(ToolParam, RefusalsExitWithTheirStatus) {
    // The LFO 2 row switches tempo sync on first, and the refusal then names the type that the
    // switch selects.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"param", "parse", "Master Volume", "1"}, 1, "\"Master Volume\" (Volume) has no typed entry"},
        {{"param", "parse", "--set", "LFO 2 Rate Tempo Sync=1", "LFO 2 Rate", "1"},
         1,
         "(Sync rate) has no typed entry"},
        {{"param", "text", "No Such", "1"}, 2, "no parameter is named \"No Such\""},
        {{"param", "text", "Filter Cutoff", "1x"}, 2, "the value \"1x\" is no number"},
        {{"param", "text", "Filter Cutoff"}, 2, "needs a parameter's long name and a value"},
        {{"param", "text", "--set", "Bogus=1", "Filter Cutoff", "1"}, 2, "--set needs"},
        {{"param", "text", "--set", "Filter Mode=x", "Filter Cutoff", "1"}, 2, "--set needs"},
        {{"param", "parse", "Filter Cutoff", "1", "2"}, 2, "unexpected argument \"2\""},
        {{"param", "list", "x"}, 2, "takes no arguments"},
    };
    for (const auto& c : cases) {
        ProgramResult run = Tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.message;
        // A refused call prints nothing here, so a caller reading standard output gets no value
        // from it.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
