/*
 * Keeps the memory of a script run: counted allocations held to a budget, a table of entries
 * addressed by index, a mark-and-sweep collector, and strings whose concatenation is put off until
 * the text is needed. Index 0 is the null value and also the answer of a failed allocation.
 * Allocating an entry may collect or move the table, so a value must be reachable from a root and
 * entry pointers must be fetched again afterwards. The last part formats run-time errors and back
 * traces from the code's line table.
 */
#include "script/ScriptHeap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/ScriptAST.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptIntern.h"
#include "script/ScriptMap.h"

// ---- Memory accounting ------------------------------------------------------------

void ScriptReportOutOfMemory(ScriptContext* context) {
    // The flag lets one message through; later failures in the same context stay silent while it
    // is set.
    if (context->outOfMemory) return;
    context->outOfMemory = 1;
    ScriptDiagnosticsWrite(kScriptOutOfMemoryText, strlen(kScriptOutOfMemoryText));
}

// What an allocation of this many bytes really takes from the system: the
// allocator's header and rounding (16 bytes of header, 16-byte granules, 32
// at least; whole pages with a header page for large blocks). The estimate
// errs high, so a run stays inside its budget in resident memory too.
uint64_t ScriptMemoryTaken(uint64_t bytes) {
    // Examples: 100 bytes count as (100 + 31) rounded down to 128, 0 bytes as 32, and 131072 bytes
    // as 131072 + 4096 = 135168. Allocation and release both go through this function, so a block
    // must be freed with the size it was requested with, or the count drifts.
    if (bytes >= ((uint64_t)128 << 10)) return ((bytes + 4095) & ~(uint64_t)4095) + 4096;
    uint64_t taken = (bytes + 16 + 15) & ~(uint64_t)15;
    return taken < 32 ? 32 : taken;
}

// The first test keeps the subtraction in the second from wrapping. With a budget of 1000 and 900
// used, 128 more is refused because 900 > 872. Nothing is reserved here; callers add to the count
// once they have the block.
static bool WithinBudget(ScriptContext* context, uint64_t bytes) {
    return bytes <= context->memoryBudget && context->memoryUsed <= context->memoryBudget - bytes;
}

static inline void* AllocateCounted(ScriptContext* context, uint64_t bytes) {
    uint64_t taken = ScriptMemoryTaken(bytes);
    if (!WithinBudget(context, taken)) return nullptr;
    // A request for nothing still gets a real block, so a null result can stand for failure alone.
    void* pointer = malloc(bytes ? bytes : 1);
    if (pointer) context->memoryUsed += taken;
    return pointer;
}

// Reports the failure and sets outOfMemory, unlike ScriptMemoryTryAllocate, which just returns
// null and leaves the decision to its caller.
void* ScriptMemoryAllocate(ScriptContext* context, uint64_t bytes) {
    void* pointer = AllocateCounted(context, bytes);
    if (!pointer) ScriptReportOutOfMemory(context);
    return pointer;
}

void* ScriptMemoryTryAllocate(ScriptContext* context, uint64_t bytes) { return AllocateCounted(context, bytes); }

// On failure the old block stays valid and counted, so the caller must keep its pointer until it
// has checked the result. A null pointer acts as a new allocation, with nothing counted for the
// old size.
void* ScriptMemoryReallocate(ScriptContext* context, void* pointer, uint64_t oldBytes, uint64_t newBytes) {
    uint64_t oldTaken = pointer ? ScriptMemoryTaken(oldBytes) : 0;
    uint64_t newTaken = ScriptMemoryTaken(newBytes);
    // The budget is asked for the difference alone. Growing from 100 to 200 bytes moves the count
    // from 128 to 224 and so needs 96 free; shrinking is not tested.
    if (newTaken > oldTaken && !WithinBudget(context, newTaken - oldTaken)) {
        ScriptReportOutOfMemory(context);
        return nullptr;
    }
    void* grown = realloc(pointer, newBytes ? newBytes : 1);
    if (!grown) {
        ScriptReportOutOfMemory(context);
        return nullptr;
    }
    context->memoryUsed = context->memoryUsed - oldTaken + newTaken;
    return grown;
}

