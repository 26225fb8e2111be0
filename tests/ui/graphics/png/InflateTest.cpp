// The table-driven inflater against zlib, and against a bit-at-a-time
// decoder that indexes canonical codes by value, on valid and on damaged
// streams: both must accept and refuse the same streams and agree on bytes.
#include <gtest/gtest.h>

#include "PNGTestSupport.h"
#include "ui/graphics/Inflate.h"

namespace {

// --- the reference: one bit at a time ------------------------------------

struct ReferenceInput {
    std::vector<Bytes> segments;
    // Position always indexes the segment currently being read. Both move on lazily, so reading
    // the last byte of a segment does not yet touch the next one.
    size_t segment = 0, position = 0;
    // Sticky: once set, byte reads return 0 without moving, so callers may test it after several
    // reads.
    bool error = false;
    uint8_t bitBuffer = 0;
    int bitCount = 0;
};

uint8_t ReferenceReadByte(ReferenceInput* in) {
    if (in->error) return 0;
    // A loop rather than a single test, because empty segments in a row must all be skipped before
    // a byte can be taken.
    while (in->segment < in->segments.size() && in->position == in->segments[in->segment].size()) {
        in->segment++;
        in->position = 0;
    }
    if (in->segment == in->segments.size()) {
        in->error = true;
        return 0;
    }
    return in->segments[in->segment][in->position++];
}

unsigned ReferenceReadBits(ReferenceInput* in, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; i++) {
        // Refills only when a bit is actually wanted, so a stream whose last code ends on its last
        // bit never trips the end-of-input error.
        if (!in->bitCount) {
            in->bitBuffer = ReferenceReadByte(in);
            in->bitCount = 8;
        }
        // The first bit read becomes the lowest: with n = 3, the bits 1, 1, 0 give 3. With n = 0
        // nothing is read and the result is 0.
        v |= (unsigned)(in->bitBuffer & 1) << i;
        in->bitBuffer >>= 1;
        in->bitCount--;
    }
    return in->error ? 0 : v;
}

// Table by code value with a stamp per entry instead of clearing it.
struct ReferenceTable {
    // An entry keeps the symbol in its low 16 bits and the code length above them. It counts only
    // while its stamp equals now.
    std::vector<uint32_t> entry, stamp;
    uint32_t now = 1;
    unsigned capacity;
    explicit ReferenceTable(unsigned c) : entry(c), stamp(c), capacity(c) {}
};

// Assigns canonical codes from the lengths. A code's value alone can be the index, because each
// length starts at twice the end of the previous one, so no two codes share a value.
bool ReferenceBuild(const uint8_t* lengths, int count, ReferenceTable* table) {
    table->now++;
    unsigned lengthCount[16] = {0};
    for (int i = 0; i < count; i++) lengthCount[lengths[i]]++;
    // Symbols of length 0 have no code and must not push the first codes upward.
    lengthCount[0] = 0;
    unsigned next[16], code = 0;
    // Lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2 and 3, so symbol 1 gets 0,
    // symbol 0 gets 10, and symbols 2 and 3 get 110 and 111.
    for (int b = 1; b < 16; b++) next[b] = code = (code + lengthCount[b - 1]) << 1;
    for (int s = 0; s < count; s++) {
        if (!lengths[s]) continue;
        unsigned c = next[lengths[s]]++;
        if (c >= table->capacity) return false;
        table->entry[c] = (unsigned)s | (unsigned)lengths[s] << 16;
        table->stamp[c] = table->now;
    }
    return true;
}

// Adds one bit at a time, first bit highest, until a live entry matches. Bits that match no code
// end in an error, either when the value outgrows the table or when the input runs out, so the
// open loop stops even for an empty code.
int ReferenceDecode(ReferenceInput* in, ReferenceTable* table) {
    unsigned code = 0;
    for (unsigned length = 1;; length++) {
        code = code << 1 | ReferenceReadBits(in, 1);
        // Must come before the lookup, since a failed read returns 0 and would pass for a real
        // bit.
        if (in->error) return -1;
        if (code >= table->capacity) {
            in->error = true;
            return -1;
        }
        // The length has to match too: 0 and 00 are both value 0 but are different codes.
        if (table->stamp[code] == table->now && table->entry[code] >> 16 == length) return table->entry[code] & 0xFFFF;
    }
}

