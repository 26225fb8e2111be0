/*
 * Checks that a one-line script succeeds and logs exactly its text.
 */
#include <gtest/gtest.h>

#include "RunTestSupport.h"

TEST(ScriptRun, LogsHello) {
    RunResult r = RunScript("void Start() { Log(\"hello\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("hello"));
}