// Null is ignored without touching the count, so empty strings and blocks that were never
// allocated can be passed as they are.
void ScriptMemoryFree(ScriptContext* context, void* pointer, uint64_t bytes) {
    if (!pointer) return;
    free(pointer);
    context->memoryUsed -= ScriptMemoryTaken(bytes);
}

// ---- Entries ----------------------------------------------------------------------

bool ScriptHeapCreate(ScriptContext* context) {
    // Two entries to begin with: 0 is reserved for null, and 1 is the whole free list, ended by
    // its zeroed link.
    context->entries = (ScriptHeapEntry*)ScriptMemoryAllocate(context, 2 * sizeof(ScriptHeapEntry));
    if (!context->entries) return false;
    memset(context->entries, 0, 2 * sizeof(ScriptHeapEntry));
    context->entries[0].kind = kScriptHeapNull;
    context->capacity = 2;
    context->freeHead = 1;
    return true;
}

// Interned strings share their texts: only while the intern table holds
// any text can a freed string be one (an interned empty string owns nothing
// either way), so runs that intern nothing skip the test.
template <bool kInterning>
static void FreeEntryOf(ScriptContext* context, uint64_t index) {
    // Releases what the entry owns and marks it free, but does not put it on the free list; Sweep
    // does that when it rebuilds the list. References to other entries are not followed, as the
    // collector decides about those separately.
    ScriptHeapEntry* entry = &context->entries[index];
    switch (entry->kind) {
        case kScriptHeapHandle:
            if (entry->first.close) {
                ScriptHandleClose close = entry->first.close;
                entry->first.close = nullptr; // a close callback runs exactly once
                close(context, entry->second.data);
                // Fetched again, because the callback is given the context and the table may no
                // longer be where it was.
                entry = &context->entries[index];
            }
            break;
        case kScriptHeapStruct: {
            uint64_t count = entry->first.list.length;
            if (count) {
                // The flags lie in front of the values in one block and items points past them, so
                // the block's start is items minus the flag bytes. A struct without fields owns no
                // block.
                uint64_t flagBytes = ScriptStructFlagBytes(count);
                ScriptMemoryFree(context, (uint8_t*)entry->second.items - flagBytes, flagBytes + 8 * count);
            }
            break;
        }
        case kScriptHeapString:
            if (kInterning && (entry->hashed & kScriptStringInterned))
                ScriptInternRelease(context, entry);
            else
                ScriptMemoryFree(context, entry->second.bytes, entry->first.string.length);
            break;
        case kScriptHeapList:
            // Counted by capacity, not length, as the block was allocated for the capacity.
            ScriptMemoryFree(context, entry->second.items, 8 * (uint64_t)entry->first.list.capacity);
            break;
        case kScriptHeapIntMap:
        case kScriptHeapStringMap:
            ScriptMemoryFree(context, entry->second.items, ScriptMapBlockBytes(entry->first.list.capacity));
            break;
        default: break;
    }
    // Marks the contents as gone, so that Sweep and ScriptHeapDestroy do not release them a second
    // time.
    entry->kind = kScriptHeapFree;
    entry->second.word = 0;
}

// Chooses the variant by the state of the intern table at the time of the call; Sweep has the
// choice made once for its whole pass.
void ScriptHeapFreeEntry(ScriptContext* context, uint64_t index) {
    if (context->internCount)
        FreeEntryOf<true>(context, index);
    else
        FreeEntryOf<false>(context, index);
}

// Entries go first, because releasing an interned string needs the intern table and closing a
// handle needs the entry table. With entries cleared at the end, a second call returns at once.
void ScriptHeapDestroy(ScriptContext* context) {
    if (!context->entries) return;
    for (uint64_t i = 1; i < context->capacity; i++)
        if (context->entries[i].kind != kScriptHeapFree) ScriptHeapFreeEntry(context, i);
    ScriptInternDestroy(context);
    ScriptMemoryFree(context, context->entries, context->capacity * sizeof(ScriptHeapEntry));
    context->entries = nullptr;
    context->capacity = 0;
    context->freeHead = 0;
}

// ---- Marking ------------------------------------------------------------------------

