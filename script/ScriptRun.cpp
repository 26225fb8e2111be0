// ScriptRun and the host API. Sections: built-in functions; the run; host API.
#include "script/ScriptRun.h"
#include "script/ScriptRunTesting.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "script/ScriptCodegen.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptHeap.h"
#include "script/ScriptHost.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptModule.h"

static ScriptContext* gRunContext;
static uint64_t gCountedBytesLeft;

uint64_t ScriptRunCountedBytesLeft() { return gCountedBytesLeft; }
static ScriptRunObserver gBeforeExecute;
static ScriptRunObserver gAfterExecute;
static void* gObserverUser;

ScriptContext* ScriptRunCurrentContext() { return gRunContext; }

// Observers stay set across runs until replaced; null turns either one off. Both get the same user
// pointer.
void ScriptRunSetObserver(ScriptRunObserver beforeExecute, ScriptRunObserver afterExecute, void* user) {
    gBeforeExecute = beforeExecute;
    gAfterExecute = afterExecute;
    gObserverUser = user;
}

// ---- Host parameter access ------------------------------------------------------------------

// The next parameter of the current external call (first argument on top).
static bool NextParameter(ScriptContext* context, uint64_t* value, uint8_t* managed) {
    ScriptTask* task = context->currentTask;
    // Counts parameters instead of popping them, so the stack keeps its depth. With depth 5 the
    // first call reads slot 4 and the second slot 3; after five the result is false.
    uint64_t consumed = task->hostConsumed++;
    if (consumed >= task->depth) return false;
    uint64_t slot = task->depth - 1 - consumed;
    *value = task->stack[slot];
    *managed = task->stackFlags[slot];
    return true;
}

// ---- Built-in functions --------------------------------------------------------------------

static int BuiltinPop(ScriptContext* context, uint64_t* value, uint8_t* managed) {
    ScriptTask* task = context->currentTask;
    if (task->depth == 0) return 0;
    task->depth--;
    *value = task->stack[task->depth];
    *managed = task->stackFlags[task->depth];
    return 1;
}

// Built-ins return -1 for unusable operands, 0 for a failure, 1 when done without a value and 2
// with one stored.
static int BuiltinLog(ScriptContext* context, uint64_t*) {
    uint64_t text;
    uint8_t managed;
    if (!BuiltinPop(context, &text, &managed) || !managed || text >= context->capacity) return -1;
    const char* bytes;
    uint64_t length;
    // Flattening allocates no heap entry, so popping first is safe.
    if (!ScriptStringFlatten(context, text, &bytes, &length)) return 0;
    std::string line(bytes, length);
    line.append("\x1b[0;m\n");
    ScriptDiagnosticsWrite(line.data(), line.size());
    return 1;
}

// Shared by all runs of the process: seeded at the first draw, then carried on, so a later run
// continues the sequence.
static uint64_t gRandomState[4];
static bool gRandomSeeded;

