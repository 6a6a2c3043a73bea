// The bytes the process's allocator has handed out and not had back: blocks from the heap and
// blocks mapped on their own, whichever thread made them. Under AddressSanitizer, its allocator's
// count (glibc's is not used there).
#pragma once

#include <cstddef>

#include "common/sanitizer.h"

#if TEST_UNDER_ASAN
// The sanitizer runtime's own count (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testing_heap {

inline std::size_t BytesInUse() {
#if TEST_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testing_heap
