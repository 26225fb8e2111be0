// The host side of a run: external functions, the host API, handles,
// Initialise, the memory budget and values kept alive across collections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RunTestSupport.h"
#include "script/ScriptRunTesting.h"

namespace {

// Runs small scripts against C++ callbacks and compares output, status and side effects with exact
// expectations. A test joins #extcall declarations to a Start body and puts the source, a name
// table and a function table in a ScriptRunRequest. The run then calls back into the host
// functions, which pop arguments and set a return value through the context. What a callback saw
// reaches the test through file-level globals such as this one, so a test that accumulates into a
// global resets it before its run. Further tests use RunScript without these callbacks, for
// start-up order, the memory budget, collections and tasks.
std::string gSeen;
// Running sum that CloseCounter adds to. It outlives a run, so the handle test sets it to zero
// first.
int gClosed;

bool HostFormat(ScriptContext* context) {
    const char* text;
    uint64_t length;
    double f[5];
    uint64_t i[5];
    uint8_t b;
    // Outputs are filled in parameter order, not array order. S takes two of them, pointer and
    // length, and the int declared between the floats lands in i[0] before f[4] is written. Each
    // output's type has to match its letter: double for F, uint64_t for I, uint8_t for b.
    if (!ScriptHostPopByFormat(context, "SFFFFIFIIIIb", &text, &length, &f[0], &f[1], &f[2], &f[3], &i[0], &f[4],
                               &i[1], &i[2], &i[3], &i[4], &b))
        return false;
    gSeen = std::string(text, length) + " " + std::to_string((int)(f[0] + f[1] + f[2] + f[3] + f[4])) + " " +
            std::to_string(i[0] + i[1] + i[2] + i[3] + i[4]) + " " + std::to_string(b);
    ScriptHostReturnInt64(context, 42);
    return true;
}

bool HostNothing(ScriptContext* context) {
    return ScriptHostPopByFormat(context, "");
}

// Reports success after popping one of its two declared arguments, so it is left to the run to
// notice the leftover.
bool HostTakesOne(ScriptContext* context) {
    int64_t value;
    return ScriptHostPopInt64(context, &value);  // leaves the second argument
}

// Adds the int behind data. HostOpen passes a pointer to 1, which turns the sum into a count of
// closes.
void CloseCounter(ScriptContext*, void* data) {
    gClosed += *(int*)data;
}

bool HostOpen(ScriptContext* context) {
    // Static because the close callback reads it after HostOpen has returned; a local would be
    // gone by then. All handles share this one address, so the count of 2001 also shows that
    // closing goes by returned handle and not by distinct pointer.
    static int one = 1;
    return ScriptHostReturnHandle(context, &one, CloseCounter);
}

bool HostParse(ScriptContext* context) {
    int64_t value;
    if (!ScriptHostPopInt64(context, &value)) return false;
    // A negative input becomes an error value the script can inspect, not a failed call: the test
    // reads the text with :error() and the run still ends with status 0.
    if (value < 0) return ScriptHostReturnError(context, "NEGATIVE");
    ScriptHostReturnInt64(context, value * 2);
    // An err[int] result takes two steps, the value and then the success mark, where the plain int
    // in HostFormat takes one.
    ScriptHostReturnSuccess(context);
    return true;
}

bool HostText(ScriptContext* context) {
    char* text;
    if (!ScriptHostPopCStringCopy(context, &text)) return false;
    // The doubled text is built before the copy is freed. The copy belongs to this function, which
    // must hand it back through ScriptHostFreeCString.
    std::string doubled = std::string(text) + text;
    ScriptHostFreeCString(text);
    return ScriptHostReturnString(context, doubled.data(), doubled.size());
}

// Sets its return value first, then allocates enough to force collections.
bool HostReturnThenAllocate(ScriptContext* context) {
    // From here on the return value is held by the context alone, since no script variable refers
    // to it yet. The collections forced below must still treat it as live.
    if (!ScriptHostReturnString(context, "pending", 7)) return false;
    for (int i = 0; i < 2000; i++) {
        uint64_t index;
        if (!ScriptHostCreateString(context, "garbage", 7, &index)) return false;
        // Gives up the host's hold on the new string so that it becomes garbage; without this the
        // loop would pile up 2000 held strings.
        ScriptHostRelease(context, index);
    }
    return true;
}

// Runs source with the seven callbacks above. Entry i of names belongs to entry i of functions, so
// a new callback needs an entry at the same position in both, a higher count and a line in
// kDeclarations.
RunResult RunWithHost(const std::string& source, uint64_t budget = 0) {
    static const char* const names[] = {"Format", "Nothing", "TakesOne", "Open", "Parse", "Text", "Pending"};
    static const ScriptHostFunction functions[] = {HostFormat, HostNothing, HostTakesOne, HostOpen,
                                                   HostParse,  HostText,    HostReturnThenAllocate};
    ScriptRunRequest request;
    // The request holds a pointer into source, which therefore has to stay alive and unchanged
    // until ScriptRunCaptured returns.
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions;
    request.names = names;
    request.count = 7;
    request.memoryBudget = budget;
    RunResult result;
    result.status = ScriptRunCaptured(&request, &result.output);
    return result;
}

// Script-side signatures of the callbacks, put in front of a test's Start. Format mixes its int,
// float and bool parameters on purpose of order: its sequence has to agree with the format string
// in HostFormat.
const char kDeclarations[] =
    "int Format(str s, float a, float b, float c, float d, int e, float f, int g, int h, int i, int j, bool k) #extcall;\n"
    "void Nothing() #extcall;\n"
    "void TakesOne(int a, int b) #extcall;\n"
    "handletype File;\n"
    "File Open() #extcall;\n"
    "err[int] Parse(int x) #extcall;\n"
    "str Text(str s) #extcall;\n"
    "str Pending() #extcall;\n";

}  // namespace

