// A single-producer, single-consumer ring of channel MIDI messages: one per
// MIDI input, filled by that input's thread and drained by the audio thread
// at the start of each block. Neither side blocks, locks or allocates; a
// full ring drops the message and counts it.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kStandaloneMidiQueueCapacity = 1024; // a power of two

struct StandaloneMidiQueue {
    // Each message packs status | data1 << 8 | data2 << 16.
    uint32_t messages[kStandaloneMidiQueueCapacity];
    alignas(64) std::atomic<uint32_t> writeIndex{0}; // the producer's
    alignas(64) std::atomic<uint32_t> readIndex{0};  // the consumer's
    std::atomic<uint32_t> dropped{0};
};

// Producer side. Channel voice messages only (status 0x80-0xEF with their
// data bytes); anything else is ignored. False when the ring was full.
inline bool StandaloneMidiQueuePush(StandaloneMidiQueue* queue, const uint8_t* bytes, size_t length) {
    if (length < 2 || bytes[0] < 0x80 || bytes[0] >= 0xF0) return true;
    uint8_t status = bytes[0];
    uint8_t kind = status & 0xF0;
    size_t needed = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    if (length < needed || (bytes[1] & 0x80) || (needed == 3 && (bytes[2] & 0x80))) return true;
    uint32_t write = queue->writeIndex.load(std::memory_order_relaxed);
    uint32_t read = queue->readIndex.load(std::memory_order_acquire);
    if (write - read >= kStandaloneMidiQueueCapacity) {
        queue->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    queue->messages[write % kStandaloneMidiQueueCapacity] =
        (uint32_t)status | (uint32_t)bytes[1] << 8 | (needed == 3 ? (uint32_t)bytes[2] << 16 : 0u);
    queue->writeIndex.store(write + 1, std::memory_order_release);
    return true;
}

// Consumer side: the next message, or false when the ring is empty.
inline bool StandaloneMidiQueuePeek(StandaloneMidiQueue* queue, uint32_t* message) {
    uint32_t read = queue->readIndex.load(std::memory_order_relaxed);
    if (read == queue->writeIndex.load(std::memory_order_acquire)) return false;
    *message = queue->messages[read % kStandaloneMidiQueueCapacity];
    return true;
}

inline void StandaloneMidiQueuePop(StandaloneMidiQueue* queue) {
    queue->readIndex.store(queue->readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
