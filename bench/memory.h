// Memory readings for the benchmarks.
#pragma once

#include <cstddef>

namespace velto::bench {

// Private_Dirty of this process in bytes (Linux's /proc/self/smaps_rollup), or 0 elsewhere.
size_t PrivateDirty();

// Bytes the heap has handed out and not had back (glibc's mallinfo2), or 0 elsewhere.
size_t HeapInUse();

}  // namespace velto::bench