// Explicit mark stack, so that long lists, chains of structs and deep trees
// never deepen the C stack. An entry is marked when it is pushed, so it is
// pushed at most once, and only entries that hold references are pushed at
// all. The stack belongs to the run, counts against its budget and is
// released after each collection.
static bool HoldsReferences(uint8_t kind) {
    // Must agree with MarkDrain: a kind that holds references but is missing here would be marked
    // without its children, and those would be swept while still in use.
    switch (kind) {
        case kScriptHeapConcatenation:
        case kScriptHeapDiscardWrapper:
        case kScriptHeapAssertWrapper:
        case kScriptHeapCurried:
        case kScriptHeapError:
        case kScriptHeapAny:
        case kScriptHeapStruct:
        case kScriptHeapList:
        case kScriptHeapIntMap:
        case kScriptHeapStringMap: return true;
        default: return false;
    }
}

static void MarkPush(ScriptContext* context, uint64_t index) {
    // Null and indices outside the table are ignored, so callers can pass a stored value without
    // checking it.
    if (index == 0 || index >= context->capacity) return;
    ScriptHeapEntry* entry = &context->entries[index];
    if (entry->mark) return;
    // Set before the entry is pushed, which is what ends the walk on cycles such as a list that
    // contains itself.
    entry->mark = 1;
    if (!HoldsReferences(entry->kind)) return;
    if (context->markCount == context->markCapacity) {
        // Grows 256, 512, 1024 and so on, through the counted functions.
        uint64_t capacity = context->markCapacity ? 2 * context->markCapacity : 256;
        uint64_t* grown = (uint64_t*)ScriptMemoryReallocate(
            context, context->markStack, context->markCapacity * sizeof(uint64_t), capacity * sizeof(uint64_t));
        if (!grown) {
            // The entry is marked but its children will not be visited, so marks are now
            // incomplete. ScriptHeapCollect sees the flag and skips the sweep.
            context->markOverflow = 1;
            return;
        }
        context->markStack = grown;
        context->markCapacity = capacity;
    }
    context->markStack[context->markCount++] = index;
}

// Takes entries off the stack until it is empty and pushes what they refer to. Managed flags are
// respected throughout: a plain number followed as an index would keep an unrelated entry alive.
static void MarkDrain(ScriptContext* context) {
    while (context->markCount) {
        uint64_t index = context->markStack[--context->markCount];
        ScriptHeapEntry* entry = &context->entries[index];
        switch (entry->kind) {
            case kScriptHeapConcatenation:
                MarkPush(context, entry->first.concatenation.left);
                MarkPush(context, entry->first.concatenation.right);
                break;
            case kScriptHeapDiscardWrapper:
            case kScriptHeapAssertWrapper: MarkPush(context, entry->first.word); break;
            case kScriptHeapCurried:
                MarkPush(context, entry->first.word);
                // The first word is a reference in either case; the second is one only when the
                // flag says so.
                if (entry->payloadManaged) MarkPush(context, entry->second.word);
                break;
            case kScriptHeapError:
            case kScriptHeapAny:
                if (entry->payloadManaged) MarkPush(context, entry->second.word);
                break;
            case kScriptHeapStruct:
                for (uint64_t i = 0; i < entry->first.list.length; i++)
                    if (*ScriptStructFlag(entry, i)) MarkPush(context, entry->second.items[i]);
                break;
            case kScriptHeapList:
                if (entry->payloadManaged)
                    for (uint64_t i = 0; i < entry->first.list.length; i++) MarkPush(context, entry->second.items[i]);
                break;
            case kScriptHeapIntMap:
                if (entry->payloadManaged)
                    for (uint64_t i = 0; i < entry->first.list.length; i++)
                        MarkPush(context, entry->second.items[2 * i + 1]);
                break;
            case kScriptHeapStringMap:
                for (uint64_t i = 0; i < entry->first.list.length; i++) {
                    // The keys are strings on the heap and have to be kept even when the values
                    // are plain.
                    MarkPush(context, entry->second.items[2 * i]);
                    if (entry->payloadManaged) MarkPush(context, entry->second.items[2 * i + 1]);
                }
                break;
            default: break;
        }
        // Pushes never move the entries, so entry stays valid across them.
    }
}

// Drained for each root, so the stack holds what one root leads to and not the roots themselves.
void ScriptHeapMark(ScriptContext* context, uint64_t index) {
    MarkPush(context, index);
    MarkDrain(context);
}

// The return kinds whose value is a heap index; for the others the stored word is not to be
// followed.
static bool ReturnKindIsManaged(uint32_t kind) {
    return kind == kScriptReturnManaged || kind == kScriptReturnSuccessManaged || kind == kScriptReturnError;
}