// Indexed by symbol minus 257. Symbol 266 has base 13 and one extra bit, so it means length 13 or
// 14.
const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. Symbol 4 has base 5 and one extra bit, so it means distance 5 or 6.
const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes blocks until one is marked final. On false, out may still hold the bytes produced before
// the refusal.
bool ReferenceInflate(ReferenceInput* in, size_t capacity, Bytes* out) {
    // Sized for the longest codes, 15 bits and 7 bits. They are static and shared by all calls;
    // each build retires the old entries by raising the stamp.
    static ReferenceTable litLen(32768), distance(32768), codeLength(128);
    out->clear();
    for (;;) {
        unsigned final = ReferenceReadBits(in, 1);
        unsigned type = ReferenceReadBits(in, 2);
        if (in->error || type == 3) return false;
        if (type == 0) {
            // Stored data starts on a byte boundary, so the rest of the current byte is dropped.
            in->bitCount = 0;
            unsigned length = ReferenceReadByte(in);
            length |= ReferenceReadByte(in) << 8;
            // The complement of the length is read past and not compared, so a mismatch is no
            // reason to refuse.
            ReferenceReadByte(in);
            ReferenceReadByte(in);
            for (unsigned i = 0; i < length && !in->error; i++) {
                if (out->size() == capacity) return false;
                out->push_back(ReferenceReadByte(in));
            }
        } else {
            // Literal lengths start at 0 and distance lengths at 288, which leaves room for the
            // maximum of 288 + 32.
            uint8_t lengths[320] = {0};
            unsigned nLit = 288, nDist = 32;
            if (type == 1) {
                memset(lengths, 8, 144);
                memset(lengths + 144, 9, 112);
                memset(lengths + 256, 7, 24);
                memset(lengths + 280, 8, 8);
                memset(lengths + 288, 5, 32);
            } else {
                nLit = ReferenceReadBits(in, 5) + 257;
                nDist = ReferenceReadBits(in, 5) + 1;
                unsigned nCode = ReferenceReadBits(in, 4) + 4;
                static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
                uint8_t codeLengths[19] = {0};
                for (unsigned i = 0; i < nCode; i++) codeLengths[order[i]] = (uint8_t)ReferenceReadBits(in, 3);
                if (in->error || !ReferenceBuild(codeLengths, 19, &codeLength)) return false;
                unsigned n = 0;
                // Literal and distance lengths form one sequence, so a repeat may run across the
                // border between them.
                while (n < nLit + nDist) {
                    int s = ReferenceDecode(in, &codeLength);
                    if (s < 0) return false;
                    unsigned repeat = 1, value = (unsigned)s;
                    if (s == 16) {
                        if (!n) return false;
                        value = lengths[n - 1];
                        repeat = 3 + ReferenceReadBits(in, 2);
                    } else if (s == 17) {
                        value = 0;
                        repeat = 3 + ReferenceReadBits(in, 3);
                    } else if (s == 18) {
                        value = 0;
                        repeat = 11 + ReferenceReadBits(in, 7);
                    }
                    // Checked before writing, which keeps n within the 320 entries.
                    if (in->error || n + repeat > nLit + nDist) return false;
                    while (repeat--) lengths[n++] = (uint8_t)value;
                }
                // The ranges can overlap: with nLit 257 and nDist 32 the source ends at index 288,
                // where the destination begins.
                memmove(lengths + 288, lengths + nLit, nDist);
            }
            if (!ReferenceBuild(lengths, (int)nLit, &litLen) || !ReferenceBuild(lengths + 288, (int)nDist, &distance))
                return false;
            for (;;) {
                int s = ReferenceDecode(in, &litLen);
                if (s < 0) return false;
                if (s < 256) {
                    if (out->size() == capacity) return false;
                    out->push_back((uint8_t)s);
                    continue;
                }
                if (s == 256) break;
                // The fixed code also gives lengths to 286 and 287, which have no entry in the
                // length tables.
                if (s > 285) return false;
                size_t length = lengthBase[s - 257] + ReferenceReadBits(in, lengthExtra[s - 257]);
                int d = ReferenceDecode(in, &distance);
                if (d < 0) return false;
                // Distance symbols 30 and 31 become 0, which the next line refuses.
                size_t dist = d < 30 ? distanceBase[d] + ReferenceReadBits(in, distanceExtra[d]) : 0;
                // The subtraction cannot wrap, because out never grows beyond capacity.
                if (in->error || dist == 0 || dist > out->size() || length > capacity - out->size()) return false;
                // Copies byte by byte because a match may overlap its own output: distance 1 with
                // length 5 repeats the last byte five times.
                for (size_t i = 0; i < length; i++) out->push_back((*out)[out->size() - dist]);
            }
        }
        if (in->error) return false;
        if (final) return true;
    }
}

