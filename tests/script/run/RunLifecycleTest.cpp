// A run's life: Initialise before Start, the memory budget, values kept alive
// across collections, every counted byte given back, and tasks.
#include <gtest/gtest.h>

#include "RunTestSupport.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptRunTesting.h"

// Follows a script from start-up to the release of its last counted byte. Each test hands a whole
// program to RunScript, some with a byte budget, and checks the status and the captured text; the
// release tests then ask ScriptRunCountedBytesLeft, which has to be read before another run
// starts. The last test goes further and searches for the smallest budget that works, then sweeps
// the budgets around it, using an unrestricted run as its reference.
TEST(ScriptRunOrder, InitialiseRunsBeforeStart) {
    RunResult r = RunScript("int g;\nvoid Initialise() { g = 5; Log(\"init\"); }\nvoid Start() { Log(\"%g%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("init") + LogLine("5"));
}

// Both scripts are turned down with status 1, one for lacking the function and one for its
// parameter, and each case has its own message.
TEST(ScriptRunOrder, StartMustExistAndTakeNothing) {
    RunResult missing = RunScript("void Begin() { }");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("The script does not have a start function 'Start'.\n"), std::string::npos);
    RunResult wrong = RunScript("void Start(int a) { }");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.output.find("The start function 'Start' should take no arguments and return 'void'.\n"),
              std::string::npos);
}

TEST(ScriptMemory, BudgetEndsTheRunWithTheOutOfMemoryText) {
    // One request far above the 64 MiB budget; the second script gets to its limit by small steps.
    RunResult r =
        RunScript("void Start() { int[] a = new int[]; a:resize(999999999); Log(\"unreachable\"); }", 64 << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Internal error: not enough memory to run the script.\n");
    RunResult strings = RunScript(
        "void Start() { str[] all = new str[]; while true { all:add(\"%all:len()% and some more text\"); } }", 8 << 20);
    EXPECT_EQ(strings.status, 1);
    EXPECT_EQ(strings.output, "Internal error: not enough memory to run the script.\n");
}

TEST(ScriptMemory, ErrorCodesSurviveCollections) {
    // The errors are made two calls down and stored in a list, so their texts must stay alive
    // through the list while the second loop makes garbage.
    RunResult r = RunScript(
        "err[int] Fail(int i) { return new err[int] \"CODE %i%\"; }\n"
        "err[int] Pass(int i) { reterr Fail(i); return 0; }\n"
        "void Start() { err[int][] kept = new err[int][]; for int i = 0; i < 200; i += 1 { kept:add(Pass(i)); }\n"
        " for int i = 0; i < 20000; i += 1 { str junk = \"%i%\"; }\n"
        " Log(kept[0]:error() + \" \" + kept[199]:error()); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("CODE 0 CODE 199"));
}

TEST(ScriptMemory, MillionNodeListInAScript) {
    // The first node's next is the still unset head, which is null, and this is what ends the
    // counting loop.
    RunResult r = RunScript(
        "struct Node { int value; Node next; };\n"
        "void Start() { Node head; for int i = 0; i < 1000000; i += 1 { Node n = new Node; n.value = i; n.next = head;"
        " head = n; }\n"
        " int count = 0; Node at = head; while at != null { count += 1; at = at.next; } Log(\"%count%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("1000000"));
}

TEST(ScriptTasks, NewestFirstAndFirstEndedWakes) {
    // An await on a task that has already ended returns at once with its number, which is why
    // "ended 1" follows without another "A".
    RunResult r = RunScript(
        "void A() { Log(\"A\"); }\nvoid B() { Log(\"B\"); }\n"
        "void Waits(int other) { int w = await [other]; Log(\"woke %w%\"); }\n"
        "void Start() { int a = A:async(); int b = B:async(); int w = await [a, b]; Log(\"first %w%\");"
        " w = await [a]; Log(\"then %w%\"); w = await [a]; Log(\"ended %w%\");\n"
        " int c = A:async(); int d = Waits:curry(c):async(); w = await [d]; }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("B") + LogLine("first 2") + LogLine("A") + LogLine("then 1") + LogLine("ended 1") +
                            LogLine("A") + LogLine("woke 3"));
}

TEST(ScriptMemory, EveryCountedByteIsReleased) {
    // The first program frees by several routes: deleted map entries, emptied lists, a struct, a
    // joined string and a finished task. The second leaves a resized list alive at the end.
    const char* programs[] = {
        "void A() { Log(\"a\"); }\nvoid Start() { int[str] m = new int[str]; str k = \"k\"; m[k] = 1; m:delete(k);"
        " int[int] n = [1 = 2, 3 = 4]; n:delete_all(); int[] l = [1, 2]; l:resize(100); l:delete_all();"
        " P p = new P; p.s = \"x\" + \"y\"; int t = A:async(); int w = await [t]; }\nstruct P { str s; };",
        "void Start() { int[] a = new int[]; a:resize(10); }",
    };
    for (const char* source : programs) {
        RunResult r = RunScript(source);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(ScriptRunCountedBytesLeft(), 0u) << source;
    }
    RunScript("void Start() { int[] a = new int[]; a:resize(999999999); }", 1 << 20);
    EXPECT_EQ(ScriptRunCountedBytesLeft(), 0u);
}

// Interning takes room for its table and gives back the copies it joins;
// where the budget leaves no room for the table the strings stay as they are.
// Around the smallest budget the run needs, every run prints what a roomy run
// prints or stops with the out-of-memory report, and gives back every byte.
TEST(ScriptMemory, InternedTextsStayInsideTheBudget) {
    // b[i] holds i rounded down to even: i = 4 gives "item 4" and a match, i = 5 gives "item 4"
    // against "item 5". That is 150 matches a round, 450 over three rounds. The texts are built
    // separately, so equal ones begin as separate copies.
    const std::string source =
        "void Start() { str[] a = new str[]; str[] b = new str[];\n"
        "for int i = 0; i < 300; i += 1 { a:add(\"item %i%\"); b:add(\"item %(i / 2 * 2)%\"); }\n"
        "int same = 0;\n"
        "for int r = 0; r < 3; r += 1 { for int i = 0; i < 300; i += 1 { if a[i] == b[i] { same += 1; } } }\n"
        "Log(\"%same%\"); }";
    RunResult roomy = RunScript(source);
    // Stops here on failure, because the sweep compares against this output.
    ASSERT_EQ(roomy.status, 0) << roomy.output;
    ASSERT_EQ(roomy.output, LogLine("450"));
    uint64_t low = 1024, high = 64 << 20; // fails at low, succeeds at high
    // Each pass halves the gap and keeps a failing budget in low and a working one in high. From
    // 64 MiB down to 64 bytes takes about 20 runs.
    while (high - low > 64) {
        uint64_t middle = (low + high) / 2;
        (RunScript(source, middle).status == 0 ? high : low) = middle;
    }
    // Steps through 320 budgets, 40,000 bytes to either side of the point found. The subtraction
    // is unsigned, so high has to be above 40,000.
    for (uint64_t budget = high - 40000; budget < high + 40000; budget += 250) {
        RunResult r = RunScript(source, budget);
        // Either outcome is accepted at a given budget; what is ruled out is a run that succeeds
        // with different output or fails for another reason.
        if (r.status == 0)
            EXPECT_EQ(r.output, roomy.output) << budget;
        else
            EXPECT_NE(r.output.find(kScriptOutOfMemoryText), std::string::npos) << budget << "\n" << r.output;
        ASSERT_EQ(ScriptRunCountedBytesLeft(), 0u) << budget;
    }
}