template <bool kInterning>
static void Sweep(ScriptContext* context, uint64_t* freedCount) {
    // The old free list is dropped and a new one built in index order. tail points at the link to
    // be filled next, first head and then the link of the last free entry.
    uint64_t head = 0;
    uint64_t* tail = &head;
    for (uint64_t i = 1; i < context->capacity; i++) {
        // Marks are left standing; the next collection clears them before it begins.
        if (context->entries[i].mark) continue;
        if (context->entries[i].kind != kScriptHeapFree) FreeEntryOf<kInterning>(context, i);
        ScriptHeapEntry* entry = &context->entries[i];
        // Zeroes the link, so the entry ends the list until another is appended behind it.
        entry->first.word = 0;
        entry->hostReferences = 0;
        *tail = i;
        tail = &entry->first.word;
        // Counts entries that were already free as well, so the result is the number of free
        // entries after the sweep and not just those released now.
        ++*freedCount;
    }
    context->freeHead = head;
}

// Clears the marks, marks from the roots, gives back the mark stack and then sweeps. Roots are
// entries with host references, managed globals, and the locals, evaluation stack and pending host
// return value of every task in the context's list. A value held elsewhere, such as in a C++
// variable, does not survive.
void ScriptHeapCollect(ScriptContext* context, uint64_t* freedCount) {
    context->collections++;
    ScriptHeapEntry* entries = context->entries;
    for (uint64_t i = 0; i < context->capacity; i++) entries[i].mark = 0;
    context->markOverflow = 0;
    for (uint64_t i = 1; i < context->capacity; i++)
        if (entries[i].hostReferences && entries[i].kind != kScriptHeapFree) ScriptHeapMark(context, i);
    for (uint64_t i = 0; i < context->globalCount; i++)
        if (context->globalFlags[i]) ScriptHeapMark(context, context->globalValues[i]);
    for (ScriptTask* task = context->allTasks; task; task = task->nextTask) {
        for (uint64_t i = 0; i < task->localCount; i++)
            if (task->localFlags[i]) ScriptHeapMark(context, task->localValues[i]);
        // The second bound keeps the read inside the stack array even if depth is larger than its
        // capacity.
        for (uint64_t i = 0; i < task->depth && i < kScriptStackCapacity; i++)
            if (task->stackFlags[i]) ScriptHeapMark(context, task->stack[i]);
        // A host return value waits in the task until the interpreter pushes it.
        if (ReturnKindIsManaged(task->hostReturnKind)) ScriptHeapMark(context, task->hostReturnValue);
    }
    *freedCount = 0;
    // Read before the stack is released, which happens whether or not marking was complete.
    bool overflow = context->markOverflow;
    context->markCount = 0;
    ScriptMemoryFree(context, context->markStack, context->markCapacity * sizeof(uint64_t));
    context->markStack = nullptr;
    context->markCapacity = 0;
    // Without room to finish marking nothing may be freed; the caller grows.
    if (overflow) return;
    if (context->internCount)
        Sweep<true>(context, freedCount);
    else
        Sweep<false>(context, freedCount);
}

