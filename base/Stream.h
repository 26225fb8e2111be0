// Byte streams every serialiser writes and reads through: a StreamRecord
// carries a write function, a read function and the word they work on.
// Writers append to a growable ByteBuffer (BufferAppend); readers consume a
// MemoryStream over bytes already in memory (MemoryStreamRead). Files are
// always read or written whole around these.
//
// Threads: none of this is shared; a record, buffer or stream belongs to the
// thread that made it. BufferAppend allocates; MemoryStreamRead does not.
#pragma once

#include <cstdint>

// (user word, bytes, byte count) -> nonzero on success. The same shape serves
// both directions; a write function never modifies the bytes it is given.
using StreamFunction = int (*)(uint64_t user, void* bytes, uint64_t count);

struct StreamRecord {
    StreamFunction write; // null when the record is only read
    StreamFunction read;  // null when the record is only written
    uint64_t user;        // a ByteBuffer* for BufferAppend, a MemoryStream* for MemoryStreamRead
    uint8_t error;        // 1 after a failed or invalid serialisation; the caller clears it first
};

struct ByteBuffer {
    uint8_t* data;     // heap (malloc/realloc), null while nothing was allocated; the owner frees it
    uint64_t length;   // bytes written
    uint64_t capacity; // bytes allocated
};

struct MemoryStream {
    uint8_t* base;     // not owned
    uint64_t position; // next byte to read
    uint64_t size;     // total bytes
};

// Stream functions (usable directly as StreamRecord::write / ::read).
// BufferAppend returns 1, or 0 when memory is exhausted (the buffer is then
// unchanged, so the serialiser sets its error flag instead of losing bytes).
int BufferAppend(uint64_t buffer, void* bytes, uint64_t count);
// Copies count bytes and advances; returns 0 without copying or moving when
// fewer than count bytes remain. A count of zero always succeeds.
int MemoryStreamRead(uint64_t stream, void* destination, uint64_t count);

// Typed forms of the two functions above.
bool ByteBufferAppend(ByteBuffer* buffer, const void* bytes, uint64_t count);
bool MemoryStreamReadBytes(MemoryStream* stream, void* destination, uint64_t count);
void ByteBufferFree(ByteBuffer* buffer);

// A written buffer reread in place: base = data, position 0, size = length.
MemoryStream MemoryStreamOverBuffer(const ByteBuffer* buffer);
MemoryStream MemoryStreamOverBytes(const void* bytes, uint64_t size);

// Records ready for a serialiser, error flag clear.
StreamRecord StreamRecordForWriting(ByteBuffer* buffer);
StreamRecord StreamRecordForReading(MemoryStream* stream);

// Serialiser helpers: call the record's function; a missing function fails.
bool StreamWrite(const StreamRecord* record, const void* bytes, uint64_t count);
bool StreamRead(const StreamRecord* record, void* destination, uint64_t count);
