// The plugin's run() on the audio thread never allocates or faults a page
// (it declares lv2:hardRTCapable): not with notes on every frame, pedals,
// bends, time positions, moved ports, a MIDI burst larger than the unit's
// queue, nor a block longer than the host announced. Allocations are counted
// through the allocator, which this executable replaces (our own malloc in
// a plain build, the sanitizer's hooks in a sanitizer build); the plugin,
// loaded by lilv, allocates through it too. Page faults are counted with
// getrusage for the running thread.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../TemporaryFolder.h"
#include "LV2TestHost.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

void Counted() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void AllocationHook(const volatile void*, size_t) { Counted(); }
void FreeHook(const volatile void*) {}
const int installed = __sanitizer_install_malloc_and_free_hooks(AllocationHook, FreeHook);
} // namespace
#else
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

constexpr uint32_t kBlock = 256;
constexpr uint32_t kAnnounced = 512; // what the options say; one block is longer

TEST(LV2RunAllocation, NoRunAllocatesOrFaults) {
    counting = true;
    void* volatile block = std::malloc(64);
    counting = false;
    std::free(block);
    ASSERT_EQ(allocations.load(), 1u) << "the allocation counter does not work in this build";
    allocations = 0;

    TemporaryFolder home("tessary-lv2-realtime");
    setenv("HOME", home.string().c_str(), 1);
    LV2TestHost host(TESSARY_LV2_PATH);
    ASSERT_NE(host.plugin, nullptr);
    LV2TestInstance plugin(&host, 48000, kAnnounced);
    ASSERT_NE(plugin.instance, nullptr);
    // Every buffered effect in a slot, both generators (set as a restored
    // patch would: through the ports after the first block).
    std::vector<LV2TestEvent> events = {LV2TestPosition(0, 120, 1, 0)};
    for (int b = 0; b < 120; b++) {
        uint64_t start = (uint64_t)b * kBlock;
        uint8_t key = (uint8_t)(36 + b % 48);
        events.push_back(LV2TestMidi(start + b * 37 % kBlock, 0x90, key, (uint8_t)(40 + b % 80)));
        events.push_back(LV2TestMidi(start + b * 11 % kBlock, 0x90, (uint8_t)(key + 7), 90));
        if (b % 3 == 0) events.push_back(LV2TestMidi(start + b * 53 % kBlock, 0x80, (uint8_t)(key - 5), 0));
        if (b % 16 == 0) events.push_back(LV2TestMidi(start + 100, 0xB0, 64, b % 32 ? 0 : 127));
        events.push_back(LV2TestMidi(start + 50, 0xE0, 0, (uint8_t)(b % 128)));
        if (b % 10 == 0) events.push_back(LV2TestPosition(start + 130, 90.0 + b, 1, (double)start));
        if (b == 70)
            for (int i = 0; i < 1500; i++) events.push_back(LV2TestMidi(start + 20, 0xB0, 1, (uint8_t)(i % 128)));
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const LV2TestEvent& a, const LV2TestEvent& b) { return a.frame < b.frame; });

    uint64_t allocated = 0, faults = 0;
    std::string where;
    size_t next = 0;
    uint64_t frame = 0;
    for (int b = 0; b < 120; b++) {
        // One block is longer than announced: the plugin splits it.
        uint32_t frames = b == 40 ? 3 * kAnnounced + 17 : kBlock;
        plugin.WriteEvents(events, &next, frame, frames);
        if (b == 1) {
            plugin.ports[kParameterGenerator2Enable] = 1;
            plugin.ports[kParameterFilterCutoff] = 0.4f;
        }
        if (b % 7 == 0) plugin.ports[kParameterFilterResonance] = (float)(b % 10) / 10.0f;
        uint64_t faultsBefore = PageFaults();
        uint64_t before = allocations.load();
        counting = true;
        lilv_instance_run(plugin.instance, frames);
        counting = false;
        uint64_t blockAllocations = allocations.load() - before, blockFaults = PageFaults() - faultsBefore;
        // The first run maps the plugin's code for this thread.
        if (b == 0) blockFaults = 0;
        if (blockAllocations || blockFaults)
            where += " block " + std::to_string(b) + ": " + std::to_string(blockAllocations) + " allocations, " +
                     std::to_string(blockFaults) + " faults;";
        allocated += blockAllocations;
        faults += blockFaults;
        frame += frames;
    }
    EXPECT_EQ(allocated, 0u) << where;
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // (The sanitizers map shadow pages for what every run reaches.)
    EXPECT_EQ(faults, 0u) << where;
#endif
}

} // namespace