TEST(ScriptHost, PopsByFormatInArgumentOrder) {
    RunResult r = RunWithHost(std::string(kDeclarations) +
                              "void Start() { int r = Format(\"s\", 1.0, 2.0, 3.0, 4.0, 5, 6.0, 7, 8, 9, 10, true);"
                              " Log(\"%r%\"); Nothing(); }");
    EXPECT_EQ(r.status, 0) << r.output;
    // The floats add up to 1 + 2 + 3 + 4 + 6 = 16 and the integers to 5 + 7 + 8 + 9 + 10 = 39;
    // true arrives as 1.
    EXPECT_EQ(gSeen, "s 16 39 1");
    EXPECT_EQ(r.output, LogLine("42"));
}

TEST(ScriptHost, ParametersLeftOnTheStackAreMalformed) {
    RunResult r = RunWithHost(std::string(kDeclarations) + "void Start() { TakesOne(1, 2); }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, Header(0, "??") + "The script was malformed.\nBack trace:\n");
}

TEST(ScriptHost, ErrorValuesAndStringsCrossTheBoundary) {
    RunResult r = RunWithHost(std::string(kDeclarations) +
                              "void Start() { Log(\"%Parse(4):assert()%\"); Log(Parse(-1):error()); Log(Text(\"ab\")); }");
    // Status 0 even though Parse(-1) produced an error: the script reads the error value instead
    // of asserting on it.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("8") + LogLine("NEGATIVE") + LogLine("abab"));
}

TEST(ScriptHost, HandlesCloseOnceWhenCollectedOrAtTheEnd) {
    gClosed = 0;
    RunResult r = RunWithHost(std::string(kDeclarations) +
                              "void Start() { File kept = Open(); for int i = 0; i < 2000; i += 1 { File f = Open();"
                              " str s = \"%i%\"; } }");
    EXPECT_EQ(r.status, 0) << r.output;
    // One handle stays in kept and 2000 are dropped by the loop, whose strings add garbage. The
    // exact total rules out both a handle closed twice and one never closed, and it is read after
    // the run so that closes at its end count too.
    EXPECT_EQ(gClosed, 2001);
}

TEST(ScriptHost, MissingExternalFunctionFailsToCompile) {
    // Start never calls Missing, so the declaration alone is enough to stop the script.
    RunResult r = RunScript("void Missing() #extcall;\nvoid Start() { }");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("No such external function 'Missing'.\n"), std::string::npos) << r.output;
}

