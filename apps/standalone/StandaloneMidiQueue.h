// A single-producer, single-consumer ring of channel MIDI messages with the
// time each arrived: one per MIDI input, filled by that input's thread and
// drained by the audio thread, which places each message in the block by
// its arrival time. Neither side blocks, locks or allocates; a full ring
// drops the message and counts it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kStandaloneMidiQueueCapacity = 1024; // a power of two

struct StandaloneMidiQueue {
    // Each message packs status | data1 << 8 | data2 << 16; its time is in
    // nanoseconds of CLOCK_MONOTONIC.
    uint32_t messages[kStandaloneMidiQueueCapacity];
    uint64_t times[kStandaloneMidiQueueCapacity];
    alignas(64) std::atomic<uint32_t> writeIndex{0}; // the producer's
    alignas(64) std::atomic<uint32_t> readIndex{0};  // the consumer's
    std::atomic<uint32_t> dropped{0};
};

// A channel voice message (status 0x80-0xEF with its data bytes) packed as
// the ring keeps it; false for anything else (system messages, sysex, a
// short or malformed message).
inline bool StandaloneMidiPack(const uint8_t* bytes, size_t length, uint32_t* message) {
    if (length < 2 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return false;
    uint8_t status = bytes[0];
    uint8_t kind = status & 0xF0;
    size_t needed = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    if (length < needed || (bytes[1] & 0x80) || (needed == 3 && (bytes[2] & 0x80))) return false;
    *message = (uint32_t)status | (uint32_t)bytes[1] << 8 | (needed == 3 ? (uint32_t)bytes[2] << 16 : 0u);
    return true;
}

// Producer side, with the message's arrival time. Anything but a channel
// voice message is ignored. False when the ring was full.
inline bool StandaloneMidiQueuePush(StandaloneMidiQueue* queue, const uint8_t* bytes, size_t length, uint64_t time) {
    uint32_t message;
    if (!StandaloneMidiPack(bytes, length, &message)) return true;
    uint32_t write = queue->writeIndex.load(std::memory_order_relaxed);
    uint32_t read = queue->readIndex.load(std::memory_order_acquire);
    if (write - read >= kStandaloneMidiQueueCapacity) {
        queue->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    queue->messages[write % kStandaloneMidiQueueCapacity] = message;
    queue->times[write % kStandaloneMidiQueueCapacity] = time;
    queue->writeIndex.store(write + 1, std::memory_order_release);
    return true;
}

// Consumer side: the next message and its time, or false when the ring is
// empty.
inline bool StandaloneMidiQueuePeek(StandaloneMidiQueue* queue, uint32_t* message, uint64_t* time = nullptr) {
    uint32_t read = queue->readIndex.load(std::memory_order_relaxed);
    if (read == queue->writeIndex.load(std::memory_order_acquire)) return false;
    *message = queue->messages[read % kStandaloneMidiQueueCapacity];
    if (time) *time = queue->times[read % kStandaloneMidiQueueCapacity];
    return true;
}

inline void StandaloneMidiQueuePop(StandaloneMidiQueue* queue) {
    queue->readIndex.store(queue->readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