// --- ours over the same segments ------------------------------------------

struct Segments {
    const std::vector<Bytes>* list;
    size_t next;
};

int SegmentsNext(void* user, const uint8_t** begin, const uint8_t** end) {
    Segments* s = (Segments*)user;
    // Returning 0 means no more input; an empty segment still returns 1, with begin equal to end.
    if (s->next == s->list->size()) return 0;
    const Bytes& b = (*s->list)[s->next++];
    *begin = b.data();
    *end = b.data() + b.size();
    return 1;
}

bool OursInflate(const std::vector<Bytes>& segments, size_t capacity, Bytes* out) {
    static std::vector<uint8_t> work(InflateWorkBytes);
    Segments s = {&segments, 0};
    InflateInput input = {};
    input.nextSegment = SegmentsNext;
    input.user = &s;
    // The inflater gets slack beyond capacity, and the 0xCC fill makes a byte it counted but never
    // wrote likely to show in the comparison.
    out->assign(capacity + InflateOutputSlack, 0xCC);
    size_t produced = 0;
    const char* message = nullptr;
    if (!InflateDecompress(&input, out->data(), capacity, &produced, work.data(), &message)) {
        // A refusal must come with a message.
        EXPECT_NE(message, nullptr);
        return false;
    }
    out->resize(produced);
    return true;
}

Bytes RawDeflate(const Bytes& raw, int level, int strategy) {
    z_stream z = {};
    // Negative window bits select raw deflate, with no zlib header or trailer.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // Room for the worst case, so a single deflate call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&z, (uLong)raw.size()) + 16);
    z.next_in = (Bytef*)raw.data();
    z.avail_in = (uInt)raw.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A xorshift generator, repeatable from its seed. The state must not be 0, which would stay 0 for
// good.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (uint32_t)state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// One of three kinds of data. In the match kind, copies start at i = 300, so the furthest step
// back, 300 bytes, lands on index 0.
Bytes TestData(Random* r, size_t n) {
    Bytes b(n);
    int mode = (int)r->Below(3);
    for (size_t i = 0; i < n; i++) {
        if (mode == 0)
            b[i] = (uint8_t)r->Next(); // incompressible
        else if (mode == 1)
            b[i] = (uint8_t)("abcabcabd"[r->Below(9)]); // small alphabet
        else
            b[i] = i >= 300 && r->Below(4) ? b[i - 1 - r->Below(300)] : (uint8_t)r->Below(256); // matches
    }
    return b;
}

// Cuts the stream into one piece, pieces of 1 to 3 bytes, or pieces of 1 to 200. An empty stream
// gives an empty list.
std::vector<Bytes> Split(Random* r, const Bytes& stream) {
    std::vector<Bytes> segments;
    int mode = (int)r->Below(3);
    for (size_t at = 0; at < stream.size();) {
        size_t n = mode == 0 ? stream.size() : mode == 1 ? 1 + r->Below(3) : 1 + r->Below(200);
        n = std::min(n, stream.size() - at);
        segments.emplace_back(stream.begin() + (long)at, stream.begin() + (long)(at + n));
        at += n;
    }
    return segments;
}

} // namespace

