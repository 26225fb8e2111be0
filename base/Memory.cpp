// Page touching for real-time memory.
#include "base/Memory.h"

#include <unistd.h>

#include <cstdint>

#if defined(__linux__)
#include <link.h>
#endif

void MemoryTouchPages(void* data, size_t bytes) {
    if (!data || bytes == 0) {
        return;
    }
    static const size_t page = [] {
        long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? (size_t)size : (size_t)4096;
    }();
    volatile uint8_t* at = static_cast<volatile uint8_t*>(data);
    // The first byte, then the first byte of every later page of the range.
    at[0] = at[0];
    size_t misalignment = reinterpret_cast<uintptr_t>(data) % page;
    for (size_t offset = page - misalignment; offset < bytes; offset += page) {
        at[offset] = at[offset];
    }
}

#if defined(__linux__)
struct MemoryCodeSearch {
    const void* const* addresses;
    size_t count;
};

// Reads whole segments, the padding between a program's globals included,
// which AddressSanitizer keeps as poisoned red zones and for which
// ThreadSanitizer may have no shadow: not instrumented.
__attribute__((no_sanitize("address", "thread"))) static int MemoryTouchObject(struct dl_phdr_info* info, size_t,
                                                                               void* user) {
    const MemoryCodeSearch* search = static_cast<const MemoryCodeSearch*>(user);
    bool wanted = false;
    for (size_t a = 0; a < search->count && !wanted; a++) {
        uintptr_t address = reinterpret_cast<uintptr_t>(search->addresses[a]);
        for (int h = 0; h < info->dlpi_phnum && !wanted; h++) {
            const ElfW(Phdr)& header = info->dlpi_phdr[h];
            uintptr_t start = info->dlpi_addr + header.p_vaddr;
            wanted = header.p_type == PT_LOAD && address >= start && address - start < header.p_memsz;
        }
    }
    if (!wanted) {
        return 0;
    }
    for (int h = 0; h < info->dlpi_phnum; h++) {
        const ElfW(Phdr)& header = info->dlpi_phdr[h];
        // Writable segments are left alone: a read would map them only until
        // the first write, and writing another thread's variables is not ours.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) || header.p_filesz == 0) {
            continue;
        }
        const volatile uint8_t* at = reinterpret_cast<const volatile uint8_t*>(info->dlpi_addr + header.p_vaddr);
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        for (size_t offset = 0; offset < header.p_filesz; offset += page) {
            (void)at[offset];
        }
        (void)at[header.p_filesz - 1];
    }
    return 0;
}
#endif

void MemoryTouchCode(const void* const* addresses, size_t count) {
#if defined(__linux__)
    MemoryCodeSearch search{addresses, count};
    dl_iterate_phdr(MemoryTouchObject, &search);
#else
    (void)addresses;
    (void)count;
#endif
}