// SplitMix64 step: it advances the seed itself, so repeated calls give different words for
// gRandomState.
static uint64_t SplitMix(uint64_t* x) {
    uint64_t z = (*x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// k must be 1 to 63: with 0 the right shift would be by 64 bits, which is undefined.
static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

static uint64_t RandomNext() {
    if (!gRandomSeeded) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed = (uint64_t)now.tv_sec * 1000000007ull ^ (uint64_t)now.tv_nsec ^ (uint64_t)(uintptr_t)&now;
        for (uint64_t& word : gRandomState) word = SplitMix(&seed);
        // Four zero words would stay zero through every step and yield nothing but 0.
        if (!(gRandomState[0] | gRandomState[1] | gRandomState[2] | gRandomState[3])) gRandomState[0] = 1;
        gRandomSeeded = true;
    }
    // xoshiro256** step. The result and t are taken from s[1] before it changes, and the xors must
    // keep their order, since later ones read words changed by earlier ones.
    uint64_t* s = gRandomState;
    uint64_t result = Rotl(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

static int BuiltinRandomInt(ScriptContext* context, uint64_t* value) {
    uint64_t minimum, maximum;
    uint8_t managed1, managed2;
    // The first argument is on top, so the minimum comes off first. A managed operand is refused,
    // since its word is a heap index and not a number.
    if (!BuiltinPop(context, &minimum, &managed1) || !BuiltinPop(context, &maximum, &managed2) || managed1 || managed2)
        return -1;
    if ((int64_t)maximum < (int64_t)minimum) {
        ScriptRuntimeError(context, context->externalCallOffset,
                           "RandomInt() called with maximum limit (%ld) less than the minimum limit (%ld).\n",
                           (long)(int64_t)maximum, (long)(int64_t)minimum);
        return 0;
    }
    uint64_t r = RandomNext();
    // Limits -3 and 4 give a span of 8, so r % 8 adds 0 to 7. For the full 64-bit range the span
    // wraps to 0, which cannot be divided by; there any r is a valid offset.
    uint64_t span = maximum - minimum + 1;
    *value = span == 0 ? minimum + r : minimum + r % span;
    return 2;
}

// ---- The run -------------------------------------------------------------------------------------

static void ReportMalformed(ScriptContext* context) { ScriptRuntimeError(context, 0, "The script was malformed.\n"); }

static const ASTNode* TopLevelFunction(const ScriptModule* module, const char* name) {
    const ASTScope* scope = module->root ? module->root->scope : nullptr;
    for (uint64_t i = 0; scope && i < scope->count; i++) {
        const ASTNode* entry = scope->entries[i];
        if (entry->kind == ASTKindFunction && ASTTokenIs(entry->token, name)) return entry;
    }
    return nullptr;
}

// Runs one top-level function; false when the run must end.
static bool ExecuteFunction(ScriptContext* context, const ScriptModule* module, const ASTNode* function) {
    // The function's slot in globalValues holds a heap index, and that entry's first word is the
    // offset of its code. A slot outside the globals would read past the array, so it ends the
    // run.
    int64_t slot = ScriptCodegenGlobalSlot(module, function);
    if (slot < 0 || (uint64_t)slot >= context->globalCount) {
        ReportMalformed(context);
        return false;
    }
    uint64_t offset = context->entries[context->globalValues[slot]].first.word;
    int result = ScriptExecute(offset, context);
    // A result of 1 counts as finished only when the task's stack is empty again. When memory ran
    // out, the malformed message is left out, since it would name the wrong cause.
    if (result < 0 || (result == 1 && context->currentTask && context->currentTask->depth != 0)) {
        if (!context->outOfMemory) ReportMalformed(context);
        return false;
    }
    return result == 1;
}

// The size given for the globals, 9 bytes each or 90 for ten, must match their allocation, or the
// byte count read after the release would not return to 0.
static void ContextRelease(ScriptContext* context, ScriptCode* code) {
    ScriptHeapDestroy(context);
    ScriptTaskFreeAll(context);
    ScriptMemoryFree(context, context->globalValues, 9 * context->globalCount);
    ScriptCodeFree(code);
}

// ---- One run at a time ----
// The compiler and the run keep their state in the compiler's record: runs
// from several threads take turns under its lock, and a run started on the
// thread that is already running a script (from a host function or a close
// callback) is refused instead of corrupting the run in progress.

bool ScriptRunInProgress() { return ScriptCompilerSessionActive(); }

static int RunLocked(const ScriptRunRequest* request);

int ScriptRunRequestRun(const ScriptRunRequest* request) {
    ScriptCompilerSession session;
    // A refused run returns 1 and leaves the request's outcome unwritten.
    if (!session.entered()) return 1;
    return RunLocked(request);
}

// The caller must hold an entered session, since this changes gScriptCompiler. Nothing returns
// early: a failure skips ahead with status still 1, so the outcome and the release are reached on
// each path.
static int RunLocked(const ScriptRunRequest* request) {
    std::vector<ScriptExternalFunction> externals;
    // The built-ins take indexes 0 and 1, so host function i is at 2 + i. The vector must not grow
    // once its data pointer is in the context.
    externals.push_back(ScriptExternalFunction{"Log", BuiltinLog, nullptr});
    externals.push_back(ScriptExternalFunction{"RandomInt", BuiltinRandomInt, nullptr});
    for (uint64_t i = 0; i < request->count; i++)
        externals.push_back(ScriptExternalFunction{request->names[i], nullptr, request->hostFunctions[i]});

    ScriptCode code{};
    ScriptContext context{};
    context.memoryBudget = request->memoryBudget ? request->memoryBudget : kScriptDefaultMemoryBudget;
    context.stepBudget = request->stepBudget;
    context.stepsLeft = request->stepBudget ? request->stepBudget : UINT64_MAX;
    context.interrupt = request->interrupt;
    context.code = &code;
    context.externals = externals.data();
    context.externalCount = externals.size();
    gScriptCompiler.reported = 0;
    int status = 1;
    ScriptTask* main = nullptr;
    if (ScriptHeapCreate(&context)) main = ScriptTaskCreate(&context, 0);
    // A task that could not be linked is freed on the spot; null then skips compiling and running.
    if (main && !ScriptTaskLink(&context, main)) {
        ScriptTaskFree(&context, main);
        main = nullptr;
    }
    if (main) {
        context.currentTask = main;
        gRunContext = &context;
        ScriptCodegenInstall(&context);
        ScriptCompileRequest compile;
        compile.source = request->source;
        compile.length = request->length;
        compile.options = request->options;
        compile.externalNames = request->names;
        compile.externalCount = request->count;
        ScriptModule* mainModule = nullptr;
        bool compiled = ScriptCompileProgram(&compile, &mainModule) && !context.outOfMemory;
        ScriptCodegenUninstall();
        // Padding of unknown-command bytes: operand reads never leave the array.
        static const uint8_t kPadding[16] = {};
        if (compiled && !ScriptCodeAppend(&code, kPadding, sizeof kPadding)) {
            ScriptReportOutOfMemory(&context);
            compiled = false;
        }
        if (compiled) {
            if (gBeforeExecute) gBeforeExecute(&context, gObserverUser);
            bool ok = true;
            // Modules without an Initialise are passed over. The first failure stops the loop and
            // keeps Start from running, yet gAfterExecute is still called.
            for (const ScriptModule* module = gScriptCompiler.modules; module && ok; module = module->next)
                if (const ASTNode* initialise = TopLevelFunction(module, "Initialise"))
                    ok = ExecuteFunction(&context, module, initialise);
            if (ok) ok = ExecuteFunction(&context, mainModule, TopLevelFunction(mainModule, "Start"));
            if (gAfterExecute) gAfterExecute(&context, gObserverUser);
            status = ok ? 0 : 1;
        }
    }
    if (ScriptRunOutcome* outcome = request->outcome) {
        uint64_t start = request->stepBudget ? request->stepBudget : UINT64_MAX;
        // Both counters hold steps not yet taken: with a budget of 1000, stepsLeft 700 and
        // stepTicks 40, 260 were taken.
        uint64_t left = context.stepsLeft + context.stepTicks;
        outcome->stepsTaken = left < start ? start - left : 0;
        outcome->stepBudgetSpent = status != 0 && request->stepBudget && context.stepsLeft == 0;
        outcome->memoryBudgetSpent = context.outOfMemory != 0;
    }
    // The order matters: the byte count is read once the storage has been given back, and
    // gRunContext is cleared while the context it points to still exists.
    ContextRelease(&context, &code);
    gCountedBytesLeft = context.memoryUsed;
    gRunContext = nullptr;
    ScriptCompileRelease();
    gScriptCompiler.reported = 0;
    return status;
}

// A null source counts as empty; any other must end in NUL for strlen. Steps are unlimited and the
// memory budget is the default, as those fields are left at 0.
int ScriptRun(const char* source, const ScriptHostFunction* hostFunctions, const char* const* names, uint64_t count,
              uint32_t options) {
    ScriptRunRequest request;
    request.source = source;
    request.length = source ? strlen(source) : 0;
    request.hostFunctions = hostFunctions;
    request.names = names;
    request.count = count;
    request.options = options;
    return ScriptRunRequestRun(&request);
}

static void CaptureSink(void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }

int ScriptRunCaptured(const ScriptRunRequest* request, std::string* diagnostics) {
    // Cleared before the session is tried, so a refused run leaves an empty string.
    diagnostics->clear();
    // The sink is in the compiler's record too: swapped inside the session.
    ScriptCompilerSession session;
    if (!session.entered()) return 1;
    ScriptDiagnosticSink previousSink = gScriptCompiler.sink;
    void* previousUser = gScriptCompiler.sinkUser;
    ScriptDiagnosticsSetSink(CaptureSink, diagnostics);
    // RunLocked is called directly, because ScriptRunRequestRun would open a second session on
    // this thread and be refused. The old sink goes back in while the lock is still held.
    int status = RunLocked(request);
    ScriptDiagnosticsSetSink(previousSink, previousUser);
    return status;
}

// ---- Host API ----------------------------------------------------------------------------------------

static bool PopPlain(ScriptContext* context, uint64_t* value) {
    // The managed flag is dropped, so the numeric pops hand over the raw word; for a managed value
    // that is its heap index.
    uint8_t managed;
    return NextParameter(context, value, &managed);
}

bool ScriptHostPopInt64(ScriptContext* context, int64_t* value) {
    uint64_t word;
    if (!PopPlain(context, &word)) return false;
    *value = (int64_t)word;
    return true;
}

bool ScriptHostPopUInt64(ScriptContext* context, uint64_t* value) { return PopPlain(context, value); }

// Keeps the low 32 bits without a range check: 0x1FFFFFFFF becomes -1.
bool ScriptHostPopInt32(ScriptContext* context, int32_t* value) {
    uint64_t word;
    if (!PopPlain(context, &word)) return false;
    *value = (int32_t)(uint32_t)word;
    return true;
}

bool ScriptHostPopUInt32(ScriptContext* context, uint32_t* value) {
    uint64_t word;
    if (!PopPlain(context, &word)) return false;
    *value = (uint32_t)word;
    return true;
}

bool ScriptHostPopDouble(ScriptContext* context, double* value) {
    uint64_t word;
    if (!PopPlain(context, &word)) return false;
    // The word carries the double's bit pattern; a cast would convert its integer value instead.
    memcpy(value, &word, 8);
    return true;
}

// Tests the whole word: 256 gives 1, where cutting it to a byte would give 0.
bool ScriptHostPopBool(ScriptContext* context, uint8_t* value) {
    uint64_t word;
    if (!PopPlain(context, &word)) return false;
    *value = word != 0;
    return true;
}

// The word is used as a heap index only if flagged managed and within the heap, so a plain number
// cannot pass for a string.
bool ScriptHostPopString(ScriptContext* context, const char** text, uint64_t* length) {
    uint64_t index;
    uint8_t managed;
    if (!NextParameter(context, &index, &managed) || !managed || index >= context->capacity) return false;
    return ScriptStringFlatten(context, index, text, length);
}

// The output starts as null, so handing it to ScriptHostFreeCString after a failed pop does
// nothing. A finished copy belongs to the caller.
bool ScriptHostPopCStringCopy(ScriptContext* context, char** text) {
    const char* bytes;
    uint64_t length;
    *text = nullptr;
    if (!ScriptHostPopString(context, &bytes, &length)) return false;
    // These copies become paths: a NUL byte inside would cut the path short
    // and name another file, so it is refused (host API edit).
    return ScriptHostPathCopy(context, bytes, length, text);
}

void ScriptHostFreeCString(char* text) { free(text); }

bool ScriptHostPopHandle(ScriptContext* context, void** data) {
    uint64_t index;
    uint8_t managed;
    *data = nullptr;
    if (!NextParameter(context, &index, &managed) || !managed || index >= context->capacity) return false;
    // Index 0 is the null handle: the pop succeeds and data stays null, so a true result does not
    // promise a usable pointer.
    if (index == 0) return true;
    const ScriptHeapEntry* entry = &context->entries[index];
    if (entry->kind != kScriptHeapHandle) return false;
    *data = entry->second.data;
    return true;
}

bool ScriptHostPopRetained(ScriptContext* context, uint64_t* index) {
    uint8_t managed;
    // Only a managed value is a heap index (host API edit).
    if (!NextParameter(context, index, &managed) || !managed || *index >= context->capacity) return false;
    ScriptHeapEntry* entry = &context->entries[*index];
    // A full count is refused, since wrapping to 0 would lose the references already held. Each
    // successful pop needs one ScriptHostRelease.
    if (entry->hostReferences == UINT32_MAX) return false;
    entry->hostReferences++;
    return true;
}

// Indexes outside the heap and counts already at 0 are ignored, so the count cannot wrap.
void ScriptHostRelease(ScriptContext* context, uint64_t index) {
    if (index < context->capacity && context->entries[index].hostReferences) context->entries[index].hostReferences--;
}

// Reads a raw field for the getters, reporting failures as run-time errors at the call's offset.
// The kind is tested before the length, because what first holds depends on the kind of entry.
static bool StructField(ScriptContext* context, uint64_t structure, uint64_t field, uint64_t* value) {
    if (structure == 0) {
        ScriptRuntimeError(context, context->externalCallOffset, "Structure is null.");
        return false;
    }
    if (structure >= context->capacity || context->entries[structure].kind != kScriptHeapStruct ||
        field >= context->entries[structure].first.list.length) {
        ScriptRuntimeError(context, context->externalCallOffset, "The script was malformed.\n");
        return false;
    }
    *value = context->entries[structure].second.items[field];
    return true;
}

bool ScriptHostStructGetString(ScriptContext* context, uint64_t structure, uint64_t field, const char** text,
                               uint64_t* length) {
    uint64_t value;
    if (!StructField(context, structure, field, &value)) return false;
    return ScriptStringFlatten(context, value < context->capacity ? value : 0, text, length);
}

bool ScriptHostStructGetField(ScriptContext* context, uint64_t structure, uint64_t field, uint32_t* value) {
    uint64_t word;
    if (!StructField(context, structure, field, &word)) return false;
    *value = (uint32_t)word;
    return true;
}

bool ScriptHostStructReadField(ScriptContext* context, uint64_t structure, uint64_t field, uint32_t* value) {
    return ScriptHostStructGetField(context, structure, field, value);
}

// Stops at the first failure, with earlier outputs already written. For "iS(u-n)" the caller
// passes uint32_t*, const char**, uint64_t*, uint32_t* and uint8_t*; '-' skips a field and takes
// no pointer. Types and order must match exactly, since va_arg cannot check them.
bool ScriptHostPopByFormat(ScriptContext* context, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool ok = true;
    for (const char* at = format; *at && ok; at++) {
        switch (*at) {
            case 'F': ok = ScriptHostPopDouble(context, va_arg(arguments, double*)); break;
            case 'I':
            case 'U': ok = ScriptHostPopUInt64(context, va_arg(arguments, uint64_t*)); break;
            case 'i':
            case 'u': ok = ScriptHostPopUInt32(context, va_arg(arguments, uint32_t*)); break;
            case 'b': ok = ScriptHostPopBool(context, va_arg(arguments, uint8_t*)); break;
            case 'S': {
                const char** text = va_arg(arguments, const char**);
                uint64_t* length = va_arg(arguments, uint64_t*);
                ok = ScriptHostPopString(context, text, length);
                break;
            }
            case 'h': ok = ScriptHostPopHandle(context, va_arg(arguments, void**)); break;
            case '(': {
                uint64_t index;
                uint8_t managed;
                ok = NextParameter(context, &index, &managed) && managed && index < context->capacity;
                if (!ok) break;
                // Index 0, a null structure, is let through: its fields read as 0 and 'n' stores
                // 1.
                if (index && context->entries[index].kind != kScriptHeapStruct) {
                    ScriptRuntimeError(context, context->externalCallOffset, "The script was malformed.\n");
                    ok = false;
                    break;
                }
                // Held while the fields are read. A bad letter ends the inner loop through ok and
                // not by leaving the case, so the matching decrement below still runs.
                if (index) context->entries[index].hostReferences++;
                uint64_t field = 0;
                for (at++; ok && *at && *at != ')'; at++) {
                    const ScriptHeapEntry* entry = &context->entries[index];
                    // A field past the structure's end reads as 0: with two fields, "(iii)" stores
                    // 0 in the third output.
                    bool present = index && field < entry->first.list.length;
                    switch (*at) {
                        case 'i':
                        case 'u':
                            *va_arg(arguments, uint32_t*) = present ? (uint32_t)entry->second.items[field] : 0;
                            field++;
                            break;
                        case '-': field++; break;
                        case 'n':
                            *va_arg(arguments, uint8_t*) = index == 0;
                            field++;
                            break;
                        default: ok = false; break;
                    }
                }
                if (index) context->entries[index].hostReferences--;
                if (ok && *at != ')') ok = false;
                if (!*at) at--; // let the outer loop see the end
                break;
            }
            default: ok = false; break;
        }
    }
    va_end(arguments);
    return ok;
}

// A later call replaces an earlier one, so the last return a host function sets counts.
static void SetReturn(ScriptContext* context, uint32_t kind, uint64_t value) {
    context->currentTask->hostReturnKind = kind;
    context->currentTask->hostReturnValue = value;
}

void ScriptHostReturnInt64(ScriptContext* context, int64_t value) {
    SetReturn(context, kScriptReturnPlain, (uint64_t)value);
}

void ScriptHostReturnDouble(ScriptContext* context, double value) {
    uint64_t word;
    memcpy(&word, &value, 8);
    SetReturn(context, kScriptReturnPlain, word);
}

void ScriptHostReturnManaged(ScriptContext* context, uint64_t index) {
    SetReturn(context, kScriptReturnManaged, index);
}

bool ScriptHostReturnString(ScriptContext* context, const char* bytes, uint64_t length) {
    uint64_t index = ScriptStringCreate(context, bytes, length);
    // Index 0 means no string could be created; a return set earlier then stays.
    if (!index) return false;
    SetReturn(context, kScriptReturnManaged, index);
    return true;
}

bool ScriptHostCreateStruct(ScriptContext* context, const uint64_t* values, const uint8_t* flags, uint64_t count,
                            uint64_t* out) {
    *out = 0;
    // No struct has more fields, and every managed field must be a heap
    // value, or the collector would read outside the heap (host API edit).
    if (count > kScriptMaxStructFields || (count && (!values || !flags))) return false;
    for (uint64_t i = 0; i < count; i++)
        if (flags[i] && values[i] >= context->capacity) return false;
    // Flags and fields share one block, flags first: three fields take flagBytes plus 24 bytes.
    // With no fields there is no block and items is null.
    uint64_t flagBytes = ScriptStructFlagBytes(count);
    uint8_t* block = nullptr;
    if (count) {
        block = (uint8_t*)ScriptMemoryAllocate(context, flagBytes + 8 * count);
        if (!block) return false;
        memset(block, 0, flagBytes);
    }
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) {
        ScriptMemoryFree(context, block, flagBytes + 8 * count);
        return false;
    }
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapStruct;
    entry->first.list.length = (uint32_t)count;
    entry->second.items = count ? (uint64_t*)(block + flagBytes) : nullptr;
    for (uint64_t i = 0; i < count; i++) {
        entry->second.items[i] = values[i];
        *ScriptStructFlag(entry, i) = flags[i] != 0;
    }
    // This reference belongs to the caller, who gives it up with ScriptHostRelease.
    entry->hostReferences = 1;
    *out = index;
    return true;
}

bool ScriptHostReturnStruct(ScriptContext* context, const uint64_t* values, const uint8_t* flags, uint64_t count) {
    uint64_t index;
    if (!ScriptHostCreateStruct(context, values, flags, count, &index)) return false;
    // The return value takes over, so the creating reference is dropped.
    context->entries[index].hostReferences = 0;
    SetReturn(context, kScriptReturnManaged, index);
    return true;
}

// Takes over data even on failure: close, if given, has then been called already, so the caller
// must not close it again. Null data makes no entry, gives index 0 and counts as success.
bool ScriptHostCreateHandle(ScriptContext* context, void* data, ScriptHandleClose close, uint64_t* out) {
    *out = 0;
    if (!data) return true;
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) {
        // The handle never reached the script: release it now.
        if (close) close(context, data);
        return false;
    }
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapHandle;
    entry->first.close = close;
    entry->second.data = data;
    entry->hostReferences = 1;
    *out = index;
    return true;
}

bool ScriptHostReturnHandle(ScriptContext* context, void* data, ScriptHandleClose close) {
    uint64_t index;
    if (!ScriptHostCreateHandle(context, data, close, &index)) return false;
    if (index) context->entries[index].hostReferences = 0;
    SetReturn(context, kScriptReturnManaged, index);
    return true;
}

// Call it once, after setting the value: a returned 7 stays 7 and becomes a success. With an error
// set, or on a second call, the value is reset to 0.
void ScriptHostReturnSuccess(ScriptContext* context) {
    ScriptTask* task = context->currentTask;
    if (task->hostReturnKind == kScriptReturnManaged) {
        task->hostReturnKind = kScriptReturnSuccessManaged;
    } else {
        if (task->hostReturnKind != kScriptReturnPlain) task->hostReturnValue = 0;
        task->hostReturnKind = kScriptReturnSuccessPlain;
    }
}

bool ScriptHostReturnError(ScriptContext* context, const char* code) {
    uint64_t index = ScriptStringCreate(context, code, code ? strlen(code) : 0);
    if (!index) return false;
    SetReturn(context, kScriptReturnError, index);
    return true;
}

bool ScriptHostCreateString(ScriptContext* context, const char* bytes, uint64_t length, uint64_t* index) {
    *index = ScriptStringCreate(context, bytes, length);
    if (!*index) return false;
    // Reference for the caller, given back through ScriptHostRelease.
    context->entries[*index].hostReferences = 1;
    return true;
}
