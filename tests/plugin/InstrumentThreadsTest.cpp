// Every thread a host may use, at once, against the real engine: parameter
// calls on every scope from several threads, MIDI from another, state saves
// and restores with curves of 20,000 points and whole-patch replacements
// (which raise the reset request the render takes) on the main thread,
// while the render thread runs with a watchdog on each call. The thread sanitizer
// build checks the locking; every build checks that nothing hangs or breaks.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "InstrumentFixture.h"
#include "base/Stream.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "platform/cf/CFValue.h"

namespace {

using InstrumentThreads = InstrumentFixture;

// A saved state whose 32 curves hold 20,000 points each.
CFValue* StateWithLongCurves(MyPlugin* plugin) {
    ShapeData* shapes = ShapeDataCreateDefault();
    for (Shape& shape : shapes->shapes) {
        std::free(shape.points);
        shape.points = static_cast<ShapePoint*>(std::malloc(sizeof(ShapePoint) * kShapePointCountMaximum));
        for (int i = 0; i < kShapePointCountMaximum; i++) {
            float x = (float)i / (kShapePointCountMaximum - 1);
            shape.points[i] = {x, 0.5f + 0.5f * std::sin(40.0f * x), 0.0f};
        }
        shape.pointCount = kShapePointCountMaximum;
        ShapeChanged(&shape);
    }
    ByteBuffer blob{};
    const uint64_t zero = 0;
    ByteBufferAppend(&blob, &zero, sizeof zero);
    ByteBufferAppend(&blob, &plugin->patch, sizeof(PatchRecord));
    StreamRecord record = StreamRecordForWriting(&blob);
    ShapeDataWrite(shapes, &record);
    ShapeDataFree(shapes);
    CFValue* state = CFDictionaryCreate();
    CFValue* data = CFDataCreate(blob.data, blob.length);
    CFDictionarySetValue(state, "data", data);
    CFRelease(data);
    ByteBufferFree(&blob);
    return state;
}

TEST_F(InstrumentThreads, EveryHostThreadAtOnce) {
    InstrumentHooksTable.engineRender = nullptr; // the real engine
    Start();
    CFValue* longCurves = StateWithLongCurves(plugin);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    auto running = [&] { return std::chrono::steady_clock::now() < until; };

    // The render thread, and a watchdog that fails a render call that takes
    // a second (a deadlock or a render waiting on a long lock).
    std::atomic<int64_t> renderStarted{0}; // steady-clock microseconds of the call in progress, 0 between calls
    std::atomic<bool> renderDone{false};
    std::atomic<int> renders{0};
    std::atomic<int> nonFinite{0};
    std::thread render([&] {
        while (running()) {
            renderStarted = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            AUBufferList out{};
            out.bufferCount = 2;
            AUStatus status = au->render(instance, nullptr, nullptr, 256, &out);
            renderStarted = 0;
            EXPECT_EQ(status, 0);
            for (uint32_t i = 0; i < 256; i++) {
                nonFinite += !std::isfinite(out.buffers[0].data[i]) || !std::isfinite(out.buffers[1].data[i]);
            }
            renders++;
        }
        renderDone = true;
    });
    std::atomic<int64_t> longestMicroseconds{0};
    std::thread watchdog([&] {
        while (!renderDone) {
            int64_t started = renderStarted;
            if (started) {
                int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
                if (now - started > longestMicroseconds) longestMicroseconds = now - started;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // Parameter calls on every scope from three threads, good and refused.
    const AUScopeId scopes[] = {AUScopeGlobal, AUScopeGroup, AUScopePart, AUScopeOutput, AUScopeInput, 7};
    std::vector<std::thread> setters;
    for (int t = 0; t < 3; t++) {
        setters.emplace_back([&, t] {
            for (uint32_t i = 0; running(); i++) {
                AUScopeId scope = scopes[(i + (uint32_t)t) % std::size(scopes)];
                uint32_t id = (i * 13 + (uint32_t)t * 101) % kParameterCount;
                float value = (float)(i % 97) / 96.0f;
                if (ParameterIsDiscrete((int)id)) value = (float)(i % 8);
                au->setParameter(instance, id, scope, scope == AUScopeGroup ? i % 16 : 0, value, 0);
                float read;
                au->getParameter(instance, id, scope, scope == AUScopeGroup ? i % 16 : 0, &read);
            }
        });
    }
    // MIDI from one host thread: notes, pedals, bends, panics.
    std::thread midi([&] {
        for (uint32_t i = 0; running(); i++) {
            uint8_t key = (uint8_t)(36 + i % 48);
            au->midiEvent(instance, (uint8_t)(i % 3 ? 0x90 : 0x80), key, 100, i % 256);
            if (i % 50 == 0) au->midiEvent(instance, 0xB0, 64, i % 100 ? 0 : 127, 0);
            if (i % 70 == 0) au->midiEvent(instance, 0xE0, 0, (uint8_t)(i % 128), 10);
            if (i % 400 == 0) au->midiEvent(instance, 0xB0, (uint8_t)(i % 800 ? 123 : 120), 0, 20);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The main thread: saves, restores (long curves and back), a refused
    // restore (the defaults, a reset request), whole-patch publishes, merges.
    int restores = 0;
    while (running()) {
        CFValue* saved = nullptr;
        ASSERT_EQ(au->saveState(instance, &saved), 0);
        ASSERT_EQ(au->restoreState(instance, longCurves), 0);
        if (restores % 4 == 3) {
            EXPECT_EQ(au->restoreState(instance, nullptr), AUStatusInvalidPropertyValue);
        }
        ASSERT_EQ(au->restoreState(instance, saved), 0);
        au->valueRelease(saved);
        PushAllParametersToHost(plugin);
        InstrumentSyncHostParameters(plugin);
        restores++;
    }
    for (std::thread& setter : setters) setter.join();
    midi.join();
    render.join();
    watchdog.join();
    CFRelease(longCurves);
    EXPECT_EQ(nonFinite.load(), 0) << "samples that are not finite";
    // (A sanitizer build manages a few rounds only.)
    EXPECT_GT(renders.load(), 0);
    EXPECT_GT(restores, 0);
    EXPECT_LT(longestMicroseconds.load(), 1000000) << "a render call waited for a second";
}

} // namespace
