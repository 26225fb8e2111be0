// Interpreter. Sections: tasks; number text; helpers; the dispatch loop.
#include "script/ScriptInterpreter.h"

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/ScriptBaseNative.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptHeap.h"
#include "script/ScriptIntern.h"
#include "script/ScriptMap.h"
#include "script/ScriptQuicken.h"
#include "script/ScriptTypes.h"

// ---- Tasks -------------------------------------------------------------------------

ScriptTask* ScriptTaskCreate(ScriptContext* context, int64_t id) {
    // The evaluation stack and its flags are part of the task itself, so this one allocation
    // covers them; locals, waiters and registrations get blocks of their own later. Zeroing leaves
    // an empty task that is on no list. TaskFind cannot see it until ScriptTaskLink has run.
    ScriptTask* task = (ScriptTask*)ScriptMemoryAllocate(context, sizeof(ScriptTask));
    if (!task) return nullptr;
    memset(task, 0, sizeof *task);
    task->capacity = kScriptStackCapacity;
    task->id = id;
    return task;
}

// Gives back each block at the size it was counted at; a local takes 9 bytes, 8 for the value and
// 1 for the flag. The task is not unlinked here, so the caller must have taken it off the list and
// out of the table, or be tearing both down.
void ScriptTaskFree(ScriptContext* context, ScriptTask* task) {
    if (!task) return;
    ScriptMemoryFree(context, task->localValues, task->localCapacity * 9);
    ScriptMemoryFree(context, task->waiters, task->waiterCapacity * sizeof(ScriptTask*));
    ScriptMemoryFree(context, task->registrations, task->registrationCapacity * sizeof(ScriptTaskRegistration));
    ScriptMemoryFree(context, task, sizeof(ScriptTask));
}

// Locals live in one block: the values, then one flag byte per value. It
// grows by doubling, so deep call chains do not reallocate on every call.
static bool LocalsReserve(ScriptContext* context, ScriptTask* task, uint64_t needed) {
    if (needed <= task->localCapacity) return true;
    // Takes the larger of double the old capacity and what is needed, and at least 16. From 16
    // locals, a need of 17 gives 32, while a need of 40 gives 40.
    uint64_t capacity = task->localCapacity * 2 > needed ? task->localCapacity * 2 : needed;
    if (capacity < 16) capacity = 16;
    uint8_t* block = (uint8_t*)ScriptMemoryAllocate(context, capacity * 9);
    if (!block) return false;
    // The flags start right after the last value, so their place depends on the capacity: byte 128
    // for 16 locals, byte 256 for 32. Values and flags are therefore copied separately, each to
    // its new place.
    if (task->localCount) {
        memcpy(block, task->localValues, task->localCount * 8);
        memcpy(block + capacity * 8, task->localFlags, task->localCount);
    }
    // The old block goes only after the new one is filled, so a failed allocation above leaves the
    // task as it was.
    ScriptMemoryFree(context, task->localValues, task->localCapacity * 9);
    task->localValues = (uint64_t*)block;
    task->localFlags = block + capacity * 8;
    task->localCapacity = capacity;
    return true;
}

// Pushes at the head, and ReadyPop takes from the head, so the task made ready last runs first.
// previousReadyLink holds the address of the pointer that leads to the task, which is either the
// list head or the nextReady of the task before it.
static void ReadyPush(ScriptContext* context, ScriptTask* task) {
    task->nextReady = context->readyQueue;
    task->previousReadyLink = &context->readyQueue;
    if (context->readyQueue) context->readyQueue->previousReadyLink = &task->nextReady;
    context->readyQueue = task;
}

static ScriptTask* ReadyPop(ScriptContext* context) {
    ScriptTask* task = context->readyQueue;
    if (!task) return nullptr;
    context->readyQueue = task->nextReady;
    if (task->nextReady) task->nextReady->previousReadyLink = &context->readyQueue;
    task->nextReady = nullptr;
    task->previousReadyLink = nullptr;
    return task;
}

// The product wraps modulo 2^64; the bits from 32 upwards are then masked to a slot number. The
// mask must be a capacity that is a power of two, minus one.
static uint64_t TaskHash(int64_t id, uint64_t mask) { return ((uint64_t)id * 0x9e3779b97f4a7c15ull >> 32) & mask; }

static bool TaskTableInsert(ScriptContext* context, ScriptTask* task) {
    // The table grows before it would be more than half full: with 16 slots the ninth task gives 2
    // * 9 = 18 and doubles it to 32. The probe loops stop only at an empty slot, so they rely on
    // this.
    if (2 * (context->taskTableCount + 1) > context->taskTableCapacity) {
        uint64_t capacity = context->taskTableCapacity ? 2 * context->taskTableCapacity : 16;
        ScriptTask** table = (ScriptTask**)ScriptMemoryAllocate(context, capacity * sizeof(ScriptTask*));
        if (!table) return false;
        memset(table, 0, capacity * sizeof(ScriptTask*));
        for (uint64_t i = 0; i < context->taskTableCapacity; i++) {
            ScriptTask* moved = context->taskTable[i];
            if (!moved) continue;
            // The slot depends on the mask, so each task is placed afresh by its hash under the
            // new capacity instead of being copied across in order.
            uint64_t at = TaskHash(moved->id, capacity - 1);
            while (table[at]) at = (at + 1) & (capacity - 1);
            table[at] = moved;
        }
        ScriptMemoryFree(context, context->taskTable, context->taskTableCapacity * sizeof(ScriptTask*));
        context->taskTable = table;
        context->taskTableCapacity = capacity;
    }
    // Read after the possible growth, since the old mask would place the task where TaskFind does
    // not look.
    uint64_t mask = context->taskTableCapacity - 1;
    uint64_t at = TaskHash(task->id, mask);
    while (context->taskTable[at]) at = (at + 1) & mask;
    context->taskTable[at] = task;
    context->taskTableCount++;
    return true;
}

static void TaskTableRemove(ScriptContext* context, ScriptTask* task) {
    if (!context->taskTableCapacity) return;
    uint64_t mask = context->taskTableCapacity - 1;
    // The search compares task addresses along the probe run. A task that was never inserted ends
    // the search at an empty slot, and the table stays unchanged.
    uint64_t at = TaskHash(task->id, mask);
    while (context->taskTable[at] && context->taskTable[at] != task) at = (at + 1) & mask;
    if (!context->taskTable[at]) return;
    // Backward-shift deletion: later members of the probe run move up, so no
    // lookup ever stops early at the hole.
    uint64_t hole = at;
    for (uint64_t next = (at + 1) & mask; context->taskTable[next]; next = (next + 1) & mask) {
        uint64_t home = TaskHash(context->taskTable[next]->id, mask);
        // A member may move up unless its home lies after the hole and no later than its present
        // slot. With hole 3 and next 5, a home of 3 or 6 moves and a home of 4 stays. When the run
        // wraps, with hole 15 and next 0, a home of 15 moves and a home of 0 stays.
        bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            context->taskTable[hole] = context->taskTable[next];
            hole = next;
        }
    }
    context->taskTable[hole] = nullptr;
    context->taskTableCount--;
}

// The table insert comes first because it is the only step that can fail; on failure the list is
// untouched and the caller still owns the task. The new task becomes the head of allTasks.
bool ScriptTaskLink(ScriptContext* context, ScriptTask* task) {
    if (!TaskTableInsert(context, task)) return false;
    task->nextTask = context->allTasks;
    task->previousTaskLink = &context->allTasks;
    if (context->allTasks) context->allTasks->previousTaskLink = &task->nextTask;
    context->allTasks = task;
    return true;
}

// Once the task is out of the table, an OpAwait that names its id finds nothing and takes it as
// ended. previousTaskLink points at whichever pointer leads here, so unlinking the head needs no
// case of its own. The storage is left for the caller to free.
static void TaskUnlink(ScriptContext* context, ScriptTask* task) {
    TaskTableRemove(context, task);
    if (task->previousTaskLink) *task->previousTaskLink = task->nextTask;
    if (task->nextTask) task->nextTask->previousTaskLink = task->previousTaskLink;
    task->nextTask = nullptr;
    task->previousTaskLink = nullptr;
}

void ScriptTaskFreeAll(ScriptContext* context) {
    ScriptTask* task = context->allTasks;
    while (task) {
        // Read before the task is freed, because the link lies inside it.
        ScriptTask* next = task->nextTask;
        ScriptTaskFree(context, task);
        task = next;
    }
    context->allTasks = nullptr;
    context->currentTask = nullptr;
    ScriptMemoryFree(context, context->taskTable, context->taskTableCapacity * sizeof(ScriptTask*));
    context->taskTable = nullptr;
    context->taskTableCapacity = 0;
    context->taskTableCount = 0;
}

static ScriptTask* TaskFind(ScriptContext* context, int64_t id) {
    // Before the first insert there is no table, and a capacity of 0 would give a mask of all
    // ones. The probe may stop at the first empty slot because TaskTableRemove closes its holes. A
    // null result covers both an id that has ended and one that never existed.
    if (!context->taskTableCapacity) return nullptr;
    uint64_t mask = context->taskTableCapacity - 1;
    for (uint64_t at = TaskHash(id, mask); context->taskTable[at]; at = (at + 1) & mask)
        if (context->taskTable[at]->id == id) return context->taskTable[at];
    return nullptr;
}

// ---- Number text ---------------------------------------------------------------------

int ScriptFormatInt(int64_t value, char* out) {
    // The longest result is -9223372036854775808 with 20 characters. No terminator is written; the
    // caller goes by the returned length.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    int length = (int)(result.ptr - buffer);
    if (length > kScriptNumberTextMax) length = kScriptNumberTextMax;
    memcpy(out, buffer, (size_t)length);
    return length;
}

int ScriptFormatFloat(double value, char* out) {
    // Fixed notation with six decimals, as "%f" prints in the C locale; the
    // widest finite double needs 317 characters.
    char buffer[400];
    int length;
    // The special values are spelled out so that their text does not depend on the library. The
    // sign of a NaN has to come from signbit, because any ordering comparison with a NaN is false.
    if (std::isnan(value)) {
        const char* text = std::signbit(value) ? "-nan" : "nan";
        length = (int)strlen(text);
        memcpy(buffer, text, (size_t)length);
    } else if (std::isinf(value)) {
        const char* text = value < 0 ? "-inf" : "inf";
        length = (int)strlen(text);
        memcpy(buffer, text, (size_t)length);
    } else {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
        length = result.ec == std::errc() ? (int)(result.ptr - buffer) : 0;
    }
    // A text past the limit is cut, not refused, so a caller's buffer needs no more than
    // kScriptNumberTextMax characters. For example 1.5 gives 1.500000, which is 8 characters,
    // again without a terminator.
    if (length > kScriptNumberTextMax) length = kScriptNumberTextMax;
    memcpy(out, buffer, (size_t)length);
    return length;
}

// ---- Helpers -----------------------------------------------------------------------------

static inline double AsFloat(uint64_t word) {
    // A stack word carries the bits of a double. Copying them reinterprets the word without
    // converting its value and without breaking the aliasing rules.
    double v;
    memcpy(&v, &word, 8);
    return v;
}
static inline uint64_t FromFloat(double value) {
    uint64_t v;
    memcpy(&v, &value, 8);
    return v;
}

// Null counts as a string, which is why the string instructions take it as empty text instead of
// reporting it.
static bool IsStringKind(uint8_t kind) {
    return kind == kScriptHeapString || kind == kScriptHeapConcatenation || kind == kScriptHeapNull;
}

// The same for a comparison, false also for a string the fused comparison
// asked to intern, which the caller flattens and interns.
static inline bool ComparedText(const ScriptHeapEntry* entry, uint64_t index, const char** text, uint64_t* length) {
    // A marked string is turned away here although it is flat, so that the caller goes through
    // ScriptStringFlattenInterned, which clears the mark. An empty string yields a real empty
    // text, not its bytes pointer.
    if (index && entry->kind == kScriptHeapString && !(entry->hashed & kScriptStringInternWanted)) {
        *length = entry->first.string.length;
        *text = *length ? entry->second.bytes : "";
        return true;
    }
    if (index && (entry->kind == kScriptHeapConcatenation || entry->kind == kScriptHeapString)) return false;
    *text = "";
    *length = 0;
    return true;
}

// The text of a flat string (or null) without a call; false for a tree,
// which the caller flattens.
static inline bool FlatText(const ScriptHeapEntry* entry, uint64_t index, const char** text, uint64_t* length) {
    // The intern mark is ignored here, unlike in ComparedText, so looking up a map key does not
    // intern the key.
    if (index && entry->kind == kScriptHeapString) {
        *length = entry->first.string.length;
        *text = *length ? entry->second.bytes : "";
        return true;
    }
    if (index && entry->kind == kScriptHeapConcatenation) return false;
    *text = "";
    *length = 0;
    return true;
}

// Equality of two texts, as an order (length first, then bytes).
static int CompareText(const char* a, uint64_t aLength, const char* b, uint64_t bLength) {
    // Shorter texts come first whatever their letters, so b sorts before aa; only a result of 0
    // has the usual meaning. memcmp is skipped for empty texts, whose pointers need not lead to
    // any bytes.
    if (aLength != bLength) return aLength < bLength ? -1 : 1;
    return aLength ? memcmp(a, b, aLength) : 0;
}

// ---- The dispatch loop -----------------------------------------------------------------------

