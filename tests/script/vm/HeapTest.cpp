// Collector tests on a bare context: growth rule, roots, pinning, handles,
// long chains and error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/ScriptHeap.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptMap.h"

namespace {

struct HeapFixture : testing::Test {
    ScriptCode code{};
    ScriptContext context{};
    ScriptTask* task = nullptr;

    void SetUp() override {
        context.memoryBudget = kScriptDefaultMemoryBudget;
        context.code = &code;
        ASSERT_TRUE(ScriptHeapCreate(&context));
        task = ScriptTaskCreate(&context, 0);
        context.allTasks = task;
        context.currentTask = task;
    }
    void TearDown() override {
        ScriptHeapDestroy(&context);
        ScriptTaskFree(&context, task);
        ScriptCodeFree(&code);
        EXPECT_EQ(context.memoryUsed, 0u);
    }
    void Push(uint64_t value, uint8_t managed) {
        task->stack[task->depth] = value;
        task->stackFlags[task->depth] = managed;
        task->depth++;
    }
    uint64_t Collect() {
        uint64_t freed = 0;
        ScriptHeapCollect(&context, &freed);
        return freed;
    }
    uint64_t NewString(const char* text) { return ScriptStringCreate(&context, text, strlen(text)); }
    std::string Text(uint64_t index) {
        const char* text;
        uint64_t length;
        EXPECT_TRUE(ScriptStringFlatten(&context, index, &text, &length));
        return std::string(text, length);
    }
};

int gCloseCount;
void CountClose(ScriptContext*, void*) { gCloseCount++; }

} // namespace

TEST_F(HeapFixture, FirstAllocationsFollowTheGrowthRule) {
    EXPECT_EQ(context.capacity, 2u);
    uint64_t first = ScriptHeapAllocate(&context);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(context.collections, 0u);
    context.entries[first].kind = kScriptHeapString;
    Push(first, 1);
    uint64_t second = ScriptHeapAllocate(&context);
    EXPECT_EQ(context.collections, 1u);
    EXPECT_EQ(context.capacity, 4u);
    EXPECT_EQ(second, 2u);
}

TEST_F(HeapFixture, GrowsOnlyWhenAFifthOrLessIsFreed) {
    for (int freedCount : {3, 4}) {
        // Fill a 16-entry heap, keep all but freedCount reachable, then allocate.
        ScriptHeapDestroy(&context);
        task->depth = 0;
        ASSERT_TRUE(ScriptHeapCreate(&context));
        while (context.capacity < 16) {
            uint64_t index = ScriptHeapAllocate(&context);
            context.entries[index].kind = kScriptHeapString;
            Push(index, 1);
        }
        while (context.freeHead) {
            uint64_t index = ScriptHeapAllocate(&context);
            context.entries[index].kind = kScriptHeapString;
            Push(index, 1);
        }
        ASSERT_EQ(context.capacity, 16u);
        // 15 live entries on the stack (entries 1..15); drop freedCount of them.
        task->depth -= (uint64_t)freedCount;
        ScriptHeapAllocate(&context);
        EXPECT_EQ(context.capacity, freedCount == 3 ? 32u : 16u) << freedCount;
    }
}

TEST_F(HeapFixture, PinnedEntriesAndWhatTheyReachSurvive) {
    uint64_t text = NewString("kept");
    Push(text, 1);
    uint64_t box = ScriptHeapAllocate(&context);
    context.entries[box].kind = kScriptHeapAny;
    context.entries[box].payloadManaged = 1;
    context.entries[box].second.word = text;
    context.entries[box].hostReferences = 1;
    task->depth = 0;
    Collect();
    EXPECT_EQ(context.entries[text].kind, kScriptHeapString);
    EXPECT_EQ(Text(text), "kept");
    context.entries[box].hostReferences = 0;
    Collect();
    EXPECT_EQ(context.entries[text].kind, kScriptHeapFree);
}

TEST_F(HeapFixture, HandleCloseRunsExactlyOnce) {
    gCloseCount = 0;
    static int data;
    uint64_t handle = ScriptHeapAllocate(&context);
    context.entries[handle].kind = kScriptHeapHandle;
    context.entries[handle].first.close = CountClose;
    context.entries[handle].second.data = &data;
    Push(handle, 1);
    Collect();
    EXPECT_EQ(gCloseCount, 0);
    task->depth = 0;
    Collect();
    EXPECT_EQ(gCloseCount, 1);
    Collect();
    EXPECT_EQ(gCloseCount, 1);
    uint64_t live = ScriptHeapAllocate(&context);
    context.entries[live].kind = kScriptHeapHandle;
    context.entries[live].first.close = CountClose;
    context.entries[live].second.data = &data;
    Push(live, 1);
    ScriptHeapDestroy(&context); // the end of a run releases live handles
    EXPECT_EQ(gCloseCount, 2);
    ASSERT_TRUE(ScriptHeapCreate(&context));
    task->depth = 0;
}

