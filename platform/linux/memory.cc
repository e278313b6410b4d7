#include <malloc.h>

#include "platform/platform.h"

namespace tw::platform {

void keepLargeBuffersForReuse() {
  // glibc serves blocks over its threshold with fresh mappings and unmaps
  // them when freed; the largest request is 4 MiB and a record 8 MiB, so
  // keep those on the heap, and let up to 64 MiB of freed heap stay mapped.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void releaseUnusedMemory() {
  // Every thread's arena, free pages inside the heap as well as its top.
  malloc_trim(0);
}

}  // namespace tw::platform