int ScriptPushHostResult(ScriptContext* context, uint32_t kind, uint64_t value) {
    // Puts the outcome of an external call on the stack of the current task. Plain and managed
    // values are pushed as they are; the success and error kinds are wrapped in an error entry,
    // with first.word 1 for success and 0 for failure. A result of 1 means done, also when there
    // was nothing to push, and 0 means the stack was full or no entry could be made.
    ScriptTask* task = context->currentTask;
    if (kind != kScriptReturnNone && kind != kScriptReturnPlain && kind != kScriptReturnManaged &&
        kind != kScriptReturnSuccessPlain && kind != kScriptReturnSuccessManaged && kind != kScriptReturnError)
        return 1;
    if (kind == kScriptReturnNone) return 1;
    if (task->depth >= kScriptStackCapacity) {
        ScriptPrint("Evaluation stack overflow.\n");
        return 0;
    }
    uint64_t slot = task->depth;
    if (kind == kScriptReturnPlain || kind == kScriptReturnManaged) {
        task->stack[slot] = value;
        task->stackFlags[slot] = kind == kScriptReturnManaged;
        task->depth++;
        return 1;
    }
    // A failure without a code becomes null and needs no entry. OpIsSuccess takes null as failure,
    // and OpErrorCode answers UNKNOWN for it.
    if (kind == kScriptReturnError && value == 0) {
        task->stack[slot] = 0;
        task->stackFlags[slot] = 1;
        task->depth++;
        return 1;
    }
    // The value stays on the stack as a root while the error value is made.
    task->stack[slot] = value;
    task->stackFlags[slot] = kind != kScriptReturnSuccessPlain;
    task->depth++;
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) return 0;
    // Fetched only after the allocation, which may have moved the entry array.
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapError;
    entry->first.word = kind != kScriptReturnError;
    entry->payloadManaged = kind != kScriptReturnSuccessPlain;
    entry->second.word = value;
    // The slot that kept the payload alive now holds the entry, and the payload is reached through
    // it, so the depth does not change again.
    task->stack[slot] = index;
    task->stackFlags[slot] = 1;
    return 1;
}

// Checks that the n topmost slots exist. The depth is unsigned, so without this check S[d - 2] at
// depth 1 would index far outside the stack.
#define NEED(n)                                \
    do {                                       \
        if (d < (uint64_t)(n)) goto malformed; \
    } while (0)
// Has to run before PUSH, which checks nothing. Well-formed code can reach this limit too, so it
// is reported as a run-time error and not treated as malformed.
#define ROOM(n)                               \
    do {                                      \
        if (d + (n) > kScriptStackCapacity) { \
            ERROR("Stack overflow.\n");       \
        }                                     \
    } while (0)
// The depth lives in a local variable of the loop. Whatever reads it from the task, such as the
// collector, the error report or a host function, needs it written back first.
#define SAVE() (T->depth = d)
// The offset comes from op and not from pc, which may already stand past the operands or on
// another instruction. The run ends with 0, where malformed code ends with -1.
#define ERROR(...)                                                       \
    do {                                                                 \
        SAVE();                                                          \
        ScriptRuntimeError(context, (uint64_t)(op - code), __VA_ARGS__); \
        return 0;                                                        \
    } while (0)
// The flag tells whether the word is a heap index the collector must follow. The depth is raised
// last, so the arguments may name slots relative to the old depth, as OpDuplicate does with S[d -
// 1].
#define PUSH(value, flag) \
    do {                  \
        S[d] = (value);   \
        F[d] = (flag);    \
        d++;              \
    } while (0)
// The entry of a managed item, or malformed.
#define ENTRY_AT(slot, out)                                           \
    do {                                                              \
        if (!F[slot] || S[slot] >= context->capacity) goto malformed; \
        out = &context->entries[S[slot]];                             \
    } while (0)
// A backward jump spends one step of the run's budget (see TICK).
#define JUMP_TO(operand)                                                  \
    do {                                                                  \
        int32_t distance_ = ScriptOperandRead<int32_t>(operand);          \
        int64_t target_ = (int64_t)((operand)-code) + distance_;          \
        if (target_ < 0 || (uint64_t)target_ >= codeSize) goto malformed; \
        if (distance_ < 0) TICK();                                        \
        pc = code + target_;                                              \
    } while (0)
// A jump whose target the quickener found inside the code. The address is
// formed from code as JUMP_TO forms it: the same value, but written this way
// the dispatch loop keeps code in a register (the shorter form cost calls and
// returns a reload each).
#define JUMP_INSIDE(operand)                                     \
    do {                                                         \
        int32_t distance_ = ScriptOperandRead<int32_t>(operand); \
        if (distance_ < 0) TICK();                               \
        pc = code + ((operand)-code) + distance_;                \
    } while (0)
// Every backward jump and every call counts down a chunk of the step budget;
// only when a chunk runs out does the out-of-line check look at the budget
// and the host's interrupt flag.
#define TICK()                                                           \
    do {                                                                 \
        if (__builtin_expect(--context->stepTicks == 0, 0)) {            \
            SAVE();                                                      \
            if (!BudgetRefill(context, (uint64_t)(op - code))) return 0; \
        }                                                                \
    } while (0)
// Work on long strings and lists spends steps too (one per 256 bytes moved or
// compared), so that no run stays long inside its step budget.
#define SPEND(bytes)                                                           \
    do {                                                                       \
        uint64_t cost_ = (uint64_t)(bytes) >> 8;                               \
        if (__builtin_expect(cost_ >= context->stepTicks, 0)) {                \
            SAVE();                                                            \
            if (!BudgetSpend(context, cost_, (uint64_t)(op - code))) return 0; \
        } else {                                                               \
            context->stepTicks -= (uint32_t)cost_;                             \
        }                                                                      \
    } while (0)
// Everything that may collect (any heap allocation, a host call) or report
// an error goes through this: the depth the collector and the reporter read
// is saved first and read back after (a host call consumes its parameters).
// No entry pointer survives it: the entry array may have moved.
// (A statement expression, not a lambda: a lambda taking d by reference would
// keep the depth in memory through the whole loop.)
#define COLLECTING(call)       \
    ({                         \
        SAVE();                \
        auto result_ = (call); \
        d = T->depth;          \
        result_;               \
    })
// The operands of the instruction must still be on the stack here, since only slots below the
// saved depth count as roots. Read entry pointers anew afterwards.
#define ALLOCATE(out)                                  \
    do {                                               \
        out = COLLECTING(ScriptHeapAllocate(context)); \
        if (!out) return 0;                            \
    } while (0)

// Hands out the next chunk of the step budget; false after reporting a stop
// (the budget spent, or the host's interrupt flag raised).
static bool BudgetRefill(ScriptContext* context, uint64_t offset) {
    // The flag is looked at before the budget, so a stop asked for by the host is reported as such
    // even when no steps remain.
    if (context->interrupt && context->interrupt->load(std::memory_order_relaxed)) {
        ScriptRuntimeError(context, offset, "The script was stopped by its host.\n");
        return false;
    }
    if (context->stepsLeft == 0) {
        ScriptRuntimeError(context, offset, "The script was stopped: it ran past its budget of %llu steps.\n",
                           (unsigned long long)context->stepBudget);
        return false;
    }
    // A chunk leaves stepsLeft when it is handed out, not as it is used up. The last one may be
    // smaller, but it holds at least one step, because stepsLeft was not 0. Code between two
    // instructions can therefore count on stepTicks being at least 1.
    uint64_t chunk = context->stepsLeft < kScriptStepChunk ? context->stepsLeft : kScriptStepChunk;
    context->stepsLeft -= chunk;
    context->stepTicks = (uint32_t)chunk;
    return true;
}

// Spends more steps than the chunk in hand holds.
static bool BudgetSpend(ScriptContext* context, uint64_t cost, uint64_t offset) {
    // Callers come here only when cost is at least stepTicks, so the subtraction cannot wrap. With
    // 100 steps in hand, 1000 left and a cost of 250, the hand covers 100 and stepsLeft falls to
    // 850. A cost beyond what is left sets it to 0, and BudgetRefill then reports the stop.
    cost -= context->stepTicks;
    context->stepsLeft = cost < context->stepsLeft ? context->stepsLeft - cost : 0;
    return BudgetRefill(context, offset);
}

