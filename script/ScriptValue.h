// Run-time records of a script run: heap entries, tasks and the context that
// holds the globals, the heap, the code and the tasks.
//
// Every value is one 64-bit word; whether a word is a heap index is recorded
// beside it (a managed flag per stack slot, local, global, field, list, map
// and payload), never read from the word itself. Index 0 is null.
#pragma once

#include <atomic>
#include <cstdint>

#include "script/ScriptBytecode.h"

struct ScriptContext;

// Heap entry kinds (the type-kind numbers of the values they hold).
enum : uint8_t {
    kScriptHeapFree = 0,
    kScriptHeapNull = 1,
    kScriptHeapFunction = 69,
    kScriptHeapList = 72,
    kScriptHeapIntMap = 92,
    kScriptHeapStringMap = 93,
    kScriptHeapConcatenation = 104,
    kScriptHeapDiscardWrapper = 151,
    kScriptHeapAssertWrapper = 152,
    kScriptHeapCurried = 153,
    kScriptHeapString = 200,
    kScriptHeapStruct = 207,
    kScriptHeapError = 215,
    kScriptHeapHandle = 219,
    kScriptHeapAny = 220,
};

typedef void (*ScriptHandleClose)(ScriptContext* context, void* data);

struct ScriptHeapEntry {
    uint8_t kind;
    uint8_t mark;
    uint8_t payloadManaged;
    uint8_t hashed; // a flat string's flags: kScriptStringHashed and the others below
    uint32_t hostReferences;
    union {
        uint64_t word; // function code offset, wrapped index, success byte, type
        // A flat string: its length, and its hash once hashed, both read with
        // the entry, so unequal strings are told apart without their texts.
        struct {
            uint32_t length;
            uint32_t hash;
        } string;
        struct {
            uint32_t length; // list length, map count, struct field count
            uint32_t capacity;
        } list;
        struct {
            uint32_t left, right;
        } concatenation;
        ScriptHandleClose close;
    } first;
    union {
        uint64_t word;   // concatenation total length, curried argument, payload
        char* bytes;     // string
        uint64_t* items; // list items, map pairs (key, value), struct field words
        void* data;      // handle
    } second;
};

// Flags of a flat string entry (`hashed`). Interned: its text is the intern
// table's one copy, shared by every interned string of that text, so two
// interned strings are equal exactly when their texts are the same storage.
// An interned string is always hashed.
enum : uint8_t {
    kScriptStringHashed = 1,
    kScriptStringInterned = 2,
    // Set by the fused list-item comparison on the strings it hands to the
    // plain comparison, which interns them and clears it.
    kScriptStringInternWanted = 4,
};

// Texts from this length on are refused as out of memory: a flat string's
// length fits the 32 bits of its entry beside its hash.
constexpr uint64_t kScriptMaxStringLength = (uint64_t)1 << 32;

// A struct's block is one allocation: the field flags (one byte each, padded
// to whole words) ahead of the field words; field i's flag is the i-th byte
// counted backwards from the first word.
inline uint8_t* ScriptStructFlag(const ScriptHeapEntry* entry, uint64_t field) {
    return (uint8_t*)entry->second.items - 1 - field;
}
inline uint64_t ScriptStructFlagBytes(uint64_t fieldCount) { return (fieldCount + 7) & ~(uint64_t)7; }

constexpr uint32_t kScriptStackCapacity = 50;
// Steps the interpreter spends between two looks at the budget and the
// interrupt flag.
constexpr uint64_t kScriptStepChunk = 1024;
constexpr uint32_t kScriptBackTraceCapacity = 300;
constexpr uint64_t kScriptMaxListLength = 999999999;

// Back-trace entry: bits 0-29 return address, bit 30 discard, bit 31 assert,
// bits 32-61 the caller's frame as a signed 30-bit number.
constexpr uint64_t kScriptBackTraceDiscard = (uint64_t)1 << 30;
constexpr uint64_t kScriptBackTraceAssert = (uint64_t)1 << 31;

