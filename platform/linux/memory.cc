#include <malloc.h>

#include "platform/platform.h"

namespace tw::platform {

void keepLargeBuffersForReuse() {
  // glibc serves blocks over its threshold with fresh mappings and unmaps
  // them when freed; a save's request and record are as large as the
  // workspace, so keep them on the heap up to glibc's highest threshold
  // (32 MiB; only larger ones are mapped afresh), and let up to 64 MiB of
  // freed heap stay mapped.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // One heap for every thread: a heap of another thread gives the free
  // space at its end back only when that thread frees, never on a trim, so
  // what a save used there would stay with the process.
  mallopt(M_ARENA_MAX, 1);
}

void releaseUnusedMemory() {
  // Free pages inside the heap as well as the free space at its end.
  malloc_trim(0);
}

}  // namespace tw::platform