// Each instruction keeps its own indirect jump: merging the dispatch tails
// (cross-jumping, global common subexpressions) would make every dispatch
// share one badly predicted branch.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
int ScriptExecute(uint64_t offset, ScriptContext* context) {
    // Runs the current task from the given offset until the script ends. The result is 1 at a
    // proper end, 0 after a reported failure and -1 for malformed code; a builtin's result below 1
    // is passed on as it is. The table of label addresses is built on each call because the labels
    // exist only inside this function.
    void* table[256];
    // Bytes that stand for no instruction keep this target, so a stray byte ends the run instead
    // of jumping through an unset pointer.
    for (int i = 0; i < 256; i++) table[i] = &&unknown;
#define SCRIPT_OPCODE_LABEL(value, name, operands) table[value] = &&L_##name;
    // Plain opcodes fill the slots of their own values and fused sequences the slots the quickener
    // chose for them. One table therefore serves both, and a fused handler costs no extra test.
    SCRIPT_OPCODES(SCRIPT_OPCODE_LABEL)
#undef SCRIPT_OPCODE_LABEL
#define SCRIPT_FUSED_LABEL(form, operation) \
    table[kScriptQuickBytes.fused[kScriptFused##form##_##operation]] = &&Q_##form##_##operation;
    SCRIPT_FUSED(SCRIPT_FUSED_LABEL)
#undef SCRIPT_FUSED_LABEL

    const uint8_t* code = context->code->bytes;
    const uint64_t codeSize = context->code->size;
    if (offset >= codeSize) return -1;
    // The map of quick bytes must cover the code exactly, so it is built when its size differs
    // from the code's. Dispatch reads it at each offset without a check of its own.
    if (context->code->quickSize != codeSize && !ScriptCodeQuicken(context->code)) {
        ScriptReportOutOfMemory(context);
        return 0;
    }
    // Dispatch reads the map byte that lies this far from the code byte.
    const uintptr_t quick = (uintptr_t)context->code->quick - (uintptr_t)code;
    // From here on the loop works on copies of the task's state: T, S, the depth d and the frame
    // fp. Every switch to another task has to replace them together with the cached locals.
    ScriptTask* T = context->currentTask;
    uint64_t* S = T->stack;
    // The flags lie right after the stack in the task, so they need no
    // register of their own.
    static_assert(offsetof(ScriptTask, stackFlags) == offsetof(ScriptTask, stack) + sizeof(uint64_t) * kScriptStackCapacity,
                  "stack flags follow the stack");
#define F ((uint8_t*)(S + kScriptStackCapacity))
    uint64_t d = T->depth;
    // fp is the index of the last local that belongs to the caller, or -1 when there is none. A
    // local operand is negative: -1 names local fp + 1, the first of the frame, and -2 the one
    // after it.
    int64_t fp = (int64_t)T->localCount - 1;
    // Locals and globals cached in registers; T->localCount stays the record
    // the collector reads, and LC is refreshed wherever it changes.
    uint64_t* LV = T->localValues;
    uint8_t* LF = T->localFlags;
    uint64_t LC = T->localCount;
    // These are not reloaded anywhere in the loop, so the arrays of globals must stay where they
    // are for the whole run.
    uint64_t* const GV = context->globalValues;
    uint8_t* const GF = context->globalFlags;
    const uint64_t GC = context->globalCount;
    const uint8_t* pc = code + offset;
    // op stays on the opcode being executed while pc runs ahead over its operands. Error offsets
    // and handlers shared by several opcodes depend on op.
    const uint8_t* op = pc;
    uint64_t callReturn = 0;
    uint64_t callFunction = 0;
    int64_t switchId = 0;
    // The first backward jump or call takes the first chunk of the budget.
    context->stepTicks = 1;
    // An empty back trace is what lets the outermost OpReturn recognise the end of the script.
    T->backTraceCount = 0;

// Needed wherever LocalsReserve may have replaced the block or the number of locals has changed
// through T. With stale copies the loop would read freed storage or refuse valid locals.
#define RELOAD_LOCALS()      \
    do {                     \
        LV = T->localValues; \
        LF = T->localFlags;  \
        LC = T->localCount;  \
    } while (0)
// The frame and pc are left out, since they depend on whether the task has run before; switch_task
// sets them.
#define LOAD_TASK()               \
    do {                          \
        T = context->currentTask; \
        S = T->stack;             \
        d = T->depth;             \
        RELOAD_LOCALS();          \
    } while (0)
// The table index comes from the quick map, but op points into the code itself. Even inside a
// fused handler *op is therefore the plain opcode, and the handler can fall back to the plain
// instruction with nothing to undo.
#define DISPATCH()                                           \
    do {                                                     \
        op = pc++;                                           \
        goto* table[*(const uint8_t*)((uintptr_t)op + quick)]; \
    } while (0)

    DISPATCH();

// Prints the byte from the code, not the one from the quick map.
unknown:
    SAVE();
    ScriptPrint("Unknown command %d.\n", (int)*op);
    return -1;
// The common exit for code that breaks a rule of the instruction set, such as a missing operand, a
// wrong kind of value or a jump out of the code. No text is printed here; the caller sees -1.
malformed:
    SAVE();
    return -1;

L_OpPushString : {
    uint32_t length = ScriptOperandRead<uint32_t>(pc);
    // The text follows its 4-byte length inside the code and must end there as well. With pc at 10
    // and 20 bytes of code, a length of 6 ends exactly at 20 and is accepted, while 7 is
    // malformed.
    if (length > codeSize || (uint64_t)(pc + 4 - code) + length > codeSize) goto malformed;
    ROOM(1);
    uint64_t index = COLLECTING(ScriptStringCreate(context, (const char*)pc + 4, length));
    if (!index) return 0;
    PUSH(index, 1);
    pc += 4 + length;
    DISPATCH();
}
L_OpPushImmediate : {
    uint64_t value = ScriptOperandRead<uint64_t>(pc);
    pc += 8;
    // Lookahead: a constant consumed at once by the next arithmetic
    // instruction is applied in place, saving a dispatch. The fused pair
    // behaves exactly as the two instructions would, room check included.
    if (d >= 1 && d < kScriptStackCapacity) {
        // The operand is already on the stack, so the result replaces it and the depth stays the
        // same. With an empty stack the pair is not joined: the constant is pushed and the
        // arithmetic then finds one operand too few, as it should.
        switch (*pc) {
            case OpIntAdd:
                S[d - 1] += value;
                F[d - 1] = 0;
                op = pc++;
                DISPATCH();
            case OpIntSubtract:
                S[d - 1] -= value;
                F[d - 1] = 0;
                op = pc++;
                DISPATCH();
            case OpFloatMultiply:
                S[d - 1] = FromFloat(AsFloat(S[d - 1]) * AsFloat(value));
                F[d - 1] = 0;
                op = pc++;
                DISPATCH();
            case OpFloatAdd:
                S[d - 1] = FromFloat(AsFloat(S[d - 1]) + AsFloat(value));
                F[d - 1] = 0;
                op = pc++;
                DISPATCH();
            default: break;
        }
    }
    ROOM(1);
    PUSH(value, 0);
    DISPATCH();
}
L_OpPushZero:
    ROOM(1);
    PUSH(0, 0);
    DISPATCH();
// The word is the same 0 as for OpPushZero, but flagged as managed, because heap index 0 is null.
L_OpPushNull:
    ROOM(1);
    PUSH(0, 1);
    DISPATCH();

// The left operand is the deeper one, so pushing 7 and then 3 makes OpIntSubtract give 4. The
// words are unsigned, so integer overflow wraps instead of being undefined. The result is flagged
// plain whatever the operands were.
#define INT_BINARY(name, expression)         \
    L_##name : {                             \
        NEED(2);                             \
        uint64_t a = S[d - 2], b = S[d - 1]; \
        (void)a;                             \
        (void)b;                             \
        S[d - 2] = (expression);             \
        F[d - 2] = 0;                        \
        d--;                                 \
        DISPATCH();                          \
    }
    // Shift counts in these lists are masked to 0..63, because C++ leaves wider shifts undefined;
    // a shift by 64 thus changes nothing. OpShiftRight fills with zeros, so -1 shifted by 63 gives
    // 1. OpFloatNotEqual negates the equality, which makes a NaN unequal to everything, itself
    // included.
    INT_BINARY(OpIntAdd, a + b)
    INT_BINARY(OpIntSubtract, a - b)
    INT_BINARY(OpIntMultiply, a * b)
// A comparison whose result goes straight into OpJumpIfFalse branches at once.
#define COMPARE(name, expression)            \
    L_##name : {                             \
        NEED(2);                             \
        uint64_t a = S[d - 2], b = S[d - 1]; \
        bool result = (expression);          \
        if (*pc == OpJumpIfFalse) {          \
            d -= 2;                          \
            op = pc++;                       \
            if (!result)                     \
                JUMP_TO(pc);                 \
            else                             \
                pc += 4;                     \
            DISPATCH();                      \
        }                                    \
        S[d - 2] = result;                   \
        F[d - 2] = 0;                        \
        d--;                                 \
        DISPATCH();                          \
    }
    COMPARE(OpIntGreater, (int64_t)a > (int64_t)b)
    COMPARE(OpIntLess, (int64_t)a < (int64_t)b)
    COMPARE(OpIntGreaterEqual, (int64_t)a >= (int64_t)b)
    COMPARE(OpIntLessEqual, (int64_t)a <= (int64_t)b)
    COMPARE(OpIntEqual, a == b)
    COMPARE(OpIntNotEqual, a != b)
    INT_BINARY(OpShiftLeft, a << (b & 63))
    INT_BINARY(OpShiftRight, a >> (b & 63))
    INT_BINARY(OpBitOr, a | b)
    INT_BINARY(OpBitAnd, a & b)
    INT_BINARY(OpBitXor, a ^ b)
    INT_BINARY(OpFloatAdd, FromFloat(AsFloat(a) + AsFloat(b)))
    INT_BINARY(OpFloatSubtract, FromFloat(AsFloat(a) - AsFloat(b)))
    INT_BINARY(OpFloatMultiply, FromFloat(AsFloat(a) * AsFloat(b)))
    INT_BINARY(OpFloatDivide, FromFloat(AsFloat(a) / AsFloat(b)))
    COMPARE(OpFloatGreater, AsFloat(a) > AsFloat(b))
    COMPARE(OpFloatLess, AsFloat(a) < AsFloat(b))
    COMPARE(OpFloatGreaterEqual, AsFloat(a) >= AsFloat(b))
    COMPARE(OpFloatLessEqual, AsFloat(a) <= AsFloat(b))
    COMPARE(OpFloatEqual, AsFloat(a) == AsFloat(b))
    COMPARE(OpFloatNotEqual, !(AsFloat(a) == AsFloat(b)))
#undef INT_BINARY
#undef COMPARE
L_OpIntDivide : {
    NEED(2);
    int64_t a = (int64_t)S[d - 2], b = (int64_t)S[d - 1];
    if (b == 0) ERROR("Attempted division by zero.\n");
    // The quotient of INT64_MIN and -1 does not fit and would be undefined in C++, so it wraps
    // back to INT64_MIN. Other quotients are cut toward zero: -7 / 2 gives -3.
    S[d - 2] = (a == INT64_MIN && b == -1) ? (uint64_t)INT64_MIN : (uint64_t)(a / b);
    F[d - 2] = 0;
    d--;
    DISPATCH();
}
L_OpIntNegate:
    NEED(1);
    // Subtracting in unsigned arithmetic makes the negation of INT64_MIN wrap to itself instead of
    // overflowing.
    S[d - 1] = 0 - S[d - 1];
    F[d - 1] = 0;
    DISPATCH();
L_OpFloatNegate:
    NEED(1);
    // Flipping the sign bit also turns 0.0 into -0.0, which subtracting from 0.0 would not do.
    S[d - 1] ^= (uint64_t)1 << 63;
    F[d - 1] = 0;
    DISPATCH();
L_OpLogicalNot:
    NEED(1);
    S[d - 1] = S[d - 1] == 0;
    F[d - 1] = 0;
    DISPATCH();
L_OpBitNot:
    NEED(1);
    S[d - 1] = ~S[d - 1];
    F[d - 1] = 0;
    DISPATCH();
L_OpIntToFloat:
    NEED(1);
    // Integers beyond 2^53 in size may be rounded, since a double carries 53 significant bits.
    S[d - 1] = FromFloat((double)(int64_t)S[d - 1]);
    F[d - 1] = 0;
    DISPATCH();
L_OpFloatTruncate : {
    NEED(1);
    double value = AsFloat(S[d - 1]);
    // C++ leaves the conversion undefined when the value does not fit, so the ends are handled
    // first. The fraction is dropped: 2.9 gives 2 and -2.9 gives -2. NaN gives 0 and 1e30 gives
    // INT64_MAX. The upper bound is 2^63, because INT64_MAX itself has no exact double.
    int64_t result;
    if (std::isnan(value))
        result = 0;
    else if (value >= 9223372036854775808.0)
        result = INT64_MAX;
    else if (value <= -9223372036854775808.0)
        result = INT64_MIN;
    else
        result = (int64_t)value;
    S[d - 1] = (uint64_t)result;
    F[d - 1] = 0;
    DISPATCH();
}

    // ---- Fused sequences ----
    // Each runs a sequence the quickener recognised (see ScriptQuicken.h) in
    // one step when every plain instruction of it would succeed, and
    // otherwise hands its first instruction to the plain handler.
#define LOCAL_AT(operand) ((uint64_t)(fp - (int64_t)ScriptOperandRead<int32_t>(operand)))
// Fused handlers start with pc just past the first opcode, so later operands lie at fixed
// distances. After a local come 4 bytes of operand and 1 opcode, which puts the next operand at pc
// + 5.
#define IMMEDIATE_AT(operand) ScriptOperandRead<uint64_t>(operand)
// The four operand forms of a binary operation; a and b name its operands.
#define FUSED_BINARY(operation, expression)                                \
    Q_L_##operation : {                                                    \
        uint64_t i_ = LOCAL_AT(pc);                                        \
        if (i_ >= LC || d == 0 || d >= kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = S[d - 1], b = LV[i_];                                 \
        S[d - 1] = (expression);                                           \
        F[d - 1] = 0;                                                      \
        pc += 5;                                                           \
        DISPATCH();                                                        \
    }                                                                      \
    Q_LK_##operation : {                                                   \
        uint64_t i_ = LOCAL_AT(pc);                                        \
        if (i_ >= LC || d + 2 > kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = LV[i_], b = IMMEDIATE_AT(pc + 5);                     \
        PUSH((expression), 0);                                             \
        pc += 14;                                                          \
        DISPATCH();                                                        \
    }                                                                      \
    Q_LL_##operation : {                                                   \
        uint64_t i_ = LOCAL_AT(pc), j_ = LOCAL_AT(pc + 5);                 \
        if (i_ >= LC || j_ >= LC || d + 2 > kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = LV[i_], b = LV[j_];                                   \
        PUSH((expression), 0);                                             \
        pc += 10;                                                          \
        DISPATCH();                                                        \
    }                                                                      \
    Q_K_##operation : {                                                    \
        if (d == 0 || d >= kScriptStackCapacity) goto L_OpPushImmediate;  \
        uint64_t a = S[d - 1], b = IMMEDIATE_AT(pc);                       \
        S[d - 1] = (expression);                                           \
        F[d - 1] = 0;                                                      \
        pc += 9;                                                           \
        DISPATCH();                                                        \
    }
// A comparison's four forms again, each followed by OpJumpIfFalse: the
// branch is taken at once. `at` is the offset of the OpJumpIfFalse and `left`
// the depth after the operands are consumed.
#define FUSED_BRANCH_TAIL(at, left)          \
    do {                                     \
        const uint8_t* jump_ = (at);         \
        d = (left);                          \
        op = jump_;                          \
        if (!result)                         \
            JUMP_INSIDE(jump_ + 1);          \
        else                                 \
            pc = jump_ + 5;                  \
        DISPATCH();                          \
    } while (0)
// In the LKJ form the local is at pc, the constant at pc + 5 and OpJumpIfFalse at pc + 14, that is
// 4 + 1 + 8 + 1 bytes on. A true result skips the jump's 5 bytes, opcode and distance; a false one
// follows the distance. op is moved to the jump first, so a budget stop is reported at that
// offset.
#define FUSED_COMPARISON(operation, expression)                            \
    FUSED_BINARY(operation, (uint64_t)(expression))                        \
    Q_LJ_##operation : {                                                   \
        uint64_t i_ = LOCAL_AT(pc);                                        \
        if (i_ >= LC || d == 0 || d >= kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = S[d - 1], b = LV[i_];                                 \
        bool result = (expression);                                        \
        FUSED_BRANCH_TAIL(pc + 5, d - 1);                                  \
    }                                                                      \
    Q_LKJ_##operation : {                                                  \
        uint64_t i_ = LOCAL_AT(pc);                                        \
        if (i_ >= LC || d + 2 > kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = LV[i_], b = IMMEDIATE_AT(pc + 5);                     \
        bool result = (expression);                                        \
        FUSED_BRANCH_TAIL(pc + 14, d);                                     \
    }                                                                      \
    Q_LLJ_##operation : {                                                  \
        uint64_t i_ = LOCAL_AT(pc), j_ = LOCAL_AT(pc + 5);                 \
        if (i_ >= LC || j_ >= LC || d + 2 > kScriptStackCapacity) goto L_OpPushVariable; \
        uint64_t a = LV[i_], b = LV[j_];                                   \
        bool result = (expression);                                        \
        FUSED_BRANCH_TAIL(pc + 10, d);                                     \
    }                                                                      \
    Q_KJ_##operation : {                                                   \
        if (d == 0 || d >= kScriptStackCapacity) goto L_OpPushImmediate;  \
        uint64_t a = S[d - 1], b = IMMEDIATE_AT(pc);                       \
        bool result = (expression);                                        \
        FUSED_BRANCH_TAIL(pc + 9, d - 1);                                  \
    }
    // The LK and LL forms ask for two free slots although they fill one, because the plain
    // instructions would hold both operands at once. The guards come before any change, so the
    // plain handler starts from the same state and reports what it has to. The expressions must
    // match those of the plain list above.
    FUSED_BINARY(OpIntAdd, a + b)
    FUSED_BINARY(OpIntSubtract, a - b)
    FUSED_BINARY(OpIntMultiply, a * b)
    FUSED_BINARY(OpBitAnd, a & b)
    FUSED_BINARY(OpBitOr, a | b)
    FUSED_BINARY(OpBitXor, a ^ b)
    FUSED_BINARY(OpShiftLeft, a << (b & 63))
    FUSED_BINARY(OpShiftRight, a >> (b & 63))
    FUSED_BINARY(OpFloatAdd, FromFloat(AsFloat(a) + AsFloat(b)))
    FUSED_BINARY(OpFloatSubtract, FromFloat(AsFloat(a) - AsFloat(b)))
    FUSED_BINARY(OpFloatMultiply, FromFloat(AsFloat(a) * AsFloat(b)))
    FUSED_BINARY(OpFloatDivide, FromFloat(AsFloat(a) / AsFloat(b)))
    FUSED_COMPARISON(OpIntGreater, (int64_t)a > (int64_t)b)
    FUSED_COMPARISON(OpIntLess, (int64_t)a < (int64_t)b)
    FUSED_COMPARISON(OpIntGreaterEqual, (int64_t)a >= (int64_t)b)
    FUSED_COMPARISON(OpIntLessEqual, (int64_t)a <= (int64_t)b)
    FUSED_COMPARISON(OpIntEqual, a == b)
    FUSED_COMPARISON(OpIntNotEqual, a != b)
    FUSED_COMPARISON(OpFloatGreater, AsFloat(a) > AsFloat(b))
    FUSED_COMPARISON(OpFloatLess, AsFloat(a) < AsFloat(b))
    FUSED_COMPARISON(OpFloatGreaterEqual, AsFloat(a) >= AsFloat(b))
    FUSED_COMPARISON(OpFloatLessEqual, AsFloat(a) <= AsFloat(b))
#undef FUSED_BINARY
#undef FUSED_COMPARISON
// The list item a list and an index name; the plain instructions run
// instead when either is not valid.
#define FUSED_ITEM(listValue, indexValue, flag, out)                                          \
    do {                                                                                      \
        uint64_t list_ = (listValue), index_ = (indexValue);                                  \
        if (!(flag) || list_ - 1 >= context->capacity - 1) goto L_OpPushVariable;             \
        ScriptHeapEntry* entry_ = &context->entries[list_];                                   \
        if (entry_->kind != kScriptHeapList || index_ >= entry_->first.list.length) goto L_OpPushVariable; \
        out = &entry_->second.items[index_];                                                  \
        itemManaged = entry_->payloadManaged;                                                 \
    } while (0)
