// MTS-ESP microtuning client.
//
// One client per process, shared by every instance. The tuning library is an
// optional install, opened at run time: the first acquire loads it and
// registers, the last release deregisters and unloads it. Without the library
// (or without a connected tuning master) every offset is 0 cents.
//
// Threads: acquire and release on the main thread while constructing or
// destroying an instance; MTSClientTuningOffset on the audio thread (it reads
// the tables without a lock; they change only while no instance exists).
#pragma once

#include <cstdint>

// Entry points of the tuning library, resolved by name.
typedef void (*MTSRegisterFunction)(void);
typedef void (*MTSDeregisterFunction)(void);
typedef bool (*MTSHasMasterFunction)(void);
typedef const double* (*MTSGetTuningTableFunction)(void);
typedef const double* (*MTSGetMultiChannelTuningTableFunction)(char channel);
typedef bool (*MTSUseMultiChannelTuningFunction)(char channel);

constexpr uint32_t MTS_KEY_COUNT = 128;
constexpr uint32_t MTS_CHANNEL_COUNT = 16;

struct MTSClient {
    MTSRegisterFunction registerClient;
    MTSDeregisterFunction deregisterClient;
    MTSHasMasterFunction hasMaster;
    MTSGetTuningTableFunction getTuningTable;
    MTSGetMultiChannelTuningTableFunction getMultiChannelTuningTable;
    MTSUseMultiChannelTuningFunction useMultiChannelTuning;
    double inverseReference[MTS_KEY_COUNT]; // 1 / (440 * 2^((i - 69) / 12))
    const double* tuningTable;              // 128 frequencies in Hz, or null
    const double* channelTables[MTS_CHANNEL_COUNT];
    uint32_t useCount;
    void* library; // dlopen handle, or null
};

// Result of a tuning query at a note start.
struct MTSTuning {
    float offsetCents; // add to the note's pitch
    uint8_t connected; // 1 while a tuning master is connected (the feed's tuningMaster)
};

// The process-wide client record.
MTSClient* MTSClientShared();

// Takes one use; the first use loads the library and registers. Main thread.
void MTSClientAcquire(MTSClient* client);
// Gives back one use; the last use deregisters and unloads. Main thread.
void MTSClientRelease(MTSClient* client);

// Tuning offset for a note of `noteCents` ((key - 60) x 100) on MIDI
// `channel`. Audio thread; no allocation, no lock. A table entry that is not
// a positive finite frequency leaves the key untuned.
MTSTuning MTSClientTuningOffset(const MTSClient* client, float noteCents, uint64_t channel);

// Tests only: the library paths tried by the next load (null restores the
// installed locations). Call while no use is held.
void MTSClientSetLibraryPathForTesting(const char* path);