// Returns an entry with its fields cleared and its kind still kScriptHeapFree, or 0 after
// reporting. The caller has to set the kind and make the entry reachable before the next
// allocation, since a collection would otherwise put it back on the free list.
uint64_t ScriptHeapAllocate(ScriptContext* context) {
#ifdef TESSARY_SCRIPT_GC_STRESS
    // Stress build: a collection before every allocation, so that a value
    // left off the roots is freed at once and its next use shows under the
    // address sanitizer.
    {
        uint64_t freed = 0;
        ScriptHeapCollect(context, &freed);
    }
#endif
    if (!context->freeHead) {
        uint64_t freed = 0;
        ScriptHeapCollect(context, &freed);
        // Grows when at most a fifth of the table is free, as a nearly full table would soon be
        // collected again. With 100 entries, 20 free ones lead to 200 entries, while 21 are used
        // as they are.
        if (freed <= context->capacity / 5) {
            uint64_t capacity = context->capacity;
            // Values are 32-bit in concatenation nodes; the budget ends growth long before.
            ScriptHeapEntry* grown = capacity >= ((uint64_t)1 << 31)
                                         ? nullptr
                                         : (ScriptHeapEntry*)ScriptMemoryReallocate(
                                               context, context->entries, capacity * sizeof(ScriptHeapEntry),
                                               2 * capacity * sizeof(ScriptHeapEntry));
            if (grown) {
                context->entries = grown;
                // realloc leaves the new half undefined; zeroing it also gives the last new entry
                // the link that ends the list.
                memset(grown + capacity, 0, capacity * sizeof(ScriptHeapEntry));
                // Finds the end of the list left by the sweep and appends the new entries there,
                // so freed entries are used up first.
                uint64_t* tail = &context->freeHead;
                while (*tail) tail = &grown[*tail].first.word;
                for (uint64_t i = capacity; i < 2 * capacity; i++) {
                    *tail = i;
                    tail = &grown[i].first.word;
                }
                context->capacity = 2 * capacity;
            } else if (!context->freeHead) {
                ScriptReportOutOfMemory(context);
                return 0;
            }
        }
    }
    uint64_t index = context->freeHead;
    ScriptHeapEntry* entry = &context->entries[index];
    // Taken before first.word is cleared below, because the link to the next free entry is stored
    // in that word.
    context->freeHead = entry->first.word;
    entry->kind = kScriptHeapFree;
    entry->mark = 0;
    entry->payloadManaged = 0;
    entry->hashed = 0;
    entry->hostReferences = 0;
    entry->first.word = 0;
    entry->second.word = 0;
    return index;
}

// ---- Strings --------------------------------------------------------------------------

char* ScriptStringBytesAllocate(ScriptContext* context, uint64_t length) {
    // The length bound also keeps the count from wrapping.
    uint64_t taken = ScriptMemoryTaken(length);
    // The length must stay under the limit, as entries keep it in 32 bits. The text gets no
    // terminating zero.
    if (length >= kScriptMaxStringLength || !WithinBudget(context, taken)) {
        ScriptReportOutOfMemory(context);
        return nullptr;
    }
    char* bytes = (char*)malloc(length + 4); // a little slack: never a request for nothing
    if (!bytes) {
        ScriptReportOutOfMemory(context);
        return nullptr;
    }
    // Counted for length and not for length + 4, because ScriptMemoryFree is later given the
    // length.
    context->memoryUsed += taken;
    return bytes;
}

uint64_t ScriptStringCreate(ScriptContext* context, const char* bytes, uint64_t length) {
    char* copy = nullptr;
    if (length) {
        // The text is copied before an entry is allocated, so bytes may belong to a string that
        // the allocation's collection would release.
        copy = ScriptStringBytesAllocate(context, length);
        if (!copy) return 0;
        memcpy(copy, bytes, length);
    }
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) {
        ScriptMemoryFree(context, copy, length);
        return 0;
    }
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapString;
    entry->first.string.length = (uint32_t)length;
    // Null for an empty string, which then owns nothing; FreeEntryOf passes it on and it is
    // ignored.
    entry->second.bytes = copy;
    return index;
}

// Takes over bytes in both outcomes: they go into the entry, or are freed when no entry can be
// had. They must come from the counted allocator with this same length.
uint64_t ScriptStringAdopt(ScriptContext* context, char* bytes, uint64_t length) {
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) {
        ScriptMemoryFree(context, bytes, length);
        return 0;
    }
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapString;
    entry->first.string.length = (uint32_t)length;
    entry->second.bytes = length ? bytes : nullptr;
    // An empty string owns no block, so a buffer passed with length 0 is released here.
    if (!length) ScriptMemoryFree(context, bytes, 0);
    return index;
}

// Does not build any text: a concatenation carries its total in the second word. Null, bad indices
// and other kinds count as length 0.
uint64_t ScriptStringLength(const ScriptContext* context, uint64_t index) {
    if (index == 0 || index >= context->capacity) return 0;
    const ScriptHeapEntry* entry = &context->entries[index];
    if (entry->kind == kScriptHeapString) return entry->first.string.length;
    if (entry->kind == kScriptHeapConcatenation) return entry->second.word;
    return 0;
}