Q_L_OpListRead : {
    // The list is already on the stack and only the index comes from a local, which has to be
    // plain. A null list or an index out of range leaves for the plain path, which words the
    // error. A negative index is a huge unsigned number and fails the same test.
    uint64_t i_ = LOCAL_AT(pc);
    if (i_ >= LC || LF[i_] || d == 0 || d >= kScriptStackCapacity) goto L_OpPushVariable;
    uint64_t* item;
    uint8_t itemManaged;
    FUSED_ITEM(S[d - 1], LV[i_], F[d - 1], item);
    S[d - 1] = *item;
    F[d - 1] = itemManaged;
    pc += 5;
    DISPATCH();
}
Q_LL_OpListRead : {
    // The list is the first local and the index the second. The item takes its flag from the list,
    // since a list holds either managed or plain items throughout.
    uint64_t i_ = LOCAL_AT(pc), j_ = LOCAL_AT(pc + 5);
    if (i_ >= LC || j_ >= LC || LF[j_] || d + 2 > kScriptStackCapacity) goto L_OpPushVariable;
    uint64_t* item;
    uint8_t itemManaged;
    FUSED_ITEM(LV[i_], LV[j_], LF[i_], item);
    PUSH(*item, itemManaged);
    pc += 10;
    DISPATCH();
}
Q_LL_OpListStore : {
    uint64_t i_ = LOCAL_AT(pc), j_ = LOCAL_AT(pc + 5);
    if (i_ >= LC || j_ >= LC || LF[j_] || d == 0 || d + 2 > kScriptStackCapacity) goto L_OpPushVariable;
    uint64_t* item;
    uint8_t itemManaged;
    FUSED_ITEM(LV[i_], LV[j_], LF[i_], item);
    // The value waits on top of the stack and must be of the sort the list holds. Otherwise the
    // collector would follow a plain number or overlook a reference. The plain store turns a
    // mismatch away.
    if (itemManaged != F[d - 1]) goto L_OpPushVariable;
    *item = S[--d];
    pc += 10;
    DISPATCH();
}
// A string map read keyed by a list item (the map, the list and the index
// are locals whose operands start at `at`): the value read, or the plain
// instructions when anything is unusual. Only flat keys take the fused path.
#define FUSED_ITEM_MAP_READ(at, out)                                                                     \
    do {                                                                                                 \
        uint64_t m_ = LOCAL_AT(at), i_ = LOCAL_AT(at + 5), j_ = LOCAL_AT(at + 10);                       \
        if (m_ >= LC || i_ >= LC || j_ >= LC || !LF[m_] || LF[j_]) goto L_OpPushVariable;                 \
        uint64_t* item;                                                                                  \
        uint8_t itemManaged;                                                                             \
        FUSED_ITEM(LV[i_], LV[j_], LF[i_], item);                                                        \
        uint64_t mapIndex = LV[m_], keyIndex = *item;                                                    \
        /* index - 1 < capacity - 1: neither null nor past the entries */                               \
        if (!itemManaged || mapIndex - 1 >= context->capacity - 1 || keyIndex - 1 >= context->capacity - 1) \
            goto L_OpPushVariable;                                                                       \
        map = &context->entries[mapIndex];                                                               \
        ScriptHeapEntry* key_ = &context->entries[keyIndex];                                             \
        if (map->kind != kScriptHeapStringMap || key_->kind != kScriptHeapString) goto L_OpPushVariable; \
        int64_t pair_ = ScriptMapFindTextInline(context, map, key_->second.bytes, key_->first.string.length, \
                                                ScriptMapHashString(key_));                              \
        out = pair_ >= 0 ? map->second.items[2 * pair_ + 1] : 0;                                         \
    } while (0)
Q_Item_OpStringMapRead : {
    // The plain sequence would have the map, the list and the index on the stack together, hence
    // three free slots. A missing key gives 0, flagged like the map's values. The 16 bytes skipped
    // are three 4-byte operands, the two push opcodes between them and the two reads.
    if (d + 3 > kScriptStackCapacity) goto L_OpPushVariable;
    const ScriptHeapEntry* map;
    uint64_t value;
    FUSED_ITEM_MAP_READ(pc, value);
    PUSH(value, map->payloadManaged);
    pc += 16;
    DISPATCH();
}
// `x += m[list[i]]` with x an int local: the read above, the add and the store.
Q_ItemAdd_OpStringMapRead : {
    uint64_t x_ = LOCAL_AT(pc);
    // One slot more than the handler above, since the plain code would hold x below the other
    // three. The 27 bytes are five 4-byte operands and seven opcodes after the first.
    if (x_ >= LC || LF[x_] || d + 4 > kScriptStackCapacity) goto L_OpPushVariable;
    const ScriptHeapEntry* map;
    uint64_t value;
    FUSED_ITEM_MAP_READ(pc + 5, value);
    LV[x_] += value;
    pc += 27;
    DISPATCH();
}
#undef FUSED_ITEM_MAP_READ
// Two list items compared as strings, straight into a branch. Only flat
// strings whose comparison stays inside the chunk of steps in hand take the
// fused path, so a budget stop still comes from the plain comparison.
Q_Items_OpStringEqual : {
    // The second pair starts at pc + 11 and not at pc + 10, because the OpListRead of the first
    // pair lies between them. The second OpListRead is at pc + 20, the comparison at pc + 21 and
    // the branch at pc + 22.
    uint64_t a_ = LOCAL_AT(pc), i_ = LOCAL_AT(pc + 5), b_ = LOCAL_AT(pc + 11), j_ = LOCAL_AT(pc + 16);
    if (a_ >= LC || i_ >= LC || b_ >= LC || j_ >= LC || LF[i_] || LF[j_] || d + 3 > kScriptStackCapacity)
        goto L_OpPushVariable;
    uint64_t *itemA, *itemB;
    uint8_t itemManaged;
    FUSED_ITEM(LV[a_], LV[i_], LF[a_], itemA);
    // FUSED_ITEM writes itemManaged each time, so the first list's flag has to be kept before the
    // second use.
    uint8_t managedA = itemManaged;
    FUSED_ITEM(LV[b_], LV[j_], LF[b_], itemB);
    uint64_t x = *itemA, y = *itemB;
    if (!managedA || !itemManaged || x - 1 >= context->capacity - 1 || y - 1 >= context->capacity - 1)
        goto L_OpPushVariable;
    const ScriptHeapEntry* a = &context->entries[x];
    const ScriptHeapEntry* b = &context->entries[y];
    if (a->kind != kScriptHeapString || b->kind != kScriptHeapString) goto L_OpPushVariable;
    uint64_t aLength = a->first.string.length, bLength = b->first.string.length;
    // Under 256 bytes there is nothing to spend (the chunk in hand is never
    // empty between instructions, so the plain comparison spends nothing either).
    if (aLength + bLength >= 256) {
        // Two texts of 300 bytes cost 600 >> 8 = 2 steps, the same as SPEND would charge for them.
        uint64_t cost = (aLength + bLength) >> 8;
        if (cost >= context->stepTicks) goto L_OpPushVariable;
        context->stepTicks -= (uint32_t)cost;
    }
    // Combining both flag bytes gives true only when both strings are interned; one interned
    // string proves nothing about the other text.
    bool interned = a->hashed & b->hashed & kScriptStringInterned;
    // No step is charged twice on this way out: two texts of at most 40 bytes come to 80 at most,
    // under the 256 from which steps were taken above.
    if (__builtin_expect(!interned && aLength <= kScriptInternMaxLength && bLength <= kScriptInternMaxLength, 0)) {
        // Items compared once are likely compared again: the plain
        // comparison interns them, so the next one reads no text.
        context->entries[x].hashed |= kScriptStringInternWanted;
        context->entries[y].hashed |= kScriptStringInternWanted;
        goto L_OpPushVariable;
    }
    // Equal pointers settle it at once. Two interned strings with different pointers are known to
    // differ, so their bytes are not read; only a pair that is not fully interned needs the text
    // comparison.
    bool equal = aLength == bLength && (a->second.bytes == b->second.bytes ||
                                        (!interned && ScriptTextEqual(a->second.bytes, b->second.bytes, aLength)));
    // One handler serves both comparisons, and the plain opcode in the code tells which of them it
    // is.
    bool result = pc[21] == OpStringEqual ? equal : !equal;
    FUSED_BRANCH_TAIL(pc + 22, d);
}
#undef FUSED_ITEM
#undef FUSED_BRANCH_TAIL
Q_Local_PushLocal : {
    uint64_t i_ = LOCAL_AT(pc);
    if (i_ >= LC || d >= kScriptStackCapacity) goto L_OpPushVariable;
    PUSH(LV[i_], LF[i_]);
    pc += 4;
    DISPATCH();
}
Q_Local_StoreLocal : {
    uint64_t i_ = LOCAL_AT(pc);
    // The fallback is the store handler, because here the sequence begins with OpStoreVariable.
    // The same mismatch of flags is malformed there.
    if (i_ >= LC || d == 0 || LF[i_] != F[d - 1]) goto L_OpStoreVariable;
    LV[i_] = S[--d];
    pc += 4;
    DISPATCH();
}
Q_Local_Move : {
    uint64_t i_ = LOCAL_AT(pc), j_ = LOCAL_AT(pc + 5);
    // A free slot is asked for although none is used, because the plain push needs one. With equal
    // flags on both locals it is enough to copy the word.
    if (i_ >= LC || j_ >= LC || d >= kScriptStackCapacity || LF[i_] != LF[j_]) goto L_OpPushVariable;
    LV[j_] = LV[i_];
    pc += 9;
    DISPATCH();
}
Q_Local_Increment:
Q_Local_Decrement : {
    uint64_t i_ = LOCAL_AT(pc);
    if (i_ >= LC || LF[i_] || d + 2 > kScriptStackCapacity) goto L_OpPushVariable;
    uint64_t step = IMMEDIATE_AT(pc + 5);
    // The arithmetic opcode lies 13 bytes on, after the 4-byte local, the push opcode and the
    // 8-byte constant. The whole sequence takes 19 bytes from pc, up to the end of the store's
    // operand.
    LV[i_] = pc[13] == OpIntAdd ? LV[i_] + step : LV[i_] - step;
    pc += 19;
    DISPATCH();
}
Q_Local_IncrementJump : {
    uint64_t i_ = LOCAL_AT(pc);
    if (i_ >= LC || LF[i_] || d + 2 > kScriptStackCapacity) goto L_OpPushVariable;
    uint64_t step = IMMEDIATE_AT(pc + 5);
    LV[i_] = pc[13] == OpIntAdd ? LV[i_] + step : LV[i_] - step;
    // op moves to the jump so that a stop in TICK is reported there, as it would be for the plain
    // jump. The local is already updated by then.
    op = pc + 19;
    JUMP_INSIDE(op + 1);
    DISPATCH();
}
Q_Global_CallGlobal : {
    int64_t v = ScriptOperandRead<int32_t>(pc);
    // A negative operand names a local; cast to unsigned it is huge and takes the plain path. The
    // value is not pushed at all, but a full stack is still left to the plain push to report.
    if ((uint64_t)v >= GC || !GF[v] || d >= kScriptStackCapacity) goto L_OpPushVariable;
    callFunction = GV[v];
    // op and callReturn are set as if the call instruction itself had been dispatched, so errors
    // and the back trace show the right place. do_call looks at the function value, null included.
    op = pc + 4;
    pc = op + 1;
    callReturn = (uint64_t)(pc - code);
    goto do_call;
}
Q_Frame_PopLocalsJump : {
    uint16_t count = ScriptOperandRead<uint16_t>(pc);
    if ((int64_t)LC - count < fp + 1) goto L_OpPopLocals;
    LC -= count;
    T->localCount = LC;
    op = pc + 2;
    JUMP_INSIDE(op + 1);
    DISPATCH();
}
#undef LOCAL_AT
#undef IMMEDIATE_AT

