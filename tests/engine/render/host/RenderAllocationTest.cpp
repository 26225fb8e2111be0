// The render on the audio thread never allocates, maps or faults a page once
// the instrument is initialised: not in the first render, not when notes
// start, chords pile up, pedals and bends move, a mapped controller drives a
// parameter, or the patch's effects change. Allocations are counted through
// the allocator (our own malloc in a plain build, the sanitizer's hooks in a
// sanitizer build), page faults through getrusage for the rendering thread.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ParameterTable.h"
#include "platform/au/AUHost.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

void Counted() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc; they call these for every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void AllocationHook(const volatile void*, size_t) { Counted(); }
void FreeHook(const volatile void*) {}
const int installed = __sanitizer_install_malloc_and_free_hooks(AllocationHook, FreeHook);
} // namespace
#else
// Every allocation of the process, operator new included, goes through here.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t size) {
    Counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Counted();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    Counted();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    Counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    *out = memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
void free(void* pointer) { __libc_free(pointer); }
}
#endif

namespace {

uint64_t PageFaults() {
    struct rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return (uint64_t)usage.ru_minflt + (uint64_t)usage.ru_majflt;
}

constexpr uint32_t kFrames = 256;

struct Measured {
    uint64_t allocations = 0;
    uint64_t faults = 0;
    std::string where; // the renders that allocated or faulted, for the failure message
    int renders = 0;
};

class RenderAllocation : public ::testing::Test {
protected:
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    Measured measured;

    void SetUp() override {
        unit = MyInstrumentFactory(nullptr);
        ASSERT_NE(unit, nullptr);
        instance = unit->create();
        ASSERT_EQ(unit->setOutputFormat(instance, 48000.0, 2), 0);
        ASSERT_EQ(unit->setMaximumFrames(instance, kFrames), 0);
        ASSERT_EQ(unit->initialise(instance), 0);
    }
    void TearDown() override {
        unit->uninitialise(instance);
        unit->destroy(instance);
    }
    // One render, counted; only the render call itself is measured.
    void Render() {
        AUBufferList list = {};
        list.bufferCount = 2;
        list.buffers[0] = AUBuffer{1, kFrames * 4, left.data()};
        list.buffers[1] = AUBuffer{1, kFrames * 4, right.data()};
        uint64_t faults = PageFaults();
        uint64_t before = allocations.load();
        counting = true;
        AUStatus status = unit->render(instance, nullptr, nullptr, kFrames, &list);
        counting = false;
        uint64_t allocated = allocations.load() - before;
        faults = PageFaults() - faults;
        if (allocated || faults)
            measured.where += " render " + std::to_string(measured.renders) + ": " + std::to_string(allocated) +
                              " allocations, " + std::to_string(faults) + " faults;";
        measured.allocations += allocated;
        measured.faults += faults;
        measured.renders++;
        ASSERT_EQ(status, 0);
    }
    void Midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t frame) {
        ASSERT_EQ(unit->midiEvent(instance, status, data1, data2, frame), 0);
    }
    void Set(int parameter, float value) {
        ASSERT_EQ(unit->setParameter(instance, (uint32_t)parameter, AUScopeGlobal, 0, value, 0), 0);
    }
};

TEST_F(RenderAllocation, NoRenderAllocatesOrFaultsAfterInitialise) {
    // The counter sees allocations in this build (malloc and operator new).
    counting = true;
    void* volatile block = std::malloc(64);
    int* volatile object = new int(7);
    counting = false;
    std::free(block);
    delete object;
    ASSERT_EQ(allocations.load(), 2u) << "the allocation counter does not work in this build";
    allocations = 0;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer maps pages of its own (shadow and bookkeeping for this
    // thread's stack) the first time a render runs here: another instance
    // renders first, so that only the measured instance's faults count.
    {
        AUInstance* other = unit->create();
        ASSERT_EQ(unit->setOutputFormat(other, 48000.0, 2), 0);
        ASSERT_EQ(unit->initialise(other), 0);
        ASSERT_EQ(unit->midiEvent(other, 0x90, 60, 100, 0), 0);
        AUBufferList list = {};
        list.bufferCount = 2;
        ASSERT_EQ(unit->render(other, nullptr, nullptr, kFrames, &list), 0);
        unit->uninitialise(other);
        unit->destroy(other);
    }
#endif
    // Every buffered effect in a slot, a mapped controller, both generators.
    Set(kParameterEffectSlot1, 4.0f); // Flanger
    Set(kParameterEffectSlot2, 5.0f); // Pattern Delay
    Set(kParameterEffectSlot3, 6.0f); // Delay Line
    Set(kParameterGenerator2Enable, 1.0f);
    AUParameterMIDIMapping mapping = {};
    mapping.scope = AUScopeGlobal;
    mapping.parameterID = kParameterFilterCutoff;
    mapping.status = 0xB0;
    mapping.data1 = 74;
    ASSERT_EQ(
        unit->setProperty(instance, AUPropertyAddParameterMIDIMapping, AUScopeGlobal, 0, &mapping, sizeof mapping), 0);

    // The first render, with a chord starting in it.
    for (int k = 0; k < 4; k++) Midi(0x90, (uint8_t)(48 + 4 * k), 100, (uint32_t)(10 * k));
    Render();
    // Notes come and go on their frames, chords pile past the 32 voices, the
    // pedals, a bend and the mapped controller move.
    for (int block = 0; block < 120; block++) {
        uint8_t key = (uint8_t)(36 + block % 48);
        Midi(0x90, key, (uint8_t)(40 + block % 80), (uint32_t)(block * 37 % kFrames));
        Midi(0x90, (uint8_t)(key + 7), 90, (uint32_t)(block * 11 % kFrames));
        if (block % 3 == 0) Midi(0x80, (uint8_t)(key - 5), 0, (uint32_t)(block * 53 % kFrames));
        if (block % 16 == 0) Midi(0xB0, 64, block % 32 ? 0 : 127, 100);
        if (block % 20 == 0) Midi(0xB0, 66, block % 40 ? 0 : 127, 7);
        Midi(0xE0, 0, (uint8_t)(block % 128), 50);
        Midi(0xB0, 74, (uint8_t)(block % 128), 200);
        if (block == 60) {
            // The patch's effects change between renders: the next render takes
            // other delay memory for them.
            Set(kParameterEffectSlot1, 36.0f); // Flanger (2)
            Set(kParameterEffectSlot2, 69.0f); // Pattern Delay (3)
            Set(kParameterEffectSlot3, 38.0f); // Delay Line (2)
        }
        if (block == 90) Midi(0xB0, 120, 0, 0);   // all sound off
        if (block == 100) Midi(0xB0, 123, 0, 30); // all notes off
        Render();
    }
    EXPECT_EQ(measured.allocations, 0u) << measured.where;
#if !defined(__SANITIZE_THREAD__)
    // (ThreadSanitizer maps shadow pages for what every render reaches, so its
    // builds count allocations only.)
    EXPECT_EQ(measured.faults, 0u) << measured.where;
#endif
}

} // namespace