// Valid streams of every block kind decode to zlib's input, over any split.
TEST(Inflate, MatchesZlibOnValidStreams) {
    Random r = {0x1234567};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    for (int i = 0; i < 300; i++) {
        // Every tenth case may be far longer than deflate's 32 KB window.
        Bytes raw = TestData(&r, r.Below(i % 10 == 0 ? 200000 : 3000));
        int level = (int)r.Below(10);
        Bytes stream = RawDeflate(raw, level, strategies[r.Below(5)]);
        std::vector<Bytes> segments = Split(&r, stream);
        Bytes out;
        ASSERT_TRUE(OursInflate(segments, raw.size(), &out)) << "case " << i;
        ASSERT_TRUE(out == raw) << "case " << i;
        // One byte less room fails (unless empty).
        if (!raw.empty()) {
            EXPECT_FALSE(OursInflate(segments, raw.size() - 1, &out));
        }
    }
}

// Damaged valid streams and random dynamic headers (over-subscribed and
// incomplete codes included): same verdict and bytes as the reference.
TEST(Inflate, AgreesWithBitAtATimeDecoder) {
    Random r = {0xC0FFEE};
    int accepted = 0;
    for (int i = 0; i < 6000; i++) {
        Bytes stream;
        size_t capacity;
        if (i % 3 == 2) {
            // Random bits after a dynamic block header.
            stream = Bytes(1 + r.Below(300));
            for (uint8_t& b : stream) b = (uint8_t)r.Next();
            // Forces bits 1 and 2 to block type 2 and leaves the final bit random: 0xFF becomes
            // 0xFD.
            stream[0] = (uint8_t)((stream[0] & ~6) | 4);
            capacity = r.Below(2000);
        } else {
            Bytes raw = TestData(&r, r.Below(2000));
            stream = RawDeflate(raw, (int)r.Below(10), i % 3 == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
            int edits = 1 + (int)r.Below(3);
            // A truncation can empty the stream, and Below(0) would then divide by zero.
            for (int e = 0; e < edits && !stream.empty(); e++) {
                size_t at = r.Below((uint32_t)stream.size());
                switch (r.Below(4)) {
                    case 0: stream[at] ^= (uint8_t)(1u << r.Below(8)); break;
                    case 1: stream[at] = (uint8_t)r.Next(); break;
                    case 2: stream.resize(at); break;
                    default: stream.insert(stream.begin() + (long)at, (uint8_t)r.Next()); break;
                }
            }
            // Little or no spare room, so damage that lengthens the output also tests the capacity
            // check.
            capacity = raw.size() + r.Below(3);
        }
        std::vector<Bytes> segments = Split(&r, stream);
        ReferenceInput in;
        in.segments = segments;
        Bytes expected, out;
        bool referenceOk = ReferenceInflate(&in, capacity, &expected);
        bool oursOk = OursInflate(segments, capacity, &out);
        ASSERT_EQ(oursOk, referenceOk) << "case " << i;
        if (oursOk) {
            ASSERT_TRUE(out == expected) << "case " << i;
            accepted++;
        }
    }
    // Guards against a run in which nearly everything is refused and the byte comparison hardly
    // happens.
    EXPECT_GT(accepted, 100);
}

// A stream that ends exactly with its last code decodes; one bit short fails.
TEST(Inflate, EndsExactlyAtTheLastBit) {
    Bytes raw(1000, 'x');
    Bytes stream = RawDeflate(raw, 9, Z_DEFAULT_STRATEGY);
    Bytes out;
    EXPECT_TRUE(OursInflate({stream}, raw.size(), &out));
    // Raw deflate has no trailer, so the last byte holds the closing bits of the end-of-block
    // code.
    Bytes cut(stream.begin(), stream.end() - 1);
    EXPECT_FALSE(OursInflate({cut}, raw.size(), &out));
}