L_OpPushVariable : {
    // Negative operands name locals of the current frame and the others name globals. With fp at
    // 4, operand -1 reads local 5 and operand -2 local 6.
    int64_t v = ScriptOperandRead<int32_t>(pc);
    pc += 4;
    ROOM(1);
    if (v < 0) {
        uint64_t index = (uint64_t)(fp - v);
        if (index >= LC) goto malformed;
        PUSH(LV[index], LF[index]);
        // Lookahead: a second local pushed at once (a[i], i < n) when there is room.
        if (*pc == OpPushVariable && d < kScriptStackCapacity) {
            int64_t w = ScriptOperandRead<int32_t>(pc + 1);
            uint64_t second = (uint64_t)(fp - w);
            // Only a valid local is taken along. A global, or a local out of range, is left to the
            // next dispatch, which handles or refuses it in the usual way.
            if (w < 0 && second < LC) {
                op = pc;
                pc += 5;
                PUSH(LV[second], LF[second]);
            }
        }
    } else {
        if ((uint64_t)v >= GC) goto malformed;
        PUSH(GV[v], GF[v]);
    }
    DISPATCH();
}
L_OpStoreVariable : {
    int64_t v = ScriptOperandRead<int32_t>(pc);
    pc += 4;
    NEED(1);
    d--;
    if (v < 0) {
        uint64_t index = (uint64_t)(fp - v);
        // A local keeps the flag it was declared with, so a value of the other sort is malformed.
        // Storing it would have the collector follow a number or miss a reference.
        if (index >= LC || LF[index] != F[d]) goto malformed;
        LV[index] = S[d];
    } else {
        if ((uint64_t)v >= GC || GF[v] != F[d]) goto malformed;
        GV[v] = S[d];
    }
    DISPATCH();
}
L_OpEnterFunction : {
    uint16_t count = ScriptOperandRead<uint16_t>(pc);
    const uint8_t* flags = pc + 2;
    if ((uint64_t)(flags - code) + count > codeSize) goto malformed;
    pc += 2 + count;
    // Moves the parameters from the stack into new locals. The top of the stack becomes the first
    // parameter: with a pushed last and b before it, a is local fp + 1 and b local fp + 2.
    NEED(count);
    // The arguments are still on the stack while the block may be replaced. The addresses are
    // taken from T only afterwards, and RELOAD_LOCALS brings the register copies up to date at the
    // end.
    if (T->localCount + count > T->localCapacity && !COLLECTING(LocalsReserve(context, T, T->localCount + count)))
        return 0;
    uint64_t base = T->localCount;
    uint64_t* values = T->localValues + base;
    uint8_t* localFlags = T->localFlags + base;
    for (uint16_t i = 0; i < count; i++) {
        uint64_t slot = d - 1 - i;
        uint8_t flag = flags[i] != 0;
        // A plain 0 may stand for null; anything else must carry the slot's flag.
        if (F[slot] != flag && !(flag && S[slot] == 0)) goto malformed;
        values[i] = S[slot];
        localFlags[i] = flag;
    }
    d -= count;
    T->localCount = base + count;
    RELOAD_LOCALS();
    DISPATCH();
}
L_OpDeclareLocals : {
    uint16_t count = ScriptOperandRead<uint16_t>(pc);
    const uint8_t* flags = pc + 2;
    if ((uint64_t)(flags - code) + count > codeSize) goto malformed;
    pc += 2 + count;
    if (T->localCount + count > T->localCapacity && !COLLECTING(LocalsReserve(context, T, T->localCount + count)))
        return 0;
    uint64_t base = T->localCount;
    for (uint16_t i = 0; i < count; i++) {
        // Each slot is cleared before localCount covers it, so the collector does not meet a stale
        // word under a managed flag.
        T->localValues[base + i] = 0;
        T->localFlags[base + i] = flags[i] != 0;
    }
    T->localCount = base + count;
    RELOAD_LOCALS();
    DISPATCH();
}
L_OpPopLocals : {
    uint16_t count = ScriptOperandRead<uint16_t>(pc);
    pc += 2;
    // fp + 1 is where the current frame begins, so the caller's locals cannot be popped. The
    // comparison is signed because LC - count may fall below 0.
    if ((int64_t)LC - count < fp + 1) goto malformed;
    LC -= count;
    T->localCount = LC;
    DISPATCH();
}

L_OpPop:
    NEED(1);
    d--;
    DISPATCH();
L_OpDuplicate:
    NEED(1);
    ROOM(1);
    PUSH(S[d - 1], F[d - 1]);
    DISPATCH();
// Flags move together with their words; a word left with the other's flag would mislead the
// collector.
L_OpSwap : {
    NEED(2);
    uint64_t v = S[d - 1];
    uint8_t f = F[d - 1];
    S[d - 1] = S[d - 2];
    F[d - 1] = F[d - 2];
    S[d - 2] = v;
    F[d - 2] = f;
    DISPATCH();
}
// The third value from the top comes to the top: a b c, with c on top, becomes b c a.
L_OpRotate : {
    NEED(3);
    uint64_t v = S[d - 3];
    uint8_t f = F[d - 3];
    S[d - 3] = S[d - 2];
    F[d - 3] = F[d - 2];
    S[d - 2] = S[d - 1];
    F[d - 2] = F[d - 1];
    S[d - 1] = v;
    F[d - 1] = f;
    DISPATCH();
}

L_OpJump:
    JUMP_TO(pc);
    DISPATCH();
L_OpJumpIfFalse:
    NEED(1);
    d--;
    if (S[d] == 0)
        JUMP_TO(pc);
    else
        pc += 4;
    DISPATCH();
// The left side of a short-circuit and. A value of 0 stays on the stack as the result and the
// right side is jumped over; any other value is dropped and the right side supplies the result.
L_OpAndJump:
    NEED(1);
    if (S[d - 1] == 0) {
        JUMP_TO(pc);
    } else {
        d--;
        pc += 4;
    }
    DISPATCH();
// The mirror image for or: a value other than 0 stays as the result and jumps, while 0 is dropped.
L_OpOrJump:
    NEED(1);
    if (S[d - 1] != 0) {
        JUMP_TO(pc);
    } else {
        d--;
        pc += 4;
    }
    DISPATCH();
L_OpAssert:
    NEED(1);
    d--;
    if (S[d] == 0) ERROR("Assertion failed.\n");
    DISPATCH();

    // ---- Calls ----
L_OpCallFunctionValue:
    NEED(1);
    // The value is popped before the call so that the arguments lie on top for OpEnterFunction.
    // From here on it is held only in callFunction, and the walk in do_call makes no heap entry.
    if (!F[d - 1]) goto malformed;
    callFunction = S[--d];
    callReturn = (uint64_t)(pc - code);
// Also entered from the fused global call and from the first run of a task. callFunction,
// callReturn and op must be set beforehand. The loop goes from the outermost wrapper inwards until
// it reaches a function entry, and gathers what the wrappers ask for on return.
do_call : {
    uint64_t flags = 0;
    uint64_t function = callFunction;
    while (true) {
        if (function == 0) ERROR("Function pointer was null.\n");
        if (function >= context->capacity) goto malformed;
        const ScriptHeapEntry* entry = &context->entries[function];
        if (entry->kind == kScriptHeapFunction) break;
        switch (entry->kind) {
            case kScriptHeapCurried:
                // The outermost argument is pushed first. When f is curried with 1 and the result
                // with 2, the walk pushes 2 and then 1, so 1 ends on top and becomes the first
                // parameter.
                ROOM(1);
                PUSH(entry->second.word, entry->payloadManaged);
                break;
            case kScriptHeapAssertWrapper: flags |= kScriptBackTraceAssert; break;
            case kScriptHeapDiscardWrapper: flags |= kScriptBackTraceDiscard; break;
            default: goto malformed;
        }
        function = entry->first.word;
    }
    uint64_t target = context->entries[function].first.word;
    if (target >= codeSize) goto malformed;
    // A call spends a step like a backward jump, so recursion without loops is bounded by the
    // budget as well.
    TICK();
    if (T->backTraceCount >= kScriptBackTraceCapacity) ERROR("Back trace overflow.\n");
    // One word records the return offset, the wrapper flags and the caller's frame; do_return
    // takes all three back out of it. The capacity test above therefore also limits how deep calls
    // can nest.
    T->backTrace[T->backTraceCount++] = ScriptBackTraceMake(callReturn, flags, fp);
    // The frame begins after all locals present now, so the parameters that OpEnterFunction stores
    // next get the indexes from fp + 1 on.
    fp = (int64_t)LC - 1;
    pc = code + target;
    DISPATCH();
}
L_OpReturn:
do_return : {
    // Every local from fp + 1 on belonged to the function, parameters included, and is dropped
    // here. Its result, if it has one, stays on the stack.
    if (fp + 1 > (int64_t)LC) goto malformed;
    LC = (uint64_t)(fp + 1);
    T->localCount = LC;
    if (T->backTraceCount == 0) goto end_of_call;
    uint64_t entry = T->backTrace[T->backTraceCount - 1];
    // When a function value went through both kinds of wrapper, discarding comes first and the
    // result is not tested.
    if (entry & kScriptBackTraceDiscard) {
        NEED(1);
        d--;
    } else if (entry & kScriptBackTraceAssert) {
        NEED(1);
        d--;
        if (S[d] == 0) ERROR("Return value was false on an asserting function pointer.\n");
    }
    // Lowered only after the assertion, so the failing call is still in the back trace when the
    // error is reported.
    T->backTraceCount--;
    pc = code + ScriptBackTraceReturn(entry);
    fp = ScriptBackTraceFrame(entry);
    DISPATCH();
}
L_OpEndOfScript:
end_of_call:
    SAVE();
    // The main task may end only when it is the sole task left. A spawned task does not finish
    // here but through OpAwait at its end offset.
    if (context->allTasks == T && !T->nextTask && !T->spawned) return 1;
    gScriptCompiler.reported = 0;
    PrintErrorGeneral("Script ended with unfinished tasks.\n");
    return 0;

L_OpExternalCall : {
    uint16_t index = ScriptOperandRead<uint16_t>(pc);
    pc += 2;
    if (index >= context->externalCount) goto malformed;
    const ScriptExternalFunction* external = &context->externals[index];
    // Errors raised inside the external function are reported at this offset, since it has no
    // access to op.
    context->externalCallOffset = (uint64_t)(op - code);
    SAVE();
    if (external->host) {
        // Results of an earlier call are cleared, so a host function that returns nothing pushes
        // nothing.
        T->hostConsumed = 0;
        T->hostReturnKind = kScriptReturnNone;
        T->hostReturnValue = 0;
        bool ok = external->host(context);
        if (!ok || context->outOfMemory) {
            T->hostReturnKind = 0;
            return 0;
        }
        // The parameters stay on the stack, and so on a root, for the whole host call; the
        // function only counts what it consumed. The count is checked against the depth before it
        // is taken off, because the depth is unsigned.
        if (T->hostConsumed > T->depth) goto malformed;
        T->depth -= T->hostConsumed;
        uint32_t kind = T->hostReturnKind;
        uint64_t value = T->hostReturnValue;
        int pushed = ScriptPushHostResult(context, kind, value);
        T->hostReturnKind = 0;
        if (!pushed) return context->outOfMemory ? 0 : -1;
    } else {
        uint64_t value = 0;
        // A builtin answers with the return kind itself when it succeeds. Any result below 1 ends
        // the run and is passed to the caller of ScriptExecute.
        int result = external->builtin(context, &value);
        if (result < 1) return result;
        if (!ScriptPushHostResult(context, (uint32_t)result, value)) return context->outOfMemory ? 0 : -1;
    }
    d = T->depth;
    // The instruction also ends the script function that contains it, so no OpReturn is needed
    // after it.
    goto do_return;
}

    // ---- Tasks ----
L_OpAsync : {
    NEED(1);
    if (!F[d - 1]) goto malformed;
    ScriptTask* task = COLLECTING(ScriptTaskCreate(context, (int64_t)(context->lastTaskId + 1)));
    if (!task) return 0;
    // The id is used up only once the task exists, so a failed creation does not advance the
    // counter.
    context->lastTaskId++;
    // The plain -1 at the bottom is the marker OpAwait looks for when the task's function has
    // returned. The function value above it is taken off when the task first runs.
    task->stack[0] = (uint64_t)-1;
    task->stackFlags[0] = 0;
    task->stack[1] = S[d - 1];
    task->stackFlags[1] = 1;
    task->depth = 2;
    task->spawned = 1;
    if (!ScriptTaskLink(context, task)) {
        ScriptTaskFree(context, task);
        return 0;
    }
    // The new task only becomes ready; the current one runs on until it waits. The id then
    // replaces the function value as the result of the instruction.
    ReadyPush(context, task);
    S[d - 1] = (uint64_t)task->id;
    F[d - 1] = 0;
    DISPATCH();
}
L_OpAwait : {
    // The instruction has two uses, told apart by the flag: a managed value is a list of task ids
    // to wait for, and a plain one is the end marker of a spawned task.
    NEED(1);
    if (!F[d - 1]) {
        // The end of a spawned task: its function returned to offset 1.
        if ((int64_t)S[d - 1] != -1 || d != 1 || !T->spawned) goto malformed;
        ScriptTask* ended = T;
        TaskUnlink(context, ended);
        for (uint64_t i = 0; i < ended->waiterCount; i++) {
            ScriptTask* waiter = ended->waiters[i];
            if (!waiter) continue;
            waiter->wakeValue = ended->id;
            // Wakes the waiter once only: its places in all tasks it waits for are cleared, the
            // ended one included, so no task ending later readies it again. Slots are set to null
            // and not closed up, because other registrations refer to their positions by number.
            for (uint64_t r = 0; r < waiter->registrationCount; r++) {
                ScriptTaskRegistration* registration = &waiter->registrations[r];
                registration->target->waiters[registration->slot] = nullptr;
            }
            waiter->registrationCount = 0;
            ReadyPush(context, waiter);
        }
        switchId = ended->id;
        context->currentTask = nullptr;
        // Freed only now, since the loop above still writes into its waiters through the
        // registrations. switchId keeps the id for the report in switch_task.
        ScriptTaskFree(context, ended);
        T = nullptr;
        goto switch_task;
    }
    ScriptHeapEntry* list;
    ENTRY_AT(d - 1, list);
    if (list->kind != kScriptHeapList || list->payloadManaged) goto malformed;
    T->wakeValue = -1;
    T->started = 1;
    // Execution resumes behind this instruction, with the list's slot then holding the id of the
    // task that ended.
    T->savedOffset = (uint64_t)(pc - code);
    T->savedFrame = fp;
    uint32_t length = list->first.list.length;
    // With nothing to wait for, the answer is -1 and the task goes on without a switch.
    if (length == 0) {
        S[d - 1] = (uint64_t)-1;
        F[d - 1] = 0;
        DISPATCH();
    }
    for (uint32_t i = 0; i < length; i++) {
        int64_t id = (int64_t)list->second.items[i];
        // An id that is not in the table counts as ended, and the first one in list order is the
        // answer at once. This pass also makes sure that the lookups in the registering loop below
        // find a task.
        if (!TaskFind(context, id)) {
            S[d - 1] = (uint64_t)id;
            F[d - 1] = 0;
            DISPATCH();
        }
    }
    SAVE();
    // Every named task once, however often the list names it.
    uint64_t stamp = ++context->awaitStamp;
    for (uint32_t i = 0; i < length; i++) {
        ScriptTask* task = TaskFind(context, (int64_t)list->second.items[i]);
        if (task->awaitStamp == stamp) continue;
        task->awaitStamp = stamp;
        if (task->waiterCount == task->waiterCapacity) {
            uint64_t capacity = task->waiterCapacity ? task->waiterCapacity * 2 : 4;
            ScriptTask** grown = (ScriptTask**)ScriptMemoryReallocate(
                context, task->waiters, task->waiterCapacity * sizeof(ScriptTask*), capacity * sizeof(ScriptTask*));
            if (!grown) return 0;
            task->waiters = grown;
            task->waiterCapacity = capacity;
        }
        if (T->registrationCount == T->registrationCapacity) {
            uint64_t capacity = T->registrationCapacity ? 2 * T->registrationCapacity : 4;
            ScriptTaskRegistration* registrations = (ScriptTaskRegistration*)ScriptMemoryReallocate(
                context, T->registrations, T->registrationCapacity * sizeof(ScriptTaskRegistration),
                capacity * sizeof(ScriptTaskRegistration));
            if (!registrations) return 0;
            T->registrations = registrations;
            T->registrationCapacity = capacity;
        }
        // The link is stored on both sides: the waiter notes the task and its slot there, and that
        // slot holds the waiter. Ending a task needs both to clear the waiter everywhere.
        T->registrations[T->registrationCount++] = ScriptTaskRegistration{task, task->waiterCount};
        task->waiters[task->waiterCount++] = T;
    }
    switchId = T->id;
    goto switch_task;
}
switch_task : {
    // T is null when the previous task has just ended and been freed, so there is no depth left to
    // save.
    if (T) SAVE();
    ScriptTask* next = ReadyPop(context);
    // No ready task means that each remaining one waits for another, so the run cannot go on. The
    // report lists who holds up whom, passing over slots that were cleared.
    if (!next) {
        ScriptRuntimeError(context, (uint64_t)(op - code), "No tasks can run if this task (ID %ld) starts waiting.\n",
                           (long)switchId);
        ScriptPrint("All tasks:\n");
        for (ScriptTask* task = context->allTasks; task; task = task->nextTask) {
            ScriptPrint("\t%ld blocks ", (long)task->id);
            const char* separator = "";
            for (uint64_t i = 0; i < task->waiterCount; i++) {
                if (!task->waiters[i]) continue;
                ScriptPrint("%s%ld", separator, (long)task->waiters[i]->id);
                separator = ", ";
            }
            ScriptPrint("\n");
            // savedOffset lies just behind the waiting OpAwait, which has no operands, so one less
            // is the instruction itself.
            ScriptPrintBackTrace(context, task->savedOffset - 1, task, "\t");
        }
        return 0;
    }
    context->currentTask = next;
    LOAD_TASK();
    if (T->started) {
        if (d == 0) goto malformed;
        // The id that woke the task takes the place of the list it waited on, and the flag turns
        // plain with it.
        S[d - 1] = (uint64_t)T->wakeValue;
        F[d - 1] = 0;
        pc = code + T->savedOffset;
        fp = T->savedFrame;
        DISPATCH();
    }
    // First run: call the function value on the stack, returning to offset 1.
    NEED(1);
    if (!F[d - 1]) goto malformed;
    // The marker -1 remains below as the only stack value. The return offset leads to the OpAwait
    // that ends the task.
    callFunction = S[--d];
    callReturn = kScriptTaskEndOffset;
    fp = (int64_t)T->localCount - 1;
    op = code + kScriptTaskEndOffset;
    goto do_call;
}

    // ---- Wrappers ----
