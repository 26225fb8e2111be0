// Memory for threads that must not wait: pages made resident while there is
// time to wait.
#pragma once

#include <cstddef>

// Writes every page of [data, data + bytes) with its own contents, through a
// volatile access the compiler cannot drop, so that the kernel maps each page
// now and not at the first write of a real-time thread. A fresh allocation
// is not enough: calloc and untouched malloc memory read as zero pages and
// fault on their first write. Any thread; may fault and so block.
void MemoryTouchPages(void* data, size_t bytes);

// Maps the read-only pages (code and constants) of every loaded object that
// holds one of `addresses` (functions of the program or of a library it
// uses), so that a real-time thread running that code for the first time
// does not fault. Reads only. Main thread; a no-op where the platform cannot
// list its loaded objects.
void MemoryTouchCode(const void* const* addresses, size_t count);
