// Raw DEFLATE decompressor (RFC 1951) for the PNG decoder.
//
// The compressed bytes may arrive in several segments (the data fields of
// consecutive IDAT chunks): the decoder asks for the next one when the
// current one is used up. The whole output lives in one caller buffer, which
// is also the history window, so a distance may reach back to its start.
//
// Any thread; no global state; never allocates: the Huffman tables live in a
// work area of InflateWorkBytes that the caller supplies.
#pragma once

#include <cstddef>
#include <cstdint>

// Hands out the next segment of compressed input; returns 0 when there is
// none (the stream ends there; the source keeps its own reason in user).
typedef int (*InflateNextSegmentFunction)(void* user, const uint8_t** begin, const uint8_t** end);

struct InflateInput {
    const uint8_t* next;                    // next unread byte of the current segment
    const uint8_t* end;                     // end of the current segment
    InflateNextSegmentFunction nextSegment; // may be null: one segment only
    void* user;
    const char* endReason; // set by the source when it has no more input (optional)
};

// Bytes the caller provides for the tables (InflateDecompress's work area).
enum { InflateWorkBytes = (1024 + 9216 + 256 + 4096 + 128) * 4 };
// Bytes past the output capacity that a match copy may scribble on (their
// content is garbage; the produced length never includes them).
enum { InflateOutputSlack = 16 };

// Runs blocks until the one marked final has ended. output must hold
// capacity + InflateOutputSlack writable bytes. On success returns 1 and
// writes the number of bytes produced; on failure returns 0 and points
// message at a static text. Bytes after the final block are not read.
int InflateDecompress(InflateInput* input, uint8_t* output, size_t capacity, size_t* produced, void* work,
                      const char** message);

// Next whole byte of the input (no bit state); 0 at the end, with *ok cleared.
uint8_t InflateInputReadByte(InflateInput* input, int* ok);