L_OpDiscardWrapper:
L_OpAssertWrapper : {
    NEED(1);
    if (!F[d - 1] || S[d - 1] >= context->capacity) goto malformed;
    uint64_t index;
    // The wrapped function stays on the stack during the allocation and is read from there again
    // afterwards, as its slot is the root that keeps it alive.
    ALLOCATE(index);
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = *op == OpDiscardWrapper ? kScriptHeapDiscardWrapper : kScriptHeapAssertWrapper;
    entry->first.word = S[d - 1];
    S[d - 1] = index;
    DISPATCH();
}
L_OpCurry : {
    NEED(2);
    // The function lies below the argument, and any heap value is accepted here; do_call refuses
    // what it cannot call.
    if (!F[d - 2] || S[d - 2] >= context->capacity) goto malformed;
    uint64_t index;
    ALLOCATE(index);
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapCurried;
    entry->first.word = S[d - 2];
    // The argument's flag is kept with it, both for the collector and for the push when the
    // function is called. The depth drops only after the entry holds both values.
    entry->payloadManaged = F[d - 1];
    entry->second.word = S[d - 1];
    d--;
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}

    // ---- Error values and boxes ----
L_OpWrapSuccess : {
    // Error entries have first.word 1 with the result as payload on success, and 0 with the code
    // string as payload on failure. Null stands for a failure without a code.
    NEED(1);
    uint64_t index;
    ALLOCATE(index);
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapError;
    entry->first.word = 1;
    entry->payloadManaged = F[d - 1];
    entry->second.word = S[d - 1];
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpBoxAny : {
    // The operand is the address of a type node held as a plain word. OpCast reads it back as a
    // pointer, so the node must live as long as the boxed value.
    uint64_t type = ScriptOperandRead<uint64_t>(pc);
    pc += 8;
    NEED(1);
    uint64_t index;
    ALLOCATE(index);
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapAny;
    entry->first.word = type;
    entry->payloadManaged = F[d - 1];
    entry->second.word = S[d - 1];
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpCast : {
    uint64_t type = ScriptOperandRead<uint64_t>(pc);
    pc += 8;
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    // ENTRY_AT lets null through, since index 0 is a valid entry, so null has to be reported
    // before the kind is judged.
    if (S[d - 1] == 0) ERROR("The object is null.\n");
    if (entry->kind != kScriptHeapAny) goto malformed;
    // The types are compared by ASTTypesEqual and not by address, so two nodes that describe equal
    // types match.
    if (!ASTTypesEqual((const ASTNode*)entry->first.word, (const ASTNode*)type)) ERROR("Invalid cast.\n");
    S[d - 1] = entry->second.word;
    F[d - 1] = entry->payloadManaged;
    DISPATCH();
}
L_OpAssertSuccess : {
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] == 0) ERROR("Assertion failed. Unknown error.\n");
    if (entry->kind != kScriptHeapError) goto malformed;
    if (!entry->first.word) {
        const char* text;
        uint64_t length;
        // A payload that is not managed cannot be a code string, so the report shows an empty
        // code. Running out of memory while flattening has its own report and leaves without a
        // second one.
        if (!entry->payloadManaged || !COLLECTING(ScriptStringFlatten(context, entry->second.word, &text, &length))) {
            if (context->outOfMemory) return 0;
            text = "";
            length = 0;
        }
        ERROR("Assertion failed.\nThe error code is: '%.*s'.\n", (int)length, text);
    }
    S[d - 1] = entry->second.word;
    F[d - 1] = entry->payloadManaged;
    DISPATCH();
}
L_OpIsSuccess : {
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] && entry->kind != kScriptHeapError) goto malformed;
    // Null reads as failure, so the test gives 0 for it instead of raising an error.
    S[d - 1] = S[d - 1] ? entry->first.word != 0 : 0;
    F[d - 1] = 0;
    DISPATCH();
}
L_OpErrorCode : {
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] == 0) {
        // The slot held null and so is flagged as managed already; the new string needs no change
        // to the flag.
        uint64_t index = COLLECTING(ScriptStringCreate(context, "UNKNOWN", 7));
        if (!index) return 0;
        S[d - 1] = index;
        DISPATCH();
    }
    if (entry->kind != kScriptHeapError) goto malformed;
    // A success has no code and gives null, which is again a valid managed value.
    S[d - 1] = entry->first.word ? 0 : entry->second.word;
    DISPATCH();
}
L_OpDefault : {
    NEED(2);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 2, entry);
    if (S[d - 2] && entry->kind != kScriptHeapError) goto malformed;
    // Both values have been computed by now: the error value lies below and the fallback on top.
    // Null and failure choose the fallback; success chooses the payload with its own flag.
    if (S[d - 2] && entry->first.word) {
        S[d - 2] = entry->second.word;
        F[d - 2] = entry->payloadManaged;
    } else {
        S[d - 2] = S[d - 1];
        F[d - 2] = F[d - 1];
    }
    d--;
    DISPATCH();
}
L_OpNew : {
    int16_t shape = ScriptOperandRead<int16_t>(pc);
    pc += 2;
    // Shapes of 0 and above are structs with that many fields, while negative ones choose the
    // other kinds by range. The lowest valid shape is the managed string map, so anything below it
    // is malformed.
    if (shape < kScriptNewStringMapManaged) goto malformed;
    // The two error shapes take a code from the stack and replace it, so they need no free slot
    // and are dealt with before ROOM.
    if (shape == kScriptNewPlainError || shape == kScriptNewManagedError) {
        NEED(1);
        ScriptHeapEntry* code_;
        ENTRY_AT(d - 1, code_);
        if (!IsStringKind(code_->kind)) goto malformed;
        uint64_t index;
        ALLOCATE(index);
        ScriptHeapEntry* entry = &context->entries[index];
        entry->kind = kScriptHeapError;
        entry->first.word = 0;
        // The code is a string whatever the payload type: the collector must see it.
        entry->payloadManaged = 1;
        entry->second.word = S[d - 1];
        S[d - 1] = index;
        DISPATCH();
    }
    ROOM(1);
    uint64_t* block = nullptr;
    uint64_t blockBytes = 0;
    if (shape > 0) {
        // One block holds the flag bytes first and the 8-byte fields after them. The entry's items
        // pointer leads to the first field, and the flags are found from there.
        blockBytes = ScriptStructFlagBytes((uint64_t)shape) + 8 * (uint64_t)shape;
        block = (uint64_t*)COLLECTING(ScriptMemoryAllocate(context, blockBytes));
        if (!block) return 0;
        memset(block, 0, blockBytes);
    }
    uint64_t index = COLLECTING(ScriptHeapAllocate(context));
    // The block belongs to no entry yet, so nothing else would free it.
    if (!index) {
        ScriptMemoryFree(context, block, blockBytes);
        return 0;
    }
    ScriptHeapEntry* entry = &context->entries[index];
    // The block was zeroed, so each field starts as 0 with a plain flag. A struct without fields
    // has no block at all.
    if (shape >= 0) {
        entry->kind = kScriptHeapStruct;
        entry->first.list.length = (uint32_t)shape;
        entry->second.items = shape ? (uint64_t*)((uint8_t*)block + ScriptStructFlagBytes((uint64_t)shape)) : nullptr;
    } else if (shape >= kScriptNewManagedList) {
        entry->kind = kScriptHeapList;
        entry->payloadManaged = shape == kScriptNewManagedList;
    } else {
        entry->kind = shape >= kScriptNewIntMapManaged ? kScriptHeapIntMap : kScriptHeapStringMap;
        entry->payloadManaged = shape == kScriptNewIntMapManaged || shape == kScriptNewStringMapManaged;
    }
    PUSH(index, 1);
    DISPATCH();
}

    // ---- Structs ----
L_OpFieldRead : {
    int64_t operand = ScriptOperandRead<int16_t>(pc);
    pc += 2;
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] == 0) ERROR("The struct is null.\n");
    if (entry->kind != kScriptHeapStruct) goto malformed;
    // The sign of the operand tells the sort of field, and its complement is the number: -1 is
    // managed field 0 and -3 managed field 2.
    uint8_t managed = operand < 0;
    uint64_t field = managed ? (uint64_t)~operand : (uint64_t)operand;
    if (field >= entry->first.list.length) goto malformed;
    uint64_t value = entry->second.items[field];
    uint8_t flag = *ScriptStructFlag(entry, field);
    // A managed field that was not stored yet still has the plain flag and the value 0, and reads
    // as null. Any other mismatch is malformed.
    if (flag != managed && !(managed && value == 0)) goto malformed;
    S[d - 1] = value;
    F[d - 1] = managed;
    DISPATCH();
}
L_OpFieldStore : {
    int64_t operand = ScriptOperandRead<int32_t>(pc);
    pc += 4;
    NEED(2);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] == 0) ERROR("The struct is null.\n");
    if (entry->kind != kScriptHeapStruct) goto malformed;
    uint8_t managed = operand < 0;
    uint64_t field = managed ? (uint64_t)~operand : (uint64_t)operand;
    // The struct is on top and the value below it. The value must be of the sort the operand
    // names, because the operand also sets the field's flag.
    if (field >= entry->first.list.length || F[d - 2] != managed) goto malformed;
    // The store sets the field's flag, so the collector sees every managed field.
    entry->second.items[field] = S[d - 2];
    *ScriptStructFlag(entry, field) = managed;
    d -= 2;
    DISPATCH();
}

    // ---- Strings ----
