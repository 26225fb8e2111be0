// The host API as a program uses it: C++ host functions registered by the
// test pop mixed parameters, read structs, return every kind of value, pin
// and release values and hand out handles whose close callbacks count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "script/ScriptFormula.h"
#include "script/ScriptHost.h"
#include "script/ScriptRun.h"

namespace {

// Each test joins a few script statements to kDeclarations, and RunBody runs the result with the
// kHosts table as its external functions. Those functions exercise the API from inside the run and
// leave traces in globals for the test to compare: gSeen gathers notes, gClosed sums closed
// handles, and gKept carries a pinned value from one host call to a later one. RunBody resets
// gSeen and gClosed before a run but leaves gKept alone. Tests that need other functions, such as
// those for nested runs and the formula option, build their own request and set the globals they
// check.
std::string gSeen;
int gClosed;
uint64_t gKept;

// The closing semicolon separates entries, so one string comparison checks both the text and the
// order of several host calls.
void Note(const std::string& text) { gSeen += text + ";"; }

// int a, str s, float f, bool b, int c, H h, S st, int d, float g, int e
bool HostMixed(ScriptContext* context) {
    // None of these has a starting value. The zeros expected for a null struct in p and q, and the
    // null expected for an empty handle, must therefore be written by the pop itself.
    uint64_t a, d;
    uint32_t c, e, p, q;
    const char* s;
    uint64_t sLength;
    double f, g;
    uint8_t b, stNull;
    void* h;
    // The pointers follow the format item by item; S takes two, bytes and length. Inside the
    // parentheses each item stands for one field of S: i reads p, n fills stNull in the place of
    // field n, the dash skips r without a pointer, and u reads q. A struct with n = 1 is noted as
    // 7/0/9, so stNull is the null flag and not the field's value.
    if (!ScriptHostPopByFormat(context, "ISFbuh(in-u)UFi", &a, &s, &sLength, &f, &b, &c, &h, &p, &stNull, &q, &d, &g,
                               &e))
        return false;
    // The casts bring back the sign that the unsigned variables lose: -3 and -2 print as such. c
    // was popped with u and is printed unsigned, so the script's -1 appears as 4294967295. An
    // empty string leaves two spaces in a row.
    Note(std::to_string((int64_t)a) + " " + std::string(s, sLength) + " " + std::to_string(f) + " " +
         std::to_string(b) + " " + std::to_string(c) + " " + (h ? *(const char*)h : '0') + " " + std::to_string(p) +
         "/" + std::to_string(stNull) + "/" + std::to_string(q) + " " + std::to_string(d) + " " + std::to_string(g) +
         " " + std::to_string((int32_t)e));
    return true;
}

// Adds the int behind the handle's data instead of a fixed 1, so the data must point to an int;
// with gOne each close counts once.
void CountClose(ScriptContext*, void* data) { gClosed += *(int*)data; }

int gOne = 1;
char gLetter = 'H';

bool HostOpen(ScriptContext* context) {
    // This callback ignores its data because gLetter is a single char, and CountClose would read a
    // whole int from it.
    return ScriptHostReturnHandle(context, &gLetter, [](ScriptContext*, void*) { gClosed++; });
}

// Null data must give the script a null handle that is never closed: CountClose would dereference
// the null pointer.
bool HostOpenNull(ScriptContext* context) { return ScriptHostReturnHandle(context, nullptr, CountClose); }

// Lets a script assert how many handles have closed while the run is still going, which the test
// itself can only see afterwards.
bool HostClosed(ScriptContext* context) {
    ScriptHostReturnInt64(context, gClosed);
    return true;
}

// Return kinds.
bool HostReturnNothing(ScriptContext*) { return true; }
bool HostReturnInt(ScriptContext* context) {
    ScriptHostReturnInt64(context, -5);
    return true;
}
bool HostReturnBool(ScriptContext* context) {
    ScriptHostReturnInt64(context, 1);
    return true;
}
bool HostReturnFloat(ScriptContext* context) {
    ScriptHostReturnDouble(context, 2.5);
    return true;
}
// The length is given explicitly because the NUL in the middle would end a C string after one
// byte; the script must see three.
bool HostReturnString(ScriptContext* context) { return ScriptHostReturnString(context, "a\0b", 3); }
bool HostReturnEmpty(ScriptContext* context) { return ScriptHostReturnString(context, "", 0); }
// struct S { int p; int n; str r; int q; }
bool HostReturnStruct(ScriptContext* context) {
    // Field r needs a heap string, which is created first and named in values by its index.
    // Creation leaves it pinned, so it can't be collected before the struct refers to it.
    uint64_t text;
    if (!ScriptHostCreateString(context, "field", 5, &text)) return false;
    uint64_t values[4] = {11, (uint64_t)-2, text, 33};
    // A 1 marks the field at the same position as managed. Only r is; the integers beside it must
    // not be taken for heap indices.
    uint8_t flags[4] = {0, 0, 1, 0};
    bool ok = ScriptHostReturnStruct(context, values, flags, 4);
    ScriptHostRelease(context, text); // the struct's field keeps it now
    return ok;
}
bool HostReturnOkInt(ScriptContext* context) {
    ScriptHostReturnInt64(context, 8);
    ScriptHostReturnSuccess(context);
    return true;
}
bool HostReturnOkString(ScriptContext* context) {
    // A failed string return leaves at once, before the result is marked as a success.
    if (!ScriptHostReturnString(context, "fine", 4)) return false;
    ScriptHostReturnSuccess(context);
    return true;
}
bool HostReturnOkVoid(ScriptContext* context) {
    ScriptHostReturnSuccess(context);
    return true;
}
bool HostReturnFailure(ScriptContext* context) { return ScriptHostReturnError(context, "NOT_FOUND"); }

// Strings and paths.
bool HostLength(ScriptContext* context) {
    // Uses the length that comes with the pointer, not strlen, so a string with a NUL inside
    // counts in full.
    const char* text;
    uint64_t length;
    if (!ScriptHostPopString(context, &text, &length)) return false;
    ScriptHostReturnInt64(context, (int64_t)length);
    return true;
}
bool HostCopy(ScriptContext* context) {
    char* text;
    if (!ScriptHostPopCStringCopy(context, &text)) return false;
    Note(std::string("copy:") + text);
    // The copy belongs to the host function, which has to free it with the API's own call once the
    // text is noted.
    ScriptHostFreeCString(text);
    return true;
}
bool HostPath(ScriptContext* context) {
    char* path;
    if (!ScriptHostPopPathCopy(context, &path)) return false;
    Note(std::string("path:") + path + ":" + std::to_string(strlen(path)));
    ScriptHostFreeCString(path);
    return true;
}
bool HostZone(ScriptContext* context) {
    const char* bytes;
    uint64_t length;
    double gain;
    char* path;
    // Takes the path as plain bytes and length along with the gain, then turns it into a C string
    // in a second step. ScriptHostPathCopy is where a path with a NUL fails, before anything is
    // noted.
    if (!ScriptHostPopByFormat(context, "SF", &bytes, &length, &gain)) return false;
    if (!ScriptHostPathCopy(context, bytes, length, &path)) return false;
    Note(std::string("zone:") + path);
    ScriptHostFreeCString(path);
    return true;
}

// Pins.
bool HostKeep(ScriptContext* context) { return ScriptHostPopRetained(context, &gKept); }
// Needs an earlier Keep in the same run, and one Keep for each Give: the pin is dropped here while
// gKept still holds the old index. The return comes before the release so that the value is held
// at every moment.
bool HostGive(ScriptContext* context) {
    ScriptHostReturnManaged(context, gKept);
    ScriptHostRelease(context, gKept); // the return slot holds it from here
    return true;
}
bool HostKeepPlain(ScriptContext* context) {
    uint64_t index;
    // An int has no heap value to pin, so the pop must say no. The function still returns true,
    // which keeps the refusal visible as a note instead of ending the run.
    bool ok = ScriptHostPopRetained(context, &index);
    Note(ok ? "retained" : "refused");
    return true;
}
bool HostHandleNeverGiven(ScriptContext* context) {
    uint64_t index;
    if (!ScriptHostCreateHandle(context, &gOne, CountClose, &index)) return false;
    ScriptHostRelease(context, index); // unreferenced: closed by the next collection or the end
    uint64_t none;
    // Null data counts as success but yields index 0, so there is nothing to release and no close
    // to expect.
    if (!ScriptHostCreateHandle(context, nullptr, CountClose, &none) || none != 0) return false;
    return true;
}

// Parameter counts.
bool HostPopsOne(ScriptContext* context) {
    int64_t value;
    return ScriptHostPopInt64(context, &value);
}
bool HostPopsThree(ScriptContext* context) {
    int64_t a, b, c;
    // Declared with two parameters but pops three. It returns true in spite of the failed pop, to
    // show that the run notices the wrong count by itself.
    Note(ScriptHostPopByFormat(context, "III", &a, &b, &c) ? "three" : "short");
    return true;
}
bool HostBadFormat(ScriptContext* context) {
    int64_t a;
    // No pointer is passed for the question mark, so the pop has to stop there without fetching
    // another argument.
    Note(ScriptHostPopByFormat(context, "I?", &a) ? "accepted" : "bad format");
    return true;
}

// Struct returns the interpreter could not trust.
bool HostReturnHugeStruct(ScriptContext* context) {
    // Both arrays really have 70000 entries, so the refusal is about the count and not about
    // unreadable memory.
    std::vector<uint64_t> values(70000, 0);
    std::vector<uint8_t> flags(70000, 0);
    Note(ScriptHostReturnStruct(context, values.data(), flags.data(), values.size()) ? "huge" : "huge refused");
    return true;
}
bool HostReturnWildStruct(ScriptContext* context) {
    // The second field is flagged as managed, but its index is 1 << 40, or 1099511627776. Followed
    // as a heap index it would lead far outside the heap.
    uint64_t values[2] = {1, (uint64_t)1 << 40};
    uint8_t flags[2] = {0, 1};
    Note(ScriptHostReturnStruct(context, values, flags, 2) ? "wild" : "wild refused");
    return true;
}

// The format the SFZ importer's zone function uses.
bool HostFormat(ScriptContext* context) {
    const char* text;
    uint64_t length;
    double f[5];
    uint64_t i[5];
    uint8_t b;
    if (!ScriptHostPopByFormat(context, "SFFFFIFIIIIb", &text, &length, &f[0], &f[1], &f[2], &f[3], &i[0], &f[4], &i[1],
                               &i[2], &i[3], &i[4], &b))
        return false;
    // Sums keep the note short while still depending on every number: 1+2+3+4+6 gives 16 for the
    // floats and 5+7+8+9+10 gives 39 for the integers. The fifth float sits after the first
    // integer, as the format has it.
    Note(std::string(text, length) + " " + std::to_string((int)(f[0] + f[1] + f[2] + f[3] + f[4])) + " " +
         std::to_string(i[0] + i[1] + i[2] + i[3] + i[4]) + " " + std::to_string(b));
    ScriptHostReturnInt64(context, 42);
    return true;
}

// A struct with a skipped field and its null flag, then a handle.
bool HostTake(ScriptContext* context) {
    uint32_t a = 0, c = 0;
    // 9 and the address of gSeen are values no correct pop leaves behind. If the null flag or the
    // null handle were not written, the note would show 9 or h.
    uint8_t isNull = 9;
    void* handle = &gSeen;
    if (!ScriptHostPopByFormat(context, "(i-un)h", &a, &c, &isNull, &handle)) return false;
    Note(std::to_string(a) + "," + std::to_string(c) + "," + std::to_string(isNull) + "," + (handle ? "h" : "0"));
    return true;
}

// Success or failure by the argument's sign.
bool HostParse(ScriptContext* context) {
    int64_t value;
    if (!ScriptHostPopInt64(context, &value)) return false;
    // A negative argument ends in an error value that the script can inspect, not in a failed run,
    // so the function returns what ScriptHostReturnError returns. Parse(4) gives 8 and Parse(-1)
    // gives NEGATIVE.
    if (value < 0) return ScriptHostReturnError(context, "NEGATIVE");
    ScriptHostReturnInt64(context, value * 2);
    ScriptHostReturnSuccess(context);
    return true;
}

bool HostTwice(ScriptContext* context) {
    char* text;
    if (!ScriptHostPopCStringCopy(context, &text)) return false;
    // The doubled text has its own storage, so the copy can be freed before the return.
    std::string doubled = std::string(text) + text;
    ScriptHostFreeCString(text);
    return ScriptHostReturnString(context, doubled.data(), doubled.size());
}

// Sets its return value first, then allocates enough to force collections.
bool HostPending(ScriptContext* context) {
    if (!ScriptHostReturnString(context, "pending", 7)) return false;
    for (int i = 0; i < 2000; i++) {
        uint64_t index;
        if (!ScriptHostCreateString(context, "garbage", 7, &index)) return false;
        // Dropping the pin right away turns each string into garbage. Without this the 2000
        // strings would stay pinned and a collection would have nothing to free.
        ScriptHostRelease(context, index);
    }
    return true;
}

struct Host {
    const char* name;
    ScriptHostFunction function;
};
// Each external function declared in kDeclarations needs an entry here under exactly the same
// name. A missing one fails the compile even if no script calls it, and with it every test that
// uses RunBody.
const Host kHosts[] = {
    {"Mixed", HostMixed},
    {"Open", HostOpen},
    {"OpenNull", HostOpenNull},
    {"Closed", HostClosed},
    {"RetNone", HostReturnNothing},
    {"RetInt", HostReturnInt},
    {"RetBool", HostReturnBool},
    {"RetFloat", HostReturnFloat},
    {"RetStr", HostReturnString},
    {"RetEmpty", HostReturnEmpty},
    {"RetStruct", HostReturnStruct},
    {"RetOkInt", HostReturnOkInt},
    {"RetOkStr", HostReturnOkString},
    {"RetOkVoid", HostReturnOkVoid},
    {"RetFail", HostReturnFailure},
    {"Length", HostLength},
    {"Copy", HostCopy},
    {"Path", HostPath},
    {"Zone", HostZone},
    {"Keep", HostKeep},
    {"Give", HostGive},
    {"KeepPlain", HostKeepPlain},
    {"HandleNeverGiven", HostHandleNeverGiven},
    {"PopsOne", HostPopsOne},
    {"PopsThree", HostPopsThree},
    {"BadFormat", HostBadFormat},
    {"RetHuge", HostReturnHugeStruct},
    {"RetWild", HostReturnWildStruct},
    {"Format", HostFormat},
    {"Take", HostTake},
    {"Parse", HostParse},
    {"Twice", HostTwice},
    {"Pending", HostPending},
};

// Placed before each body, so parameter types and order here must match what the host functions
// pop. Adding or removing a line moves the body and means changing kBodyLine.
const char kDeclarations[] =
    "handletype H;\n"
    "struct S { int p; int n; str r; int q; };\n"
    "void Mixed(int a, str s, float f, bool b, int c, H h, S st, int d, float g, int e) #extcall;\n"
    "H Open() #extcall; H OpenNull() #extcall; int Closed() #extcall;\n"
    "void RetNone() #extcall; int RetInt() #extcall; bool RetBool() #extcall; float RetFloat() #extcall;\n"
    "str RetStr() #extcall; str RetEmpty() #extcall; S RetStruct() #extcall;\n"
    "err[int] RetOkInt() #extcall; err[str] RetOkStr() #extcall; err[void] RetOkVoid() #extcall;\n"
    "err[int] RetFail() #extcall;\n"
    "int Length(str s) #extcall; void Copy(str s) #extcall; void Path(str s) #extcall;\n"
    "void Zone(str s, float gain) #extcall;\n"
    "void Keep(str s) #extcall; str Give() #extcall; void KeepPlain(int x) #extcall;\n"
    "void HandleNeverGiven() #extcall;\n"
    "void PopsOne(int a, int b) #extcall; void PopsThree(int a, int b) #extcall; void BadFormat(int a) #extcall;\n"
    "S RetHuge() #extcall; S RetWild() #extcall;\n"
    "int Format(str s, float a, float b, float c, float d, int e, float f, int g, int h, int i, int j, bool k) "
    "#extcall;\n"
    "struct T { int a; str b; int c; int d; }; void Take(T t, H h) #extcall;\n"
    "err[int] Parse(int x) #extcall; str Twice(str s) #extcall; str Pending() #extcall;\n"
    // Enough garbage to run several collections.
    "void Churn() { for int i = 0; i < 20000; i += 1 { str t = \"g%i%\"; } }\n";

struct Result {
    int status;
    std::string output;
};

// The body becomes the contents of Start. Names and functions go in as two arrays paired by
// position, which is why one loop fills both. These vectors and the source are locals that outlive
// the call, as the request only points to them.
Result RunBody(const std::string& body) {
    std::string source = std::string(kDeclarations) + "void Start() {\n" + body + "\n}\n";
    std::vector<const char*> names;
    std::vector<ScriptHostFunction> functions;
    for (const Host& host : kHosts) {
        names.push_back(host.name);
        functions.push_back(host.function);
    }
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions.data();
    request.names = names.data();
    request.count = names.size();
    // Cleared for each run, so a test that calls RunBody several times must check these before the
    // next call.
    gSeen.clear();
    gClosed = 0;
    Result result;
    result.status = ScriptRunCaptured(&request, &result.output);
    return result;
}

// The declarations take 18 lines and the opening line of Start is the 19th. The long Format
// declaration spans two literals but has one line break, so it counts once.
const int kBodyLine = 20; // the line of the first statement of Start

// A host function's report has no line of its own; the back trace names the call.
std::string HostReport(const std::string& message, int line) {
    // The backslash keeps two question marks and a quote from forming a trigraph, which would turn
    // them into a caret; the text still holds both question marks. The message must bring its own
    // line break.
    return "\x1b[0;33mRuntime error on line 0 of '?\?':\x1b[0m\n" + message +
           "Back trace:\n\t__input__:" + std::to_string(line) + " in Start\n";
}

TEST(ScriptHostApi, FormatsPopInArgumentOrder) {
    const struct {
        const char* body;
        const char* seen;
        int closed;
    } cases[] = {
        // Every kind of item, a struct read field by field, a handle; then the
        // null struct and handle.
        {"H h = Open(); S st = [p = 7, n = 1, r = \"x\", q = 9]; S none;\n"
         "Mixed(-3, \"text\", 1.5, true, -1, h, st, 123456789012, -0.25, -2);\n"
         "H empty; Mixed(0, \"\", 0.0, false, 0, empty, none, 0, 0.0, 0);",
         "-3 text 1.500000 1 4294967295 H 7/0/9 123456789012 -0.250000 -2;"
         "0  0.000000 0 0 0 0/1/0 0 0.000000 0;",
         1}, // the handle closed when the run released it
        // The importer's zone format.
        {"assert Format(\"s\", 1.0, 2.0, 3.0, 4.0, 5, 6.0, 7, 8, 9, 10, true) == 42;", "s 16 39 1;", 0},
        // A skipped struct field, the null flag, a null handle.
        {"T t = [a = 7, b = \"x\", c = -1, d = 3]; H none; Take(t, none); T empty; Take(empty, none);",
         "7,4294967295,0,0;0,0,1,0;", 0},
    };
    for (const auto& row : cases) {
        Result r = RunBody(row.body);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(gSeen, row.seen) << row.body;
        EXPECT_EQ(gClosed, row.closed) << row.body;
    }
}

TEST(ScriptHostApi, EveryReturnKindAsTheScriptSeesIt) {
    // Churn runs before and after RetStruct so that collections happen around it: the string in
    // field r must survive although its pin was released in the host function. The asserts check
    // values in the script, and a false one makes the status nonzero.
    Result r = RunBody(
        "RetNone();\n"
        "assert RetInt() == -5; assert RetBool(); assert RetFloat() == 2.5;\n"
        "str s = RetStr(); assert s:len() == 3 && s:byte(1) == 0 && s[2] == \"b\";\n"
        "assert RetEmpty() == \"\" && RetEmpty():len() == 0;\n"
        "Churn(); S st = RetStruct(); Churn();\n"
        "assert st.p == 11 && st.n == -2 && st.r == \"field\" && st.q == 33;\n"
        "assert RetOkInt():assert() == 8; assert RetOkStr():assert() == \"fine\"; assert RetOkVoid();\n"
        "err[int] e = RetFail(); assert !e:success() && e:error() == \"NOT_FOUND\" && e:default(4) == 4;\n"
        "H h = Open(); assert h != null; H n = OpenNull(); assert n == null;\n"
        "assert Parse(4):assert() == 8; assert Parse(-1):error() == \"NEGATIVE\"; assert Twice(\"ab\") == \"abab\";\n"
        "if int v in RetOkInt() { Log(\"in %v%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    // The log line must be the whole output, so any stray report fails the test too.
    EXPECT_EQ(r.output, "in 8\x1b[0;m\n");
}

TEST(ScriptHostApi, StringsWithNulBytes) {
    // 0:str() is a string of one byte with value 0, hence the length of 3 for z. An empty path is
    // allowed and arrives with length 0; samples/piano.wav has 17 characters.
    Result r = RunBody(
        "str z = \"a\" + 0:str() + \"b\"; assert Length(z) == 3; Copy(\"plain\");\n"
        "Path(\"samples/piano.wav\"); Path(\"\"); Zone(\"x/y.wav\", 1.0);");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(gSeen, "copy:plain;path:samples/piano.wav:17;path::0;zone:x/y.wav;");

    // Cut at its NUL the path would name another file: refused as a run-time error.
    for (const char* call : {"Path(\"ok.wav\" + 0:str() + \"/../../secret\");", "Copy(\"a\" + 0:str());",
                             "Zone(\"ok.wav\" + 0:str() + \"x\", 0.0);"}) {
        // Each call is the first statement of its body, so the back trace must name kBodyLine.
        // gSeen stays empty because the host functions return before their note. Copy gets the
        // same message although its text is no path.
        Result refused = RunBody(call);
        EXPECT_EQ(refused.status, 1) << call;
        EXPECT_EQ(gSeen, "") << call;
        EXPECT_EQ(refused.output, HostReport("A path given to the host holds a NUL byte.\n", kBodyLine));
    }
}

TEST(ScriptHostApi, PinnedValuesSurviveCollectionsUntilReleased) {
    // After Keep no script variable holds the string, so only the pin carries it through the first
    // Churn; after Give the variable does. The result of Open is dropped and closes in the next
    // Churn. The handle that was never given is still open right after its call and closes one
    // Churn later.
    Result r = RunBody(
        "Keep(\"pin\" + 1:str()); Churn(); str back = Give(); Churn();\n"
        "assert back == \"pin\" + 1:str();\n"
        "Open(); Churn(); assert Closed() == 1;\n"
        "HandleNeverGiven(); assert Closed() == 1; Churn(); assert Closed() == 2;");
    EXPECT_EQ(r.status, 0) << r.output;
    // Still 2 after the end of the run: handles closed by a collection are not closed again.
    EXPECT_EQ(gClosed, 2);
}

TEST(ScriptHostApi, HandlesCloseOnceWhenCollectedOrAtTheEnd) {
    // Counts are per handle, not per variable. In the first row c is a second reference to a's
    // handle, so a, b and the one never given make 3. In the last row 2000 loop handles and the
    // kept one make 2001.
    const struct {
        const char* body;
        int status;
        int closed;
    } cases[] = {
        {"H a = Open(); H b = Open(); H c = a; HandleNeverGiven(); assert Closed() == 0;", 0, 3},
        // Also when the run fails.
        {"H a = Open(); assert false;", 1, 1},
        // Unreachable handles close during collections, the kept one at the end.
        {"H kept = Open(); for int i = 0; i < 2000; i += 1 { H f = Open(); str s = \"%i%\"; }", 0, 2001},
    };
    for (const auto& row : cases) {
        Result r = RunBody(row.body);
        EXPECT_EQ(r.status, row.status) << row.body << "\n" << r.output;
        EXPECT_EQ(gClosed, row.closed) << row.body;
    }
}

TEST(ScriptHostApi, PendingReturnValueSurvivesCollections) {
    Result r = RunBody("Log(Pending());");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "pending\x1b[0;m\n");
}

TEST(ScriptHostApi, MissingExternalFunctionFailsToCompile) {
    std::string output;
    ScriptRunRequest request;
    request.source = "void Missing() #extcall;\nvoid Start() { }";
    request.length = strlen(request.source);
    // Start is empty and never calls Missing: the declaration alone is enough to fail.
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 1);
    EXPECT_NE(output.find("No such external function 'Missing'.\n"), std::string::npos) << output;
}