TEST_F(HeapFixture, MillionNodeListSurvivesWithoutDeepRecursion) {
    // struct Node { Node next; } as a chain of one-field structs.
    const int count = 1000000;
    uint64_t head = 0;
    Push(0, 1);
    for (int i = 0; i < count; i++) {
        uint64_t* block = (uint64_t*)ScriptMemoryAllocate(&context, ScriptStructFlagBytes(1) + 8);
        ASSERT_NE(block, nullptr);
        memset(block, 0, ScriptStructFlagBytes(1) + 8);
        uint64_t node = ScriptHeapAllocate(&context);
        ASSERT_NE(node, 0u);
        ScriptHeapEntry* entry = &context.entries[node];
        entry->kind = kScriptHeapStruct;
        entry->first.list.length = 1;
        entry->second.items = (uint64_t*)((uint8_t*)block + ScriptStructFlagBytes(1));
        entry->second.items[0] = head;
        *ScriptStructFlag(entry, 0) = 1;
        head = node;
        task->stack[0] = head;
    }
    EXPECT_EQ(Collect(), context.capacity - 1 - count);
    uint64_t length = 0;
    for (uint64_t at = head; at; at = context.entries[at].second.items[0]) length++;
    EXPECT_EQ(length, (uint64_t)count);
}

TEST_F(HeapFixture, ConcatenationStaysATreeUntilFlattened) {
    uint64_t text = NewString("a");
    Push(text, 1);
    for (int i = 0; i < 1000; i++) {
        uint64_t piece = NewString("b");
        Push(piece, 1);
        uint64_t joined = ScriptStringConcatenate(&context, task->stack[0], piece);
        task->depth = 1;
        task->stack[0] = joined;
    }
    Collect();
    EXPECT_EQ(context.entries[task->stack[0]].kind, kScriptHeapConcatenation);
    EXPECT_EQ(ScriptStringLength(&context, task->stack[0]), 1001u);
    std::string flat = Text(task->stack[0]);
    EXPECT_EQ(flat.size(), 1001u);
    EXPECT_EQ(flat.substr(0, 3), "abb");
    EXPECT_EQ(context.entries[task->stack[0]].kind, kScriptHeapString);
}

TEST_F(HeapFixture, BudgetEndsGrowthWithTheReport) {
    context.memoryBudget = context.memoryUsed + 4096;
    bool failed = false;
    for (int i = 0; i < 100000 && !failed; i++) {
        uint64_t index = NewString("x");
        if (!index)
            failed = true;
        else
            Push(index, 1), task->depth = task->depth > 40 ? 0 : task->depth;
    }
    EXPECT_TRUE(failed || context.memoryUsed <= context.memoryBudget);
    EXPECT_LE(context.memoryUsed, context.memoryBudget);
}

// A string keeps its hash after its text once hashed, whichever way its bytes
// were made, and the room for it changes nothing the budget counts.
TEST_F(HeapFixture, StringsKeepTheirHashWithoutCountingMore) {
    for (uint64_t length : {1, 7, 8, 16, 33, 64, 65, 200000}) {
        std::string text(length, 'a');
        for (uint64_t i = 0; i < length; i++) text[i] = (char)('a' + (i * 7 + length) % 26);
        uint64_t before = context.memoryUsed;
        uint64_t made = ScriptStringCreate(&context, text.data(), length);
        ASSERT_NE(made, 0u);
        EXPECT_EQ(context.memoryUsed - before, ScriptMemoryTaken(length)) << length;
        Push(made, 1);
        // The same text as a tree of two halves, flattened.
        uint64_t left = NewString(text.substr(0, length / 2).c_str());
        Push(left, 1);
        uint64_t right = NewString(text.substr(length / 2).c_str());
        Push(right, 1);
        uint64_t joined = ScriptStringConcatenate(&context, left, right);
        Push(joined, 1);
        EXPECT_EQ(Text(joined), text);
        uint32_t expected = ScriptMapHashText(text.data(), length);
        for (uint64_t index : {made, joined}) {
            EXPECT_EQ(ScriptMapHashString(&context.entries[index]), expected) << length;
            EXPECT_EQ(context.entries[index].hashed, 1) << length;
            Collect();
            EXPECT_EQ(ScriptMapHashString(&context.entries[index]), expected) << length;
            EXPECT_EQ(Text(index), text) << length;
        }
        task->depth = 0;
    }
    uint64_t empty = ScriptStringCreate(&context, "", 0);
    EXPECT_EQ(ScriptMapHashString(&context.entries[empty]), ScriptMapHashText("", 0));
}

// Even without a budget, a text no memory could hold is refused, not wrapped
// into a small block.
TEST_F(HeapFixture, TextStorageBeyondAnyMemoryIsRefused) {
    context.memoryBudget = UINT64_MAX;
    uint64_t before = context.memoryUsed;
    for (uint64_t length : {UINT64_MAX, UINT64_MAX - 3, (uint64_t)1 << 62})
        EXPECT_EQ(ScriptStringBytesAllocate(&context, length), nullptr) << length;
    EXPECT_EQ(context.memoryUsed, before);
    EXPECT_TRUE(context.outOfMemory);
}

// Texts of every length up to past the inline limit, differing at any one byte.
TEST(ScriptText, EqualityAgreesWithMemcmp) {
    std::string a(80, ' '), b(80, ' ');
    for (uint64_t length = 0; length <= 80; length++) {
        for (uint64_t i = 0; i < length; i++) a[i] = b[i] = (char)('A' + i % 50);
        EXPECT_TRUE(ScriptTextEqual(a.data(), b.data(), length)) << length;
        for (uint64_t at = 0; at < length; at++) {
            b[at] ^= 0x20;
            EXPECT_FALSE(ScriptTextEqual(a.data(), b.data(), length)) << length << " " << at;
            b[at] ^= 0x20;
        }
    }
}