L_OpConcatenate : {
    NEED(2);
    ScriptHeapEntry *a, *b;
    ENTRY_AT(d - 2, a);
    ENTRY_AT(d - 1, b);
    if (!IsStringKind(a->kind) || !IsStringKind(b->kind)) goto malformed;
    {
        // Charged by the shorter side: joining 1000 and 5000 bytes costs 1000 >> 8 = 3 steps.
        uint64_t aLength = ScriptStringLength(context, S[d - 2]), bLength = ScriptStringLength(context, S[d - 1]);
        SPEND(aLength < bLength ? aLength : bLength);
    }
    uint64_t index = COLLECTING(ScriptStringConcatenate(context, S[d - 2], S[d - 1]));
    if (!index) return 0;
    d--;
    S[d - 1] = index;
    DISPATCH();
}
L_OpStringEqual:
L_OpStringNotEqual : {
    NEED(2);
    ScriptHeapEntry *a, *b;
    ENTRY_AT(d - 2, a);
    ENTRY_AT(d - 1, b);
    if (!IsStringKind(a->kind) || !IsStringKind(b->kind)) goto malformed;
    const char *aText, *bText;
    uint64_t aLength, bLength;
    // A tree is flattened and a marked string interned here. The operands stay on the stack
    // throughout, so their texts remain owned.
    if (!ComparedText(a, S[d - 2], &aText, &aLength) &&
        !COLLECTING(ScriptStringFlattenInterned(context, S[d - 2], &aText, &aLength)))
        return 0;
    if (!ComparedText(b, S[d - 1], &bText, &bLength) &&
        !COLLECTING(ScriptStringFlattenInterned(context, S[d - 1], &bText, &bLength)))
        return 0;
    SPEND(aLength + bLength);
    // Interned strings with the same text share one pointer, which settles equality without
    // reading. Different pointers prove nothing here, since either string may not be interned, so
    // the bytes are compared.
    bool equal = aLength == bLength && (aLength == 0 || aText == bText || memcmp(aText, bText, aLength) == 0);
    bool result = *op == OpStringEqual ? equal : !equal;
    // A comparison whose result goes straight into OpJumpIfFalse branches at once.
    if (*pc == OpJumpIfFalse) {
        d -= 2;
        op = pc++;
        if (!result)
            JUMP_TO(pc);
        else
            pc += 4;
        DISPATCH();
    }
    d--;
    S[d - 1] = result;
    F[d - 1] = 0;
    DISPATCH();
}
L_OpInterpolateString:
L_OpInterpolateBool:
L_OpInterpolateInt:
L_OpInterpolateFloat:
L_OpInterpolateIntList : {
    // Five instructions share this code: prefix, value and suffix lie on the stack in that order,
    // and *op chooses how the value becomes text. The total length is worked out first, so the
    // result is written in one go into storage of that size.
    NEED(3);
    ScriptHeapEntry *prefixEntry, *suffixEntry;
    ENTRY_AT(d - 3, prefixEntry);
    ENTRY_AT(d - 1, suffixEntry);
    if (!IsStringKind(prefixEntry->kind) || !IsStringKind(suffixEntry->kind)) goto malformed;
    uint64_t middle = S[d - 2];
    const ScriptHeapEntry* list = nullptr;
    const char* middleText = "";
    uint64_t middleLength = 0;
    char number[32];
    switch (*op) {
        case OpInterpolateString: {
            ScriptHeapEntry* entry;
            ENTRY_AT(d - 2, entry);
            if (!IsStringKind(entry->kind)) goto malformed;
            if (!COLLECTING(ScriptStringFlatten(context, middle, &middleText, &middleLength))) return 0;
            break;
        }
        case OpInterpolateBool:
            middleText = middle ? "true" : "false";
            middleLength = middle ? 4 : 5;
            break;
        case OpInterpolateInt:
            middleLength = (uint64_t)ScriptFormatInt((int64_t)middle, number);
            middleText = number;
            break;
        case OpInterpolateFloat:
            middleLength = (uint64_t)ScriptFormatFloat(AsFloat(middle), number);
            middleText = number;
            break;
        default: {
            ScriptHeapEntry* entry;
            ENTRY_AT(d - 2, entry);
            // Null is tested before the kind, so a null list prints as null and is not malformed.
            if (middle == 0) {
                middleText = "null";
                middleLength = 4;
            } else if (entry->kind != kScriptHeapList || entry->payloadManaged) {
                goto malformed;
            } else if (entry->first.list.length == 0) {
                middleText = "[]";
                middleLength = 2;
            } else {
                list = entry;
                middleLength = 4; // "[ " and " ]"
                // The first pass only measures and the second writes in the same format, so the
                // two must stay in step. The items 7 and 42 give 4 + 1 + 2 + 2 = 9 characters,
                // printed as [ 7, 42 ].
                for (uint32_t i = 0; i < list->first.list.length; i++)
                    middleLength += (i ? 2 : 0) + (uint64_t)ScriptFormatInt((int64_t)list->second.items[i], number);
            }
            break;
        }
    }
    const char *prefix, *suffix;
    uint64_t prefixLength, suffixLength;
    if (!COLLECTING(ScriptStringFlatten(context, S[d - 3], &prefix, &prefixLength))) return 0;
    if (!COLLECTING(ScriptStringFlatten(context, S[d - 1], &suffix, &suffixLength))) return 0;
    uint64_t total = prefixLength + middleLength + suffixLength;
    SPEND(total);
    char* bytes = COLLECTING(ScriptStringBytesAllocate(context, total));
    if (!bytes) return 0;
    char* at = bytes;
    if (prefixLength) memcpy(at, prefix, prefixLength);
    at += prefixLength;
    if (list) {
        memcpy(at, "[ ", 2);
        at += 2;
        for (uint32_t i = 0; i < list->first.list.length; i++) {
            if (i) {
                memcpy(at, ", ", 2);
                at += 2;
            }
            at += ScriptFormatInt((int64_t)list->second.items[i], at);
        }
        memcpy(at, " ]", 2);
        at += 2;
    } else if (middleLength) {
        memcpy(at, middleText, middleLength);
        at += middleLength;
    }
    if (suffixLength) memcpy(at, suffix, suffixLength);
    // The bytes pass to the new entry, or are freed by the call if it fails, so they need no
    // release here.
    uint64_t index = COLLECTING(ScriptStringAdopt(context, bytes, total));
    if (!index) return 0;
    d -= 2;
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpStringIndex : {
    NEED(2);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 2, entry);
    if (!IsStringKind(entry->kind)) goto malformed;
    const char* text;
    uint64_t length;
    // Only a tree is charged, by its whole length, because flattening has to copy it. A string
    // that is already flat costs nothing.
    if (entry->kind == kScriptHeapConcatenation) SPEND(entry->second.word);
    if (!COLLECTING(ScriptStringFlatten(context, S[d - 2], &text, &length))) return 0;
    uint64_t index = S[d - 1];
    // The index is unsigned, so a negative one is huge and fails here too; the cast makes the
    // message show it as negative.
    if (index >= length)
        ERROR("Index %ld out of bounds in string '%.*s' of length %ld.\n", (long)index, (int)length, text,
              (long)length);
    // Copied into a local first, so creating the new string does not depend on the old text.
    char byte = text[index];
    uint64_t result = COLLECTING(ScriptStringCreate(context, &byte, 1));
    if (!result) return 0;
    d--;
    S[d - 1] = result;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpStringByte : {
    NEED(2);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 2, entry);
    if (!IsStringKind(entry->kind)) goto malformed;
    const char* text;
    uint64_t length;
    if (entry->kind == kScriptHeapConcatenation) SPEND(entry->second.word);
    if (!COLLECTING(ScriptStringFlatten(context, S[d - 2], &text, &length))) return 0;
    uint64_t index = S[d - 1];
    d--;
    // A position outside the text gives -1 and no error. Bytes are widened without sign to 0..255,
    // so the two cannot be confused.
    S[d - 1] = index < length ? (uint64_t)(uint8_t)text[index] : (uint64_t)-1;
    F[d - 1] = 0;
    DISPATCH();
}
L_OpStringSlice : {
    NEED(3);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 3, entry);
    if (!IsStringKind(entry->kind)) goto malformed;
    const char* text;
    uint64_t length;
    if (entry->kind == kScriptHeapConcatenation) SPEND(entry->second.word);
    if (!COLLECTING(ScriptStringFlatten(context, S[d - 3], &text, &length))) return 0;
    // The start is on top and the end below it. The end is not included, so 1 to 3 of hello gives
    // el. Negative bounds are huge as unsigned numbers and fail the test.
    uint64_t from = S[d - 1], to = S[d - 2];
    if (!(from <= to && to <= length))
        ERROR("The slice range (%ld..%ld) is invalid for the string of length %ld.\n", (long)from, (long)to,
              (long)length);
    SPEND(to - from);
    uint64_t result;
    if (to == from) {
        result = COLLECTING(ScriptStringCreate(context, nullptr, 0));
    } else {
        char* bytes = COLLECTING(ScriptStringBytesAllocate(context, to - from));
        if (!bytes) return 0;
        memcpy(bytes, text + from, to - from);
        result = COLLECTING(ScriptStringAdopt(context, bytes, to - from));
    }
    if (!result) return 0;
    d -= 2;
    S[d - 1] = result;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpByteToString : {
    NEED(1);
    uint64_t value = S[d - 1];
    // A negative value is above 255 as an unsigned number, so this one test covers both ends of
    // the range.
    if (value > 255) {
        char number[32];
        int length = ScriptFormatInt((int64_t)value, number);
        ERROR("The byte %.*s is not in the range (0..255).\n", length, number);
    }
    char byte = (char)value;
    uint64_t index = COLLECTING(ScriptStringCreate(context, &byte, 1));
    if (!index) return 0;
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}
L_OpLength : {
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    uint64_t length;
    // A tree knows its length and is not flattened for it. Null gives 0 whatever it stands for, so
    // a null list or map has length 0 here, while most other instructions on them report an error.
    switch (entry->kind) {
        case kScriptHeapNull: length = 0; break;
        case kScriptHeapString: length = entry->first.string.length; break;
        case kScriptHeapConcatenation: length = entry->second.word; break;
        case kScriptHeapList:
        case kScriptHeapIntMap:
        case kScriptHeapStringMap: length = entry->first.list.length; break;
        default: goto malformed;
    }
    S[d - 1] = length;
    F[d - 1] = 0;
    DISPATCH();
}

// ---- Lists ----
#define LIST_AT(slot, out)                                \
    do {                                                  \
        ENTRY_AT(slot, out);                              \
        if (S[slot] == 0) ERROR("The list is null.\n");   \
        if (out->kind != kScriptHeapList) goto malformed; \
    } while (0)
