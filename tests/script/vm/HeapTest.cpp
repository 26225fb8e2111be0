// Collector tests on a bare context: growth rule, roots, pinning, handles,
// long chains and error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptHeap.h"
#include "script/ScriptIntern.h"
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

// A string keeps its hash in its entry once hashed, whichever way its bytes
// were made, and the budget counts its text alone.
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

// Interning keeps one copy of each text, counted once: copies joining a text
// give theirs back, the table is counted, lookups still find every text after
// others left the table, and the last string takes its text along.
TEST_F(HeapFixture, InternedStringsShareOneCountedText) {
    // A list on the stack holds the strings (more than the stack has slots).
    const uint64_t kItems = 2048;
    uint64_t list = ScriptHeapAllocate(&context);
    ScriptHeapEntry* entry = &context.entries[list];
    entry->kind = kScriptHeapList;
    entry->payloadManaged = 1;
    entry->second.items = (uint64_t*)ScriptMemoryAllocate(&context, 8 * kItems);
    entry->first.list.capacity = kItems;
    Push(list, 1);
    auto keep = [&](uint64_t index) {
        ScriptHeapEntry* held = &context.entries[list];
        held->second.items[held->first.list.length++] = index;
        return index;
    };
    auto entriesTaken = [&] { return ScriptMemoryTaken(context.capacity * sizeof(ScriptHeapEntry)); };
    uint64_t withoutStrings = context.memoryUsed - entriesTaken();

    auto textOf = [](int i) { return std::string(i % 41, (char)('a' + i % 26)) + std::to_string(i); };
    // Texts of 1 to 43 bytes (those past 40 stay as they are), enough to fill
    // the table almost to half, where texts are often displaced.
    const int kTexts = 500;
    std::vector<uint64_t> first, second;
    for (int i = 0; i < kTexts; i++) {
        std::string text = textOf(i);
        first.push_back(keep(ScriptStringCreate(&context, text.data(), text.size())));
    }
    uint64_t empty = keep(NewString(""));
    uint64_t used = context.memoryUsed - entriesTaken();
    uint64_t joined = 0;
    for (int i = 0; i < kTexts; i++) {
        std::string text = textOf(i);
        uint64_t copy = keep(ScriptStringCreate(&context, text.data(), text.size()));
        second.push_back(copy);
        used += ScriptMemoryTaken(text.size());
        bool internable = text.size() <= kScriptInternMaxLength;
        EXPECT_EQ(ScriptInternString(&context, first[i]), internable) << i;
        EXPECT_EQ(ScriptInternString(&context, copy), internable) << i;
        if (internable) joined += ScriptMemoryTaken(text.size());
        EXPECT_EQ(context.entries[copy].second.bytes == context.entries[first[i]].second.bytes, internable) << i;
        EXPECT_EQ(Text(copy), text);
        EXPECT_EQ(ScriptMapHashString(&context.entries[copy]), ScriptMapHashText(text.data(), text.size()));
    }
    EXPECT_TRUE(ScriptInternString(&context, empty));
    uint64_t table = ScriptMemoryTaken(context.internCapacity * sizeof(ScriptInternSlot));
    EXPECT_EQ(context.memoryUsed - entriesTaken(), used - joined + table);

    // Every other text loses both its strings, the rest one of theirs; fresh
    // copies must find the survivors past the holes the others left (before
    // any new text could fill a hole).
    context.entries[list].first.list.length = 0;
    for (int i = 1; i < kTexts; i += 2) keep(i % 4 == 1 ? first[i] : second[i]);
    Collect();
    for (int odd = 1; odd >= 0; odd--) {
        for (int i = odd; i < kTexts; i += 2) {
            std::string text = textOf(i);
            uint64_t fresh = keep(ScriptStringCreate(&context, text.data(), text.size()));
            bool interned = ScriptInternString(&context, fresh);
            if (interned && odd) {
                uint64_t survivor = i % 4 == 1 ? first[i] : second[i];
                EXPECT_EQ(context.entries[fresh].second.bytes, context.entries[survivor].second.bytes) << i;
            }
            EXPECT_EQ(Text(fresh), text);
        }
    }
    context.entries[list].first.list.length = 0;
    Collect();
    EXPECT_EQ(context.internCount, 0u);
    EXPECT_EQ(context.memoryUsed - entriesTaken(), withoutStrings + table);
}

// What cannot be interned stays as it is, without a report: a string the host
// holds, a tree, another kind, and any string when the table cannot grow.
TEST_F(HeapFixture, WhatCannotBeInternedStaysAsItIs) {
    uint64_t held = NewString("held");
    Push(held, 1);
    context.entries[held].hostReferences = 1;
    uint64_t left = NewString("tr");
    Push(left, 1);
    uint64_t right = NewString("ee");
    Push(right, 1);
    uint64_t tree = ScriptStringConcatenate(&context, left, right);
    Push(tree, 1);
    uint64_t list = ScriptHeapAllocate(&context);
    context.entries[list].kind = kScriptHeapList;
    Push(list, 1);
    for (uint64_t index : {held, tree, list, (uint64_t)0, context.capacity}) {
        EXPECT_FALSE(ScriptInternString(&context, index)) << index;
    }
    EXPECT_EQ(context.entries[tree].kind, kScriptHeapConcatenation);
    uint64_t loose = NewString("loose");
    Push(loose, 1);
    context.memoryBudget = context.memoryUsed;
    EXPECT_FALSE(ScriptInternString(&context, loose));
    EXPECT_FALSE(context.outOfMemory);
    EXPECT_EQ(Text(loose), "loose");
    context.entries[held].hostReferences = 0;
}

// Even without a budget, a text no memory could hold, or one whose length
// would not fit its entry, is refused, not wrapped into a small block.
TEST_F(HeapFixture, TextStorageBeyondAnyMemoryIsRefused) {
    context.memoryBudget = UINT64_MAX;
    uint64_t before = context.memoryUsed;
    for (uint64_t length : {UINT64_MAX, UINT64_MAX - 3, (uint64_t)1 << 62, kScriptMaxStringLength})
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