// Copies a string's bytes without a terminator. Other kinds and null copy nothing, which agrees
// with their length of 0.
static void CopyLeaf(const ScriptContext* context, uint64_t index, char* destination) {
    if (index == 0 || index >= context->capacity) return;
    const ScriptHeapEntry* entry = &context->entries[index];
    if (entry->kind == kScriptHeapString && entry->first.string.length)
        memcpy(destination, entry->second.bytes, entry->first.string.length);
    else if (entry->kind == kScriptHeapConcatenation)
        ScriptStringCopyTree(context, index, destination);
}

void ScriptStringCopyTree(const ScriptContext* context, uint64_t index, char* destination) {
    // Along the concatenation children iteratively; a node has at most one
    // concatenation child (the other is flattened when two trees meet), so
    // the recursion into the other side ends at a leaf.
    while (index && index < context->capacity) {
        const ScriptHeapEntry* entry = &context->entries[index];
        if (entry->kind != kScriptHeapConcatenation) {
            // A leaf ends the walk; destination has already been moved to where its text belongs.
            CopyLeaf(context, index, destination);
            return;
        }
        uint64_t left = entry->first.concatenation.left;
        uint64_t right = entry->first.concatenation.right;
        uint64_t leftLength = ScriptStringLength(context, left);
        bool leftIsTree = left < context->capacity && context->entries[left].kind == kScriptHeapConcatenation;
        if (leftIsTree) {
            // The right part goes straight to its final place. If the left tree has 5 bytes and
            // the right part 3, those 3 are written at offset 5, and the loop then fills 0 to 4
            // with destination unchanged.
            CopyLeaf(context, right, destination + leftLength);
            index = left;
        } else {
            CopyLeaf(context, left, destination);
            destination += leftLength;
            index = right;
        }
    }
}

bool ScriptStringFlatten(ScriptContext* context, uint64_t index, const char** text, uint64_t* length) {
    *text = "";
    *length = 0;
    // Null, bad indices and kinds that are no strings succeed with empty text, so false means just
    // one thing: no memory for the flat copy.
    if (index == 0 || index >= context->capacity) return true;
    ScriptHeapEntry* entry = &context->entries[index];
    if (entry->kind == kScriptHeapConcatenation) {
        uint64_t total = entry->second.word;
        char* bytes = nullptr;
        if (total) {
            bytes = ScriptStringBytesAllocate(context, total);
            if (!bytes) return false;
            ScriptStringCopyTree(context, index, bytes);
        }
        // The node turns into a plain string under the same index, so later calls find the text
        // ready. Its former children lose this reference and are left to the collector. The text
        // handed out belongs to the entry and lives no longer than it does.
        entry = &context->entries[index];
        entry->kind = kScriptHeapString;
        entry->hashed = 0;
        entry->first.word = total; // the length, and no hash yet
        entry->second.bytes = bytes;
        *length = total;
        if (total) *text = bytes;
        return true;
    }
    if (entry->kind != kScriptHeapString) return true;
    *length = entry->first.string.length;
    if (*length) *text = entry->second.bytes;
    return true;
}

// Makes a node and copies no text in the common case, so building a string piece by piece does not
// copy its start again at every step. left and right must be reachable from a root, since
// allocating the node may collect.
uint64_t ScriptStringConcatenate(ScriptContext* context, uint64_t left, uint64_t right) {
    auto isTree = [&](uint64_t index) {
        return index && index < context->capacity && context->entries[index].kind == kScriptHeapConcatenation;
    };
    if (isTree(left) && isTree(right)) {
        const char* text;
        uint64_t length;
        // Flattens the shorter of two trees to keep the copy small: with lengths 10 and 4 the
        // right one becomes flat. This upholds the rule ScriptStringCopyTree depends on, that a
        // node has at most one tree below it.
        uint64_t smaller = ScriptStringLength(context, left) < ScriptStringLength(context, right) ? left : right;
        if (!ScriptStringFlatten(context, smaller, &text, &length)) return 0;
    }
    uint64_t total = ScriptStringLength(context, left) + ScriptStringLength(context, right);
    uint64_t index = ScriptHeapAllocate(context);
    if (!index) return 0;
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapConcatenation;
    entry->first.concatenation.left = (uint32_t)left;
    entry->first.concatenation.right = (uint32_t)right;
    entry->second.word = total;
    return index;
}

// ---- Reports -------------------------------------------------------------------------