L_OpListRead : {
    NEED(2);
    ScriptHeapEntry* list;
    LIST_AT(d - 2, list);
    if (F[d - 1]) goto malformed;
    uint64_t index = S[d - 1];
    // A negative index is huge as an unsigned number and is caught by the same test.
    if (index >= list->first.list.length)
        ERROR("The index %ld is not valid for the list, which has length %d.\n", (long)index,
              (int)list->first.list.length);
    d--;
    S[d - 1] = list->second.items[index];
    F[d - 1] = list->payloadManaged;
    DISPATCH();
}
L_OpListStore : {
    NEED(3);
    ScriptHeapEntry* list;
    LIST_AT(d - 2, list);
    // From the top down the stack holds the index, the list and the value. The value's flag must
    // equal the list's, since single items carry no flag of their own.
    if (F[d - 1] || F[d - 3] != list->payloadManaged) goto malformed;
    uint64_t index = S[d - 1];
    if (index >= list->first.list.length)
        ERROR("The index %ld is not valid for the list, which has length %d.\n", (long)index,
              (int)list->first.list.length);
    list->second.items[index] = S[d - 3];
    d -= 3;
    DISPATCH();
}
L_OpListAdd : {
    NEED(2);
    ScriptHeapEntry* list;
    LIST_AT(d - 2, list);
    if (F[d - 1] != list->payloadManaged) goto malformed;
    uint64_t length = list->first.list.length;
    if (length + 1 > kScriptMaxListLength)
        ERROR("The new length of the list is out of the supported range (0..1000000000).\n");
    if (length + 1 > list->first.list.capacity) {
        // Doubling from 4 keeps the number of copies small as a list grows item by item: 4, 8, 16
        // and so on, up to the maximum. The new pointer and capacity are stored only when the
        // allocation succeeded.
        uint64_t capacity = list->first.list.capacity ? 2 * (uint64_t)list->first.list.capacity : 4;
        if (capacity > kScriptMaxListLength) capacity = kScriptMaxListLength;
        uint64_t* items = (uint64_t*)COLLECTING(
            ScriptMemoryReallocate(context, list->second.items, 8 * (uint64_t)list->first.list.capacity, 8 * capacity));
        if (!items) return 0;
        list->second.items = items;
        list->first.list.capacity = (uint32_t)capacity;
    }
    list->second.items[length] = S[d - 1];
    list->first.list.length = (uint32_t)(length + 1);
    d -= 2;
    DISPATCH();
}
L_OpListInsert : {
    NEED(3);
    ScriptHeapEntry* list;
    LIST_AT(d - 3, list);
    if (F[d - 2] || F[d - 1] != list->payloadManaged) goto malformed;
    uint64_t length = list->first.list.length;
    uint64_t index = S[d - 2];
    if (length + 1 > kScriptMaxListLength)
        ERROR("The new length of the list is out of the supported range (0..1000000000).\n");
    // An index equal to the length is allowed and appends the item.
    if (index > length) ERROR("Cannot insert at index %ld. The list has length %ld.\n", (long)index, (long)length);
    if (length + 1 > list->first.list.capacity) {
        uint64_t capacity = list->first.list.capacity ? 2 * (uint64_t)list->first.list.capacity : 4;
        if (capacity > kScriptMaxListLength) capacity = kScriptMaxListLength;
        uint64_t* items = (uint64_t*)COLLECTING(
            ScriptMemoryReallocate(context, list->second.items, 8 * (uint64_t)list->first.list.capacity, 8 * capacity));
        if (!items) return 0;
        list->second.items = items;
        list->first.list.capacity = (uint32_t)capacity;
    }
    SPEND(8 * (length - index));
    // The ranges overlap, hence memmove. Inserting at index 2 into 5 items moves 3 of them, 24
    // bytes, one place up.
    memmove(list->second.items + index + 1, list->second.items + index, 8 * (length - index));
    list->second.items[index] = S[d - 1];
    list->first.list.length = (uint32_t)(length + 1);
    d -= 3;
    DISPATCH();
}
L_OpListInsertMany : {
    NEED(3);
    ScriptHeapEntry* list;
    LIST_AT(d - 3, list);
    if (F[d - 2] || F[d - 1]) goto malformed;
    int64_t count = (int64_t)S[d - 2];
    uint64_t index = S[d - 1];
    uint64_t length = list->first.list.length;
    if (count < 0) ERROR("The number of items to insert is negative (%ld).\n", (long)count);
    // The count is tested by itself first, so the sum in the second test cannot wrap.
    if ((uint64_t)count > kScriptMaxListLength || length + (uint64_t)count > kScriptMaxListLength)
        ERROR("The new length of the list (%ld + %ld = %ld) is out of the supported range (0..1000000000).\n",
              (long)length, (long)count, (long)(length + (uint64_t)count));
    uint64_t newLength = length + (uint64_t)count;
    if (index > length) ERROR("Cannot insert at index %ld. The list has length %ld.\n", (long)index, (long)length);
    if (newLength > list->first.list.capacity) {
        uint64_t capacity = list->first.list.capacity ? 2 * (uint64_t)list->first.list.capacity : 4;
        // When doubling is not enough, the list gets what it needs and 5 places more. With 10
        // items in 16 places, inserting 30 needs 40; doubling gives 32, so the capacity becomes
        // 45.
        if (capacity < newLength) capacity = newLength + 5;
        if (capacity > kScriptMaxListLength) capacity = kScriptMaxListLength;
        uint64_t* items = (uint64_t*)COLLECTING(
            ScriptMemoryReallocate(context, list->second.items, 8 * (uint64_t)list->first.list.capacity, 8 * capacity));
        if (!items) return 0;
        list->second.items = items;
        list->first.list.capacity = (uint32_t)capacity;
    }
    SPEND(8 * (length - index + (uint64_t)count));
    memmove(list->second.items + index + count, list->second.items + index, 8 * (length - index));
    // The opened gap still holds old words. Zeros make the new items 0 or null, so a managed list
    // does not keep duplicate references there.
    memset(list->second.items + index, 0, 8 * (uint64_t)count);
    list->first.list.length = (uint32_t)newLength;
    d -= 3;
    DISPATCH();
}
L_OpListDelete:
L_OpListDeleteMany : {
    bool many = *op == OpListDeleteMany;
    NEED(many ? 3 : 2);
    // The single form has no count on the stack, so its list lies one slot higher. Setting the
    // depth to this slot at the end removes all operands in either form.
    uint64_t listSlot = d - (many ? 3 : 2);
    ScriptHeapEntry* list;
    LIST_AT(listSlot, list);
    if (F[d - 1] || (many && F[d - 2])) goto malformed;
    int64_t index = (int64_t)S[d - 1];
    int64_t count = many ? (int64_t)S[d - 2] : 1;
    int64_t length = list->first.list.length;
    if (count < 0) ERROR("The number of items to delete is negative (%ld).\n", (long)count);
    int64_t newLength = length - count;
    if (newLength < 0 || newLength > (int64_t)kScriptMaxListLength)
        ERROR("The new length of the list (%ld - %ld = %ld) is out of the supported range (0..1000000000).\n",
              (long)length, (long)count, (long)newLength);
    // newLength is also the last valid start. Deleting 2 of 5 items leaves 3, so index 3 removes
    // the last two and index 4 is refused.
    if (index < 0 || index > newLength)
        ERROR("Cannot delete %ld items starting at index %ld. The list has length %ld.\n", (long)count, (long)index,
              (long)length);
    SPEND(8 * (uint64_t)(length - index - count));
    memmove(list->second.items + index, list->second.items + index + count, 8 * (uint64_t)(length - index - count));
    // The capacity is kept, so the storage can be filled again without another allocation.
    list->first.list.length = (uint32_t)newLength;
    d = listSlot;
    DISPATCH();
}
L_OpListDeleteLast : {
    NEED(1);
    ScriptHeapEntry* list;
    LIST_AT(d - 1, list);
    if (list->first.list.length == 0) ERROR("The list is empty.\n");
    list->first.list.length--;
    d--;
    DISPATCH();
}
L_OpDeleteAll : {
    NEED(1);
    ScriptHeapEntry* entry;
    ENTRY_AT(d - 1, entry);
    if (S[d - 1] == 0) ERROR("The object is null.\n");
    if (entry->kind == kScriptHeapList) {
        // Releases the storage, not just the items. The capacity gives the size that was counted,
        // so it may be set to 0 only afterwards. Maps need their own size formula, because their
        // block is laid out differently.
        ScriptMemoryFree(context, entry->second.items, 8 * (uint64_t)entry->first.list.capacity);
        entry->first.list.capacity = 0;
    } else if (entry->kind == kScriptHeapIntMap || entry->kind == kScriptHeapStringMap) {
        ScriptMemoryFree(context, entry->second.items, ScriptMapBlockBytes(entry->first.list.capacity));
        entry->first.list.capacity = 0;
    } else {
        goto malformed;
    }
    entry->second.items = nullptr;
    entry->first.list.length = 0;
    d--;
    DISPATCH();
}
L_OpListFirst:
L_OpListLast : {
    NEED(1);
    ScriptHeapEntry* list;
    LIST_AT(d - 1, list);
    uint32_t length = list->first.list.length;
    if (length == 0) ERROR("The list is empty.\n");
    S[d - 1] = list->second.items[*op == OpListFirst ? 0 : length - 1];
    F[d - 1] = list->payloadManaged;
    DISPATCH();
}
L_OpListResize : {
    NEED(2);
    ScriptHeapEntry* list;
    LIST_AT(d - 2, list);
    if (F[d - 1]) goto malformed;
    uint64_t length = S[d - 1];
    if (length > kScriptMaxListLength)
        ERROR("The new length of the list is out of the supported range (0..1000000000).\n");
    uint64_t old = list->first.list.length;
    if (length > old) SPEND(8 * (length - old));
    // An empty result keeps no storage, so the block is freed instead of being resized to 0 bytes.
    if (length == 0) {
        ScriptMemoryFree(context, list->second.items, 8 * (uint64_t)list->first.list.capacity);
        list->second.items = nullptr;
    } else {
        uint64_t* items = (uint64_t*)COLLECTING(
            ScriptMemoryReallocate(context, list->second.items, 8 * (uint64_t)list->first.list.capacity, 8 * length));
        if (!items) return 0;
        // New items must be 0 or null before the length covers them.
        if (length > old) memset(items + old, 0, 8 * (length - old));
        list->second.items = items;
    }
    list->first.list.length = (uint32_t)length;
    // Resizing fits the capacity exactly to the length. An OpListAdd right after a resize to 10
    // therefore has to grow the list, to 20.
    list->first.list.capacity = (uint32_t)length;
    d -= 2;
    DISPATCH();
}
L_OpListFind:
L_OpListFindString:
L_OpListFindAndDelete:
L_OpListFindAndDeleteString : {
    NEED(2);
    ScriptHeapEntry* list;
    LIST_AT(d - 2, list);
    // The forms differ in two ways: items are compared by their text or by their word, and a match
    // is reported or removed. By word, two strings match only if they are the same entry.
    bool byText = *op == OpListFindString || *op == OpListFindAndDeleteString;
    bool remove = *op == OpListFindAndDelete || *op == OpListFindAndDeleteString;
    if (F[d - 1] != list->payloadManaged) goto malformed;
    uint64_t item = S[d - 1];
    int64_t found = -1;
    uint32_t length = list->first.list.length;
    if (byText) {
        const char* text;
        uint64_t textLength;
        if (!COLLECTING(ScriptStringFlatten(context, item, &text, &textLength))) return 0;
        // The first match ends the loop. Null and an empty string both flatten to an empty text
        // and so match each other.
        for (uint32_t i = 0; i < length && found < 0; i++) {
            const char* at;
            uint64_t atLength;
            if (!ScriptStringFlatten(context, list->second.items[i], &at, &atLength)) return 0;
            if (CompareText(at, atLength, text, textLength) == 0) found = i;
        }
    } else {
        for (uint32_t i = 0; i < length; i++) {
            if (list->second.items[i] == item) {
                found = i;
                break;
            }
        }
    }
    // The charge goes by the list's length, whether or not the item was found early: 320 items are
    // 2560 bytes and cost 10 steps.
    SPEND(8 * (uint64_t)length);
    if (remove && found >= 0) {
        memmove(list->second.items + found, list->second.items + found + 1, 8 * (uint64_t)(length - found - 1));
        list->first.list.length = length - 1;
    }
    d--;
    // The removing forms answer 1 or 0; the others give the position, or -1 when nothing matched.
    S[d - 1] = remove ? found >= 0 : (uint64_t)found;
    F[d - 1] = 0;
    DISPATCH();
}

// ---- Maps ----
#define MAP_AT(slot, kindWanted, out)                  \
    do {                                               \
        ENTRY_AT(slot, out);                           \
        if (S[slot] == 0) ERROR("The map is null.\n"); \
        if (out->kind != (kindWanted)) goto malformed; \
    } while (0)
// Finds the key on top of the stack in the map below it: its pair, and the
// key's hash for an insert or a removal.
#define MAP_FIND(map, isString, position, found, hash)                                 \
    do {                                                                               \
        int64_t pair_;                                                                 \
        if (isString) {                                                                \
            ScriptHeapEntry* key_;                                                     \
            ENTRY_AT(d - 1, key_);                                                     \
            if (!IsStringKind(key_->kind)) goto malformed;                             \
            const char* text_;                                                         \
            uint64_t length_;                                                          \
            if (!FlatText(key_, S[d - 1], &text_, &length_) &&                         \
                !COLLECTING(ScriptStringFlatten(context, S[d - 1], &text_, &length_))) \
                return 0;                                                              \
            key_ = &context->entries[S[d - 1]];                                        \
            hash = key_->kind == kScriptHeapString ? ScriptMapHashString(key_)         \
                                                   : ScriptMapHashText("", 0);         \
            pair_ = ScriptMapFindText(context, map, text_, length_, hash);             \
        } else {                                                                       \
            if (F[d - 1]) goto malformed;                                              \
            hash = ScriptMapHashInt((int64_t)S[d - 1]);                                \
            pair_ = ScriptMapFindInt(map, (int64_t)S[d - 1], hash);                    \
        }                                                                              \
        found = pair_ >= 0;                                                            \
        position = (uint64_t)pair_;                                                    \
    } while (0)
L_OpIntMapRead:
L_OpStringMapRead : {
    bool isString = *op == OpStringMapRead;
    NEED(2);
    ScriptHeapEntry* map;
    MAP_AT(d - 2, isString ? kScriptHeapStringMap : kScriptHeapIntMap, map);
    uint64_t position;
    bool found;
    uint32_t hash;
    MAP_FIND(map, isString, position, found, hash);
    d--;
    // The value of a pair lies at 2 * position + 1, so pair 3 has its value in word 7. A missing
    // key gives 0 or null and no error; OpIntMapGet and OpStringMapGet are the forms that tell the
    // two apart.
    S[d - 1] = found ? map->second.items[2 * position + 1] : 0;
    F[d - 1] = map->payloadManaged;
    DISPATCH();
}
L_OpIntMapStore:
L_OpStringMapStore : {
    bool isString = *op == OpStringMapStore;
    NEED(3);
    ScriptHeapEntry* map;
    MAP_AT(d - 2, isString ? kScriptHeapStringMap : kScriptHeapIntMap, map);
    // The stack holds the key on top, then the map, then the value. The map has one flag for all
    // its values, so the new one has to agree with it.
    if (F[d - 3] != map->payloadManaged) goto malformed;
    uint64_t position;
    bool found;
    uint32_t hash;
    MAP_FIND(map, isString, position, found, hash);
    if (found) {
        // A key already present keeps its pair, and only the value changes.
        map->second.items[2 * position + 1] = S[d - 3];
    } else {
        if (map->first.list.length >= 0x7fffffffu) ERROR("The map is full.\n");
        // Growth copies the pairs: long work spends steps.
        if (map->first.list.length == map->first.list.capacity) SPEND(32 * (uint64_t)map->first.list.length);
        // The hash from the search is used again. Key and value stay on the stack until the insert
        // is done, and the depth drops only afterwards.
        if (!COLLECTING(ScriptMapInsert(context, map, S[d - 1], S[d - 3], hash))) return 0;
    }
    d -= 3;
    DISPATCH();
}
L_OpIntMapDelete:
L_OpStringMapDelete:
L_OpIntMapHas:
L_OpStringMapHas : {
    bool isString = *op == OpStringMapDelete || *op == OpStringMapHas;
    bool remove = *op == OpIntMapDelete || *op == OpStringMapDelete;
    NEED(2);
    ScriptHeapEntry* map;
    MAP_AT(d - 2, isString ? kScriptHeapStringMap : kScriptHeapIntMap, map);
    uint64_t position;
    bool found;
    uint32_t hash;
    MAP_FIND(map, isString, position, found, hash);
    // The pair and the hash come from the search just made, and nothing changes the map in
    // between. The result says whether the key was there, before a removal took it out.
    if (remove && found) ScriptMapRemove(context, map, position, hash);
    d--;
    S[d - 1] = found;
    F[d - 1] = 0;
    DISPATCH();
}
L_OpIntMapGet:
L_OpStringMapGet : {
    bool isString = *op == OpStringMapGet;
    NEED(2);
    ScriptHeapEntry* map;
    MAP_AT(d - 2, isString ? kScriptHeapStringMap : kScriptHeapIntMap, map);
    uint64_t position;
    bool found;
    uint32_t hash;
    MAP_FIND(map, isString, position, found, hash);
    (void)hash;
    // Value and flag are copied out of the map first, because its entry pointer must not be used
    // after the allocation below. A missing key becomes a failure with a null code, and its
    // payload is flagged managed like any other code.
    uint64_t value = found ? map->second.items[2 * position + 1] : 0;
    uint8_t managed = found ? map->payloadManaged : 1;
    // Keep the value reachable on the stack in place of the key while allocating.
    S[d - 1] = value;
    F[d - 1] = managed;
    uint64_t index;
    ALLOCATE(index);
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapError;
    // Lets the script tell a stored 0 or null, which is a success, from a key that is not there.
    entry->first.word = found;
    entry->payloadManaged = managed;
    entry->second.word = value;
    d--;
    S[d - 1] = index;
    F[d - 1] = 1;
    DISPATCH();
}

// A base library function's native twin: the whole call, or on to the body.
// Last in the loop, so that adding it moved no other instruction's code.
L_OpNativeCall : {
    uint16_t index = ScriptOperandRead<uint16_t>(pc);
    pc += 2;
    // The number comes from the code, so it is checked before it selects a native function.
    if (!ScriptBaseNativeIndexValid(index)) goto malformed;
    ScriptNativeResult result = COLLECTING(ScriptBaseNativeCall(index, context, T));
    // The native function has done all the work of the body, so the call returns at once through
    // the usual path, wrapper flags included. It must have left the stack as the body would have
    // left it.
    if (result == kScriptNativeDone) goto do_return;
    if (result == kScriptNativeFailed) return 0;
    // Neither done nor failed: execution goes on with the instructions behind this one, the
    // function's own body.
    DISPATCH();
}
#undef F
}