TEST(ScriptHostApi, ParameterCounts) {
    // Taking fewer parameters than given leaves them on the stack: malformed.
    Result fewer = RunBody("PopsOne(1, 2);");
    EXPECT_EQ(fewer.status, 1);
    // The back trace is empty here, unlike the one HostReport builds, so the text is written out.
    EXPECT_EQ(fewer.output,
              "\x1b[0;33mRuntime error on line 0 of '?\?':\x1b[0m\nThe script was malformed.\nBack trace:\n");
    // Taking more fails the pop; the host decides what follows.
    // Taking more fails the pop; the consumed count then exceeds the stack.
    Result more = RunBody("PopsThree(1, 2);");
    EXPECT_EQ(gSeen, "short;");
    EXPECT_EQ(more.status, 1);
    // An unknown format character fails the pop.
    Result format = RunBody("BadFormat(3);");
    // The host function went on after the refused format, and the run itself ends well.
    EXPECT_EQ(gSeen, "bad format;");
    EXPECT_EQ(format.status, 0) << format.output;
}

} // namespace

namespace {

TEST(ScriptHostApi, RetainingNeedsAManagedValue) {
    Result r = RunBody("KeepPlain(5);");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(gSeen, "refused;");
}

TEST(ScriptHostApi, StructReturnsAreChecked) {
    // More fields than any struct may have, and a managed field that is no
    // heap value, are refused before the interpreter or the collector sees them.
    Result r = RunBody("RetHuge();");
    EXPECT_EQ(gSeen, "huge refused;");
    r = RunBody("RetWild();");
    EXPECT_EQ(gSeen, "wild refused;");
}

int gNestedStatus;
int gNestedFromHost;

double gNestedFormula;

bool HostNested(ScriptContext*) {
    // The return value goes into a global because the refusal is a status for the caller, not an
    // error in the outer run.
    gNestedFromHost = ScriptRun("void Start() { }", nullptr, nullptr, 0, 0);
    // A formula is a run too, arithmetic included.
    gNestedFormula = FormulaEvaluate("1 + 1", 0.0) + FormulaEvaluate("IntegerAbsolute(-2):float()", 0.0);
    return true;
}

void CloseNested(ScriptContext*, void*) {
    gNestedStatus = ScriptRun("void Start() { }", nullptr, nullptr, 0, 0);
    gClosed++;
}

// The data must not be null, or no callback would ever run. CloseNested does not read it.
bool HostOpenNested(ScriptContext* context) { return ScriptHostReturnHandle(context, &gOne, CloseNested); }

TEST(ScriptHostApi, NestedRunsAreRefused) {
    static const char* const names[] = {"Nested", "OpenNested"};
    static const ScriptHostFunction functions[] = {HostNested, HostOpenNested};
    std::string source =
        "handletype H;\nvoid Nested() #extcall;\nH OpenNested() #extcall;\n"
        "void Start() { Nested(); Log(\"after\"); H h = OpenNested(); }";
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = functions;
    request.names = names;
    request.count = 2;
    std::string output;
    // RunBody is not used, so the globals are set here. -1 is neither a success nor the expected
    // result, which shows up a host function or callback that never ran.
    gNestedStatus = -1;
    gNestedFromHost = -1;
    gNestedFormula = -1;
    gClosed = 0;
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 0) << output;
    EXPECT_EQ(output, "after\x1b[0;m\n"); // the outer run carries on
    EXPECT_EQ(gClosed, 1);
    EXPECT_EQ(gNestedFromHost, 1); // the host function's run
    EXPECT_EQ(gNestedStatus, 1);   // the close callback's run, at the end of the outer run
    EXPECT_EQ(gNestedFormula, 0.0);
    // Outside a run everything works again.
    EXPECT_EQ(ScriptRun("void Start() { }", nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(FormulaEvaluate("1 + 1", 0.0), 2.0);
}

// Runs from two threads take turns instead of meeting in the shared state.
TEST(ScriptHostApi, RunsFromSeveralThreadsTakeTurns) {
    static const char kSource[] =
        "int Twice(int x) #extcall;\n"
        "void Start() { int total = 0; for int i = 0; i < 300; i += 1 { total += Twice(i); str s = \"%i%\"; }"
        " assert total == 89700; }";
    static const char* const names[] = {"Twice"};
    // Uses no global, since three threads run it. Twice the sum of 0 to 299 is 89700, and the
    // string built in each turn gives the collector work.
    static const ScriptHostFunction functions[] = {[](ScriptContext* context) {
        int64_t x;
        if (!ScriptHostPopInt64(context, &x)) return false;
        ScriptHostReturnInt64(context, 2 * x);
        return true;
    }};
    // Each thread counts in its own slot, so no lock is needed, and the slots are read only after
    // all threads have joined.
    int failures[3] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++) {
        threads.emplace_back([t, &failures] {
            for (int n = 0; n < 15; n++)
                if (ScriptRun(kSource, functions, names, 1, 0) != 0) failures[t]++;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures[0] + failures[1] + failures[2], 0);
}

} // namespace

namespace {

// Start takes no parameters and returns nothing, so the formula's input and result travel through
// these two globals and the functions below.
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

} // namespace

TEST(ScriptHostApi, FormulaOptionMakesIntegerLiteralsFloats) {
    static const char* const names[] = {"_GetInput", "_SetOutput", "asin"};
    static const ScriptHostFunction functions[] = {FormulaGet, FormulaSet, FormulaAsin};
    // Both literals, the 2 in x*2 and the 1 given to asin, stand where floats are used. The line
    // breaks around the expression check that a formula may span lines. pi is passed in as
    // 2*asin(1).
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
    request.options = 1;
    gFormulaInput = 0.25;
    gFormulaOutput = 0;
    std::string output;
    EXPECT_EQ(ScriptRunCaptured(&request, &output), 0) << output;
    // x is 0.25, so x*2 is 0.5. The comparison allows the last few bits to differ.
    EXPECT_DOUBLE_EQ(gFormulaOutput, 0.5 + 3.141592653589793);
}