static void AppendFormatV(std::string& out, const char* format, va_list arguments) {
    va_list copy;
    // The first vsnprintf uses up its argument list, so it gets a copy and the original remains
    // for the second pass.
    va_copy(copy, arguments);
    char buffer[512];
    int length = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) return;
    // vsnprintf returns the full length without the terminator: 511 fits into the buffer, while
    // 512 would have been cut and is formatted again at full size.
    if ((size_t)length < sizeof buffer) {
        out.append(buffer, (size_t)length);
        return;
    }
    std::string large((size_t)length + 1, '\0');
    vsnprintf(&large[0], large.size(), format, arguments);
    out.append(large.data(), (size_t)length);
}

// Formats the whole text first and hands it to the diagnostics in one piece.
void ScriptPrint(const char* format, ...) {
    std::string out;
    va_list arguments;
    va_start(arguments, format);
    AppendFormatV(out, format, arguments);
    va_end(arguments);
    ScriptDiagnosticsWrite(out.data(), out.size());
}

// The defaults are what gets printed when the line table has no entry for a position.
struct TraceLocation {
    const char* module = "??";
    uint32_t line = 0;
    const ScriptToken* function = nullptr;
};

static void PrintTraceLine(const char* prefix, const TraceLocation& at) {
    // Function names are printed by length, as a token points into the source and is not
    // terminated. Without a function, the length 0 prints nothing.
    ScriptPrint("%s\t%s:%u %s %.*s\n", prefix, at.module, at.line, at.function ? "in" : "",
                at.function ? (int)at.function->length : 0, at.function ? at.function->text : "");
}

static void SetLocation(TraceLocation* at, const ScriptLineEntry* entry) {
    at->module = entry->module ? entry->module->name : "??";
    at->line = entry->line;
    at->function = entry->function;
}

// Prints the position itself and then the callers, from the newest to the oldest. A null task
// gives the first line alone.
void ScriptPrintBackTrace(ScriptContext* context, uint64_t offset, const ScriptTask* task, const char* prefix) {
    TraceLocation previous;
    if (const ScriptLineEntry* entry = ScriptCodeFindLine(context->code, offset)) {
        SetLocation(&previous, entry);
        PrintTraceLine(prefix, previous);
    }
    if (!task) return;
    // For a spawned task entry 0 is left out: with a count of 3 it prints entries 2 and 1.
    uint64_t oldest = task->spawned ? 1 : 0;
    for (uint64_t i = task->backTraceCount; i > oldest; i--) {
        uint64_t returnAddress = ScriptBackTraceReturn(task->backTrace[i - 1]);
        // A return address lies behind its call and may already belong to the next line, so the
        // byte before it is looked up. If nothing is found, the previous location is printed again
        // and the number of lines still matches the depth.
        if (const ScriptLineEntry* entry = ScriptCodeFindLine(context->code, returnAddress - 1))
            SetLocation(&previous, entry);
        PrintTraceLine(prefix, previous);
    }
}

// Prints the heading, the message, the source line and the back trace. It changes nothing in the
// context, so stopping the run is up to the caller.
void ScriptRuntimeErrorV(ScriptContext* context, uint64_t offset, const char* format, va_list arguments) {
    const ScriptLineEntry* entry = ScriptCodeFindLine(context->code, offset);
    ScriptPrint("\x1b[0;33mRuntime error on line %u of '%s':\x1b[0m\n", entry ? entry->line : 0,
                entry && entry->module ? entry->module->name : "??");
    std::string message;
    AppendFormatV(message, format, arguments);
    // Written as plain bytes, so a percent sign in the finished message is not taken for a format.
    ScriptDiagnosticsWrite(message.data(), message.size());
    if (entry && entry->module) {
        const char* source = entry->module->source;
        uint64_t length = entry->module->length;
        uint64_t position = 0;
        for (uint32_t skipped = 1; skipped < entry->line && position < length; position++)
            if (source[position] == '\n') skipped++;
        uint64_t end = position;
        while (end < length && source[end] != '\n') end++;
        ScriptPrint(">> %.*s\n", (int)(end - position), source + position);
    }
    ScriptPrint("Back trace:\n");
    ScriptPrintBackTrace(context, offset, context->currentTask, "");
}

// Variadic front of ScriptRuntimeErrorV for callers that have no argument list of their own.
void ScriptRuntimeError(ScriptContext* context, uint64_t offset, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    ScriptRuntimeErrorV(context, offset, format, arguments);
    va_end(arguments);
}
