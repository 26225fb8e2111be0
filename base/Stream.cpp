/*
 * Appends bytes to a growing heap buffer and reads them back from memory with bounds checks. The
 * typed functions do the work; BufferAppend and MemoryStreamRead wrap them in the shape a
 * StreamRecord calls, with the buffer or stream pointer carried as an integer. A record or stream
 * only borrows what it points to, which must outlive it.
 */
#include "base/Stream.h"

#include <cstdlib>
#include <cstring>

bool ByteBufferAppend(ByteBuffer* buffer, const void* bytes, uint64_t count) {
    // Returns before memcpy, so an empty append may pass null.
    if (count == 0) {
        return true;
    }
    uint64_t needed = buffer->length + count;
    if (needed < buffer->length) {
        return false; // length + count wrapped around
    }
    if (needed > buffer->capacity) {
        // Grow geometrically, or to what is needed plus a little slack when a
        // single append outruns doubling.
        uint64_t doubled = buffer->capacity * 2;
        // An empty buffer taking 10 bytes gets 74; needing 75 then doubles it to 148. If doubling
        // wraps, needed is the larger and the first form is used; the next test catches that sum
        // wrapping.
        uint64_t capacity = needed > doubled ? needed + 64 : doubled;
        if (capacity < needed || capacity > SIZE_MAX) {
            return false;
        }
        // The result is kept apart because a failed realloc leaves the old block valid and still
        // owned by the buffer.
        void* grown = std::realloc(buffer->data, static_cast<size_t>(capacity));
        if (!grown) {
            return false;
        }
        buffer->data = static_cast<uint8_t*>(grown);
        buffer->capacity = capacity;
    }
    // The source must not lie inside this buffer, as growing may have moved it.
    std::memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(count));
    buffer->length = needed;
    return true;
}

int BufferAppend(uint64_t buffer, void* bytes, uint64_t count) {
    return ByteBufferAppend(reinterpret_cast<ByteBuffer*>(buffer), bytes, count) ? 1 : 0;
}

bool MemoryStreamReadBytes(MemoryStream* stream, void* destination, uint64_t count) {
    if (count == 0) {
        return true;
    }
    // Comparing with the remainder avoids position + count, which could wrap.
    if (stream->position > stream->size || stream->size - stream->position < count) {
        return false;
    }
    std::memcpy(destination, stream->base + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return true;
}

int MemoryStreamRead(uint64_t stream, void* destination, uint64_t count) {
    return MemoryStreamReadBytes(reinterpret_cast<MemoryStream*>(stream), destination, count) ? 1 : 0;
}

void ByteBufferFree(ByteBuffer* buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

// Make the stream after the last append, since growing can move the data.
MemoryStream MemoryStreamOverBuffer(const ByteBuffer* buffer) { return MemoryStream{buffer->data, 0, buffer->length}; }

MemoryStream MemoryStreamOverBytes(const void* bytes, uint64_t size) {
    // The stream never writes through base; the cast only matches the record.
    return MemoryStream{static_cast<uint8_t*>(const_cast<void*>(bytes)), 0, bytes ? size : 0};
}

StreamRecord StreamRecordForWriting(ByteBuffer* buffer) {
    return StreamRecord{BufferAppend, nullptr, reinterpret_cast<uint64_t>(buffer), 0};
}

StreamRecord StreamRecordForReading(MemoryStream* stream) {
    return StreamRecord{nullptr, MemoryStreamRead, reinterpret_cast<uint64_t>(stream), 0};
}

bool StreamWrite(const StreamRecord* record, const void* bytes, uint64_t count) {
    return record->write && record->write(record->user, const_cast<void*>(bytes), count) != 0;
}

bool StreamRead(const StreamRecord* record, void* destination, uint64_t count) {
    return record->read && record->read(record->user, destination, count) != 0;
}
