/*
 * Takes two memory readings of the calling process, one from the kernel's text and one from the
 * allocator's own books.
 */
#include "bench/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velto::bench {

size_t PrivateDirty() {
  FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr) return 0;
  char line[256];
  size_t kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "Private_Dirty:", 14) == 0) kb = std::strtoul(line + 14, nullptr, 10);
  std::fclose(f);
  // The kernel's figure is in kB: 512 becomes 524288.
  return kb * 1024;
}

size_t HeapInUse() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

}  // namespace velto::bench
