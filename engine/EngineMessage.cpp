// The engine data message dispatcher and the flush-to-zero guard around
// every engine entry.
#include "engine/EngineMessage.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "engine/DisplayFeed.h"
#include "engine/EngineRender.h"
#include "engine/NoteTracking.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

// A patch-file image as message 71 reads it: magic, version, name, values.
constexpr uint64_t kPatchFileBlockBytes = 16120;
constexpr uint64_t kPatchFileBlockValuesOffset = 116;

uint64_t FloatModeEnterFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    constexpr uint32_t kFlushToZero = 0x8000;    // MXCSR FTZ
    constexpr uint32_t kDenormalsAreZero = 0x40; // MXCSR DAZ
    uint32_t previous = _mm_getcsr();
    _mm_setcsr(previous | kFlushToZero | kDenormalsAreZero);
    return previous;
#elif defined(__aarch64__)
    constexpr uint64_t kFlushToZero = 1ull << 24; // FPCR FZ
    uint64_t previous;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(previous));
    __asm__ __volatile__("msr fpcr, %0" : : "r"(previous | kFlushToZero));
    return previous;
#else
    return 0;
#endif
}

void FloatModeRestore(uint64_t previous) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(static_cast<uint32_t>(previous));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(previous));
#else
    (void)previous;
#endif
}

static void ShapesFree(SynthState* synth) {
    ShapeDataFree(synth->shapes);
    synth->shapes = nullptr;
}

// Senders free before they create; a stray create replaces instead of leaking.
static void ShapesCreate(SynthState* synth) {
    ShapesFree(synth);
    synth->shapes = ShapeDataCreateDefault();
}

static void ShapesSave(SynthState* synth, StreamRecord* record) {
    record->error = 1;
    if (synth->shapes && ShapeDataWrite(synth->shapes, record)) {
        record->error = 0;
    }
}

// A failed load must not leave the instance without curve data: the engine
// dereferences it on every render. So a short or invalid stream leaves the
// default data attached and the error flag set for the sender.
static void ShapesLoad(SynthState* synth, StreamRecord* record) {
    record->error = 1;
    ShapesFree(synth);
    ShapeData* data = ShapeDataRead(record);
    if (data) {
        synth->shapes = data;
        record->error = 0;
    } else {
        ShapesCreate(synth);
    }
}

static void EngineReset(SynthState* synth) {
    if (synth->engine) {
        EngineEffectsReset(synth->engine);
        EngineStateFree(synth->engine);
        synth->engine = nullptr;
    }
}

static void InstanceFree(SynthState* synth) {
    EngineReset(synth);
    ShapesFree(synth);
    std::free(synth->display);
    NoteTrackingFree(synth);
    pthread_mutex_destroy(&synth->engineMutex);
    std::free(synth);
}

// Message 71: a separate engine instance from a patch-file image, for
// rendering a patch apart from the instance (nothing in the product sends it).
static void InstanceCreate(StreamRecord* record) {
    record->error = 1;
    SynthState* synth = static_cast<SynthState*>(std::calloc(1, sizeof(SynthState)));
    DisplayFeed* display = static_cast<DisplayFeed*>(std::calloc(1, sizeof(DisplayFeed)));
    uint8_t* block = static_cast<uint8_t*>(std::malloc(kPatchFileBlockBytes));
    bool ok = synth && display && block;
    if (ok) {
        // A zeroed feed would name parameter 0 as the one being dragged.
        DisplayFeedInitialise(display);
        synth->display = display;
        synth->samplesPerBeat = kSamplesPerBeatDefault;
        pthread_mutex_init(&synth->engineMutex, nullptr);
        ok = StreamRead(record, block, kPatchFileBlockBytes);
    }
    if (ok) {
        for (int i = 0; i < kParameterCount; i++) {
            float value;
            std::memcpy(&value, block + kPatchFileBlockValuesOffset + 4 * i, 4);
            synth->snapshot[i] = ParameterValueSanitise(i, value);
            synth->values[i] = synth->snapshot[i];
        }
        EngineMessage(synth, kEngineMessageShapesCreate, 0, nullptr);
        EngineMessage(synth, kEngineMessageShapesLoad, 0, record);
        ok = record->error == 0;
    }
    std::free(block);
    if (ok) {
        EngineMessage(synth, kEngineMessageNothing67, 0, nullptr);
        record->read = reinterpret_cast<StreamFunction>(synth);
        record->error = 0;
        return;
    }
    if (synth && synth->display) {
        InstanceFree(synth); // sends nothing more than 64 would: frees the curve data and both blocks
    } else {
        std::free(synth);
        std::free(display);
    }
    record->read = nullptr;
    record->error = 1;
}

SynthState* EngineMessageInstanceFromRecord(const StreamRecord* record) {
    return reinterpret_cast<SynthState*>(record->read);
}

void EngineMessage(SynthState* synth, int message, int64_t integer, StreamRecord* record) {
    switch (message) {
        case kEngineMessageShapesCreate: ShapesCreate(synth); break;
        case kEngineMessageShapesFree: ShapesFree(synth); break;
        case kEngineMessageShapesSave:
            if (record) {
                ShapesSave(synth, record);
            }
            break;
        case kEngineMessageShapesLoad:
            if (record) {
                ShapesLoad(synth, record);
            }
            break;
        case kEngineMessageEngineReset: EngineReset(synth); break;
        case kEngineMessageEngineStateWrite:
            if (record && synth->engine && !EngineStateWrite(synth->engine, record)) {
                record->error = 1;
            }
            break;
        case kEngineMessageInstanceCreate:
            if (record) {
                InstanceCreate(record);
            }
            break;
        case kEngineMessageInstanceDestroy:
            if (synth) {
                InstanceFree(synth);
            }
            break;
        default: break; // 67, 69 and unknown numbers do nothing
    }
}

void EngineMessageFlushToZero(SynthState* synth, int message, int64_t integer, StreamRecord* record) {
    uint64_t previous = FloatModeEnterFlushToZero();
    EngineMessage(synth, message, integer, record);
    FloatModeRestore(previous);
}