inline uint64_t ScriptBackTraceMake(uint64_t returnAddress, uint64_t flags, int64_t frame) {
    return (returnAddress & 0x3fffffff) | flags | (((uint64_t)frame & 0x3fffffff) << 32);
}
inline uint64_t ScriptBackTraceReturn(uint64_t entry) { return entry & 0x3fffffff; }
inline int64_t ScriptBackTraceFrame(uint64_t entry) {
    return (int64_t)(entry << 2) >> 34; // sign-extend bits 32-61
}

struct ScriptTaskRegistration {
    struct ScriptTask* target; // the awaited task
    uint64_t slot;             // index in its waiter array
};

struct ScriptTask {
    uint64_t* localValues;
    uint8_t* localFlags;
    uint64_t localCount;
    uint64_t localCapacity;
    uint64_t stack[kScriptStackCapacity];
    uint8_t stackFlags[kScriptStackCapacity];
    uint64_t depth;
    uint64_t capacity;
    uint64_t backTrace[kScriptBackTraceCapacity];
    uint64_t backTraceCount;
    uint64_t savedOffset;
    int64_t savedFrame;
    int64_t id;
    int64_t wakeValue;
    ScriptTask* nextTask;
    ScriptTask** previousTaskLink;
    ScriptTask* nextReady;
    ScriptTask** previousReadyLink;
    ScriptTask** waiters;
    uint64_t waiterCount;
    uint64_t waiterCapacity;
    ScriptTaskRegistration* registrations;
    uint64_t registrationCount;
    uint64_t registrationCapacity;
    uint64_t awaitStamp; // the await that last registered with this task
    uint8_t started;
    uint8_t spawned;
    uint64_t hostConsumed;
    uint64_t hostReturnValue;
    uint32_t hostReturnKind;
};

// Return kinds of a host function.
enum : uint32_t {
    kScriptReturnNone = 1,
    kScriptReturnPlain = 2,
    kScriptReturnManaged = 3,
    kScriptReturnSuccessPlain = 5,
    kScriptReturnSuccessManaged = 6,
    kScriptReturnError = 7,
};

typedef int (*ScriptBuiltinFunction)(ScriptContext* context, uint64_t* value);
typedef bool (*ScriptHostFunction)(ScriptContext* context);

struct ScriptExternalFunction {
    const char* name;
    ScriptBuiltinFunction builtin;
    ScriptHostFunction host;
};

struct ScriptContext {
    uint64_t* globalValues;
    uint8_t* globalFlags;
    uint64_t globalCount;
    ScriptHeapEntry* entries;
    uint64_t freeHead;
    uint64_t capacity;
    ScriptCode* code;
    ScriptTask* currentTask;
    ScriptTask* allTasks;
    ScriptTask* readyQueue;
    uint64_t lastTaskId;
    // Every live task by ID: open addressing, a power-of-two capacity at most
    // half full, so that await finds a task in constant time.
    ScriptTask** taskTable;
    uint64_t taskTableCount;
    uint64_t taskTableCapacity;
    uint64_t awaitStamp;
    // External functions of the run.
    const ScriptExternalFunction* externals;
    uint64_t externalCount;
    // Memory budget of the run's heap storage; past it the run ends with the
    // out-of-memory report instead of the process being killed.
    uint64_t memoryUsed;
    uint64_t memoryBudget;
    uint8_t outOfMemory;
    uint64_t collections; // collections run so far (tests, statistics)
    // The collector's mark stack, alive only during a collection.
    uint64_t* markStack;
    uint64_t markCount;
    uint64_t markCapacity;
    uint8_t markOverflow;
    // Intern table (script/ScriptIntern.h): open addressing, a power-of-two
    // capacity at most half full; its storage counts against the budget.
    struct ScriptInternSlot* internSlots;
    uint64_t internCount;
    uint64_t internCapacity;
    uint64_t externalCallOffset; // the external call being made, for run-time errors of host functions
    // Step budget: every backward jump and every call is one step.
    uint64_t stepBudget;                // as requested (0: unlimited)
    uint64_t stepsLeft;                 // not yet handed to the interpreter in chunks
    uint32_t stepTicks;                 // left of the chunk in hand
    const std::atomic<bool>* interrupt; // raised by the host from any thread; may be null
};
