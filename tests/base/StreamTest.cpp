// Byte buffer growth, memory-stream reads and the FNV-1a 64 hash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Hash.h"
#include "base/Stream.h"

namespace {

// Small and large appends, in any mix, read back as one run of bytes.
TEST(ByteBuffer, AppendsKeepEveryByteInOrder) {
    ByteBuffer buffer{};
    std::string expected;
    uint8_t bytes[1000];
    // The cast wraps at 256, and since 7 is odd the pattern repeats only after 256 bytes, so
    // shifted or swapped bytes show up.
    for (int i = 0; i < 1000; i++) bytes[i] = (uint8_t)(i * 7);
    // The sizes add up to 2174 bytes, and the whole content is compared after each step, so a
    // growth that loses old bytes fails at the append that caused it.
    for (uint64_t count : {10, 1000, 1, 100, 999, 0, 64}) {
        ASSERT_TRUE(ByteBufferAppend(&buffer, bytes, count)) << count;
        expected.append(reinterpret_cast<const char*>(bytes), count);
        ASSERT_EQ(buffer.length, expected.size());
        ASSERT_GE(buffer.capacity, buffer.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.length), expected) << count;
    }
    ByteBufferFree(&buffer);
    EXPECT_EQ(buffer.data, nullptr);
}

// An append that cannot be held fails and leaves what was written intact.
TEST(ByteBuffer, AnAppendThatCannotFitFailsAndKeepsTheBuffer) {
    ByteBuffer buffer{};
    const char text[] = "kept";
    ASSERT_TRUE(ByteBufferAppend(&buffer, text, 4));
    // The count is chosen to overflow: 4 + (UINT64_MAX - 2) wraps to 1, which would pass a plain
    // comparison with the capacity. The refusal must come before any copying, as text holds only 5
    // bytes.
    EXPECT_FALSE(ByteBufferAppend(&buffer, text, UINT64_MAX - 2));
    EXPECT_EQ(buffer.length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), 4), "kept");
    ByteBufferFree(&buffer);
}

TEST(ByteBuffer, EmptyAppendSucceedsWithoutAllocating) {
    ByteBuffer buffer{};
    // This form takes the buffer's address as an integer and returns 1 for success. A null source
    // is fine when the count is 0.
    EXPECT_EQ(BufferAppend(reinterpret_cast<uint64_t>(&buffer), nullptr, 0), 1);
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data, nullptr);
}

TEST(ByteBuffer, WrittenBufferRereadsInPlace) {
    ByteBuffer buffer{};
    StreamRecord writer = StreamRecordForWriting(&buffer);
    const char text[] = "curve data";
    // sizeof counts the terminating zero, so this writes 11 bytes and the next call 5 more, 16 in
    // all.
    ASSERT_TRUE(StreamWrite(&writer, text, sizeof text));
    ASSERT_TRUE(StreamWrite(&writer, text, 5));

    // The stream reads the buffer's own memory without a copy, so the buffer may be freed only
    // after the last read.
    MemoryStream stream = MemoryStreamOverBuffer(&buffer);
    EXPECT_EQ(stream.base, buffer.data);
    EXPECT_EQ(stream.size, sizeof text + 5);
    StreamRecord reader = StreamRecordForReading(&stream);
    char back[sizeof text + 5] = {};
    ASSERT_TRUE(StreamRead(&reader, back, sizeof back));
    // Stops at the zero written with the first piece; the second piece is compared separately
    // because it has none.
    EXPECT_STREQ(back, text);
    EXPECT_EQ(std::memcmp(back + sizeof text, "curve", 5), 0);
    ByteBufferFree(&buffer);
}

TEST(MemoryStream, ShortReadCopiesNothingAndKeepsPosition) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    MemoryStream stream = MemoryStreamOverBytes(bytes, sizeof bytes);
    uint8_t out[8];
    // The 0xEE fill makes a stray write visible: after a failed read the bytes must still hold it.
    std::memset(out, 0xEE, sizeof out);

    ASSERT_EQ(MemoryStreamRead(reinterpret_cast<uint64_t>(&stream), out, 2), 1);
    // Exactly the remaining bytes succeed and leave position at size.
    ASSERT_EQ(MemoryStreamRead(reinterpret_cast<uint64_t>(&stream), out, 4), 1);
    EXPECT_EQ(stream.position, stream.size);
    EXPECT_EQ(out[3], 6);

    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(MemoryStreamRead(reinterpret_cast<uint64_t>(&stream), out, 1), 0);
    EXPECT_EQ(stream.position, 6u);
    EXPECT_EQ(out[0], 0xEE);
    // A count of zero always succeeds, even at the end.
    EXPECT_EQ(MemoryStreamRead(reinterpret_cast<uint64_t>(&stream), out, 0), 1);

    // A request larger than the whole stream, from the middle.
    stream.position = 3;
    // 3 + UINT64_MAX wraps to 2, which is below the size of 6, so a bounds check that adds the two
    // would let this through.
    EXPECT_EQ(MemoryStreamRead(reinterpret_cast<uint64_t>(&stream), out, UINT64_MAX), 0);
    EXPECT_EQ(stream.position, 3u);
}

TEST(StreamRecord, MissingFunctionFails) {
    // Zero-initialised, so it holds no read or write function; both calls must report failure
    // instead of calling through null.
    StreamRecord record{};
    uint8_t byte = 0;
    EXPECT_FALSE(StreamWrite(&record, &byte, 1));
    EXPECT_FALSE(StreamRead(&record, &byte, 1));
}

// Published FNV-1a 64 values.
TEST(Hash, KnownVectors) {
    struct Case {
        const char* text;
        uint64_t hash;
    } cases[] = {
        {"", 0xCBF29CE484222325ull},
        {"a", 0xAF63DC4C8601EC8Cull},
        {"foobar", 0x85944171F73967E8ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashFNV1a64(c.text, std::strlen(c.text)), c.hash) << '"' << c.text << '"';
    }
}

// Hashing in pieces works because the hash of the bytes so far is the starting state for the next
// ones, so any split of abc gives the same result.
TEST(Hash, PairEqualsOneBufferAndContinues) {
    uint64_t whole = HashFNV1a64("abc", 3);
    EXPECT_EQ(HashFNV1a64Pair("a", 1, "bc", 2), whole);
    EXPECT_EQ(HashFNV1a64Pair("abc", 3, nullptr, 0), whole);
    EXPECT_EQ(HashFNV1a64Pair(nullptr, 0, "abc", 3), whole);
    EXPECT_EQ(HashFNV1a64Continue(HashFNV1a64("ab", 2), "c", 1), whole);
    // With no bytes at all the starting value comes back unchanged.
    EXPECT_EQ(HashFNV1a64Pair(nullptr, 0, nullptr, 0), kHashFNV1a64OffsetBasis);
    // Ties the comparisons above to a fixed value; without it they would only show that the
    // functions agree with each other.
    EXPECT_EQ(whole, 0xE71FA2190541574Bull);
}

} // namespace
