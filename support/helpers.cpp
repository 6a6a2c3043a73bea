/*
 * Provides small support helpers: a rectangle intersection computed in 64-bit arithmetic, a string
 * copy from the allocator table that raises sup_ERR_NO_MEMORY on failure, and a function returning
 * zero. A readability probe has the kernel copy bytes from a pointer instead of dereferencing it,
 * and falls back to a pipe write when process_vm_readv cannot be used.
 */
#include "support/helpers.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/errors.h"
#include "support/memory.h"

namespace {

// Reads a few bytes through the kernel, which reports EFAULT instead of faulting.
bool KernelCanRead(const void* pointer, std::size_t size) {
  char copy[8];
  iovec local{copy, size};
  iovec remote{const_cast<void*>(pointer), size};
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  // A short read or EFAULT means not readable; any other error means the call itself is
  // unavailable.
  if (n >= 0 || errno == EFAULT) return false;
  // process_vm_readv refused (no permission, not built in): a pipe write checks the same way.
  int fds[2];
  if (pipe(fds) != 0) return false;
  ssize_t written = write(fds[1], pointer, size);
  close(fds[0]);
  close(fds[1]);
  return written == static_cast<ssize_t>(size);
}

}  // namespace

int sup_IntersectRect(sup_Rect* out, const sup_Rect& a, const sup_Rect& b) {
  // 64-bit edges: x + w cannot overflow.
  long long left = std::max<long long>(a.x, b.x);
  long long right = std::min<long long>(static_cast<long long>(a.x) + a.w, static_cast<long long>(b.x) + b.w);
  // Touching or disjoint spans are empty: a spanning 0..10 and b starting at 10 give right - left
  // = 0.
  if (right - left <= 0) return 0;
  long long top = std::max<long long>(a.y, b.y);
  long long bottom = std::min<long long>(static_cast<long long>(a.y) + a.h, static_cast<long long>(b.y) + b.h);
  if (bottom - top <= 0) return 0;
  if (out) {
    *out = sup_Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
  }
  return 1;
}

char* sup_StrDup(const char* text) {
  if (!text) return nullptr;
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(sup_Allocator.alloc7(size));
  if (!copy) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
    return nullptr;
  }
  std::memcpy(copy, text, size);
  return copy;
}

int sup_Zero() { return 0; }

const void* sup_IsReadable(const void* pointer) {
  if (!pointer) return nullptr;
  return KernelCanRead(pointer, 4) ? pointer : nullptr;
}