TEST(ScriptRunOrder, InitialiseRunsBeforeStart) {
    // Printing 5 shows that a global set in Initialise keeps its value when Start begins.
    RunResult r = RunScript("int g;\nvoid Initialise() { g = 5; Log(\"init\"); }\nvoid Start() { Log(\"%g%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("init") + LogLine("5"));
}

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
    // The budget is 64 << 20 = 67,108,864 bytes, so 999,999,999 elements cannot fit even at one
    // byte each. Exact equality on the output also proves that the Log after the resize did not
    // run.
    RunResult r = RunScript("void Start() { int[] a = new int[]; a:resize(999999999); Log(\"unreachable\"); }",
                            64 << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Internal error: not enough memory to run the script.\n");
    // Reaches the limit through many small strings instead of one huge request. The loop has no
    // exit, so running out of the 8 MiB is what ends it.
    RunResult strings = RunScript(
        "void Start() { str[] all = new str[]; while true { all:add(\"%all:len()% and some more text\"); } }",
        8 << 20);
    EXPECT_EQ(strings.status, 1);
    EXPECT_EQ(strings.output, "Internal error: not enough memory to run the script.\n");
}

TEST(ScriptMemory, ErrorCodesSurviveCollections) {
    // reterr hands the error from Fail straight on, so Pass does not reach its return 0. The
    // 20,000 junk strings then put pressure on the heap while the list is the holder of the 200
    // errors; the first and the last are checked.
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
    // The nodes form one chain a million links long, reachable through head alone. A collector
    // that recursed once per link would nest that deep.
    RunResult r = RunScript(
        "struct Node { int value; Node next; };\n"
        "void Start() { Node head; for int i = 0; i < 1000000; i += 1 { Node n = new Node; n.value = i; n.next = head;"
        " head = n; }\n"
        " int count = 0; Node at = head; while at != null { count += 1; at = at.next; } Log(\"%count%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("1000000"));
}

TEST(ScriptTasks, NewestFirstAndFirstEndedWakes) {
    // Task numbers count up from 1, and await returns the number of the task that ended. B,
    // started last, runs first and gives 2; A runs when awaited and gives 1; awaiting it again
    // gives 1 without a second "A". Then c is 3 and d is 4: Waits runs, awaits c, and wakes with
    // 3.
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

TEST(ScriptHost, PendingReturnValueSurvivesCollections) {
    RunResult r = RunWithHost(std::string(kDeclarations) + "void Start() { Log(Pending()); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("pending"));
}

TEST(ScriptMemory, EveryCountedByteIsReleased) {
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
    // A run cut short by its 1 MiB budget must give back its bytes just like one that finishes.
    RunScript("void Start() { int[] a = new int[]; a:resize(999999999); }", 1 << 20);
    EXPECT_EQ(ScriptRunCountedBytesLeft(), 0u);
}

namespace {

// Input and output of the formula test, carried across the boundary by FormulaGet and FormulaSet.
double gFormulaInput;
double gFormulaOutput;

bool FormulaGet(ScriptContext* context) {
    ScriptHostReturnDouble(context, gFormulaInput);
    return true;
}

bool FormulaSet(ScriptContext* context) {
    double y;
    if (!ScriptHostPopByFormat(context, "F", &y)) return false;
    gFormulaOutput = y;
    return true;
}

bool FormulaAsin(ScriptContext* context) {
    double x;
    if (!ScriptHostPopByFormat(context, "F", &x)) return false;
    ScriptHostReturnDouble(context, asin(x));
    return true;
}

}  // namespace

TEST(ScriptHost, FormulaOptionMakesIntegerLiteralsFloats) {
    static const char* const names[] = {"_GetInput", "_SetOutput", "asin"};
    static const ScriptHostFunction functions[] = {FormulaGet, FormulaSet, FormulaAsin};
    std::string source =
        "void _SetOutput(float y) #extcall; float _GetInput() #extcall; float asin(float x) #extcall;"
        "float _Evaluate(float x, float pi) { return \n\nx*2 + pi\n\n; }"
        "void Start() { _SetOutput(_Evaluate(_GetInput(), 2*asin(1))); }";
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions;
    request.names = names;
    request.count = 3;
    // Turns on the option under test, which makes the 2 in x*2 and both literals in 2*asin(1)
    // floats. That last product is 2 * (pi / 2) = pi, so the result is 0.25 * 2 + pi.
    request.options = 1;
    gFormulaInput = 0.25;
    gFormulaOutput = 0;
    std::string output;
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 0) << output;
    EXPECT_DOUBLE_EQ(gFormulaOutput, 0.5 + 3.141592653589793);
}

namespace {

int gNestedStatus;

bool HostRunsAgain(ScriptContext*) {
    // The outer run is still active here. Its callback returns true whatever the inner status is,
    // so the outer script goes on to log "after".
    gNestedStatus = ScriptRun("void Start() { }", nullptr, nullptr, 0, 0);
    return true;
}

}  // namespace

TEST(ScriptHost, NestedRunIsRefused) {
    static const char* const names[] = {"Again"};
    static const ScriptHostFunction functions[] = {HostRunsAgain};
    std::string source = "void Again() #extcall;\nvoid Start() { Again(); Log(\"after\"); }";
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions;
    request.names = names;
    request.count = 1;
    std::string output;
    // Neither success nor the expected 1, so the later check cannot pass unless the callback
    // really ran.
    gNestedStatus = -1;
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 0) << output;
    EXPECT_EQ(gNestedStatus, 1);
    EXPECT_EQ(output, LogLine("after"));
}

namespace {

std::string gStructSeen;

bool HostStruct(ScriptContext* context) {
    uint32_t a = 0, c = 0;
    // Starts at 9, and handle starts non-null, so that an output the call failed to write shows up
    // in the recorded text.
    uint8_t isNull = 9;
    void* handle = &gStructSeen;
    // The parentheses open the struct: i reads field a, - skips the string b, u reads c as
    // unsigned, and n tells whether the struct was null. Field d is left unread, which is allowed
    // inside a struct, unlike an argument left on the stack.
    if (!ScriptHostPopByFormat(context, "(i-un)h", &a, &c, &isNull, &handle)) return false;
    gStructSeen += std::to_string(a) + "," + std::to_string(c) + "," + std::to_string(isNull) + "," +
                   (handle ? "h" : "0") + ";";
    return true;
}

}  // namespace

TEST(ScriptHost, StructFormatReadsFieldsInOrder) {
    static const char* const names[] = {"Take"};
    static const ScriptHostFunction functions[] = {HostStruct};
    std::string source =
        "struct S { int a; str b; int c; int d; };\nhandletype H;\nvoid Take(S s, H h) #extcall;\n"
        "void Start() { S s = [a = 7, b = \"x\", c = -1, d = 3]; H none; Take(s, none); S empty; Take(empty, none); }";
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions;
    request.names = names;
    request.count = 1;
    std::string output;
    gStructSeen.clear();
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 0) << output;
    // In the first call c = -1 reads as 4294967295 in 32 unsigned bits. In the second the struct
    // is null, so its fields are 0 and the flag is 1. The unset handle arrives as null both times.
    EXPECT_EQ(gStructSeen, "7,4294967295,0,0;0,0,1,0;");
}
