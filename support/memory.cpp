// The allocator table, its pools and the guarded allocation front-ends.
#include "support/memory.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/errors.h"

namespace {

// A pool block starts with the link to the next block of its pool; the header keeps the user
// data at the heap's own alignment.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* next;
};

// One slot of the pool index: the head of the pool's block list, or a freed slot.
struct PoolSlot {
  BlockHeader* head;
  bool freed;
};

// Pool index, one slot per pool (slot 0 stands for the plain heap).
std::recursive_mutex g_poolMutex;
PoolSlot* g_index = nullptr;
int g_poolCount = 0;
int g_currentPool = 0;

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
void* UserOf(BlockHeader* header) { return header + 1; }

int Resolve(int pool) { return pool == sup_POOL_CURRENT ? g_currentPool : pool; }

// True for a pool from 1 up that exists and is not freed.
bool IsLivePool(int pool) { return pool >= 1 && pool < g_poolCount && !g_index[pool].freed; }

BlockHeader*& Head(int pool) { return g_index[pool].head; }

void Link(int pool, BlockHeader* header) {
  header->next = Head(pool);
  Head(pool) = header;
}

// Unlinks the block's header from the pool's list; false when it is not there.
bool Unlink(int pool, BlockHeader* header) {
  for (BlockHeader** link = &Head(pool); *link; link = &(*link)->next) {
    if (*link == header) {
      *link = header->next;
      return true;
    }
  }
  return false;
}

bool HeaderedSize(std::size_t size, std::size_t* total) {
  if (size > SIZE_MAX - sizeof(BlockHeader)) return false;
  *total = size + sizeof(BlockHeader);
  return true;
}

void InitPools() {
  std::lock_guard lock(g_poolMutex);
  if (g_poolCount > 0) return;
  void* index = sup_Allocator.poolRealloc(0, g_index, sizeof(PoolSlot));
  if (!index) return;
  g_index = static_cast<PoolSlot*>(index);
  g_index[0] = PoolSlot{nullptr, false};
  g_poolCount = 1;
  g_currentPool = 0;
}

void* Alloc(std::size_t size) { return sup_Allocator.poolAlloc(sup_POOL_CURRENT, size); }

void* AllocZeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = sup_Allocator.poolAlloc(sup_POOL_CURRENT, count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void* Realloc(void* block, std::size_t size) { return sup_Allocator.poolRealloc(sup_POOL_CURRENT, block, size); }
void Free(void* block) { sup_Allocator.poolRelease(sup_POOL_CURRENT, block); }

void* AllocFlags(std::size_t size, unsigned flags) {
  void* block = sup_Allocator.alloc(size);
  if (block && (flags & sup_ALLOC_ZERO)) std::memset(block, 0, size);
  return block;
}

void Empty() {}
int ReturnZero() { return 0; }

int PoolCreate() {
  std::lock_guard lock(g_poolMutex);
  InitPools();
  if (g_poolCount == 0) return -2;
  for (int pool = 1; pool < g_poolCount; ++pool) {
    if (g_index[pool].freed) {
      g_index[pool] = PoolSlot{nullptr, false};
      return pool;
    }
  }
  void* index = sup_Allocator.poolRealloc(0, g_index, (static_cast<std::size_t>(g_poolCount) + 1) * sizeof(PoolSlot));
  if (!index) return -2;
  g_index = static_cast<PoolSlot*>(index);
  g_index[g_poolCount] = PoolSlot{nullptr, false};
  return g_poolCount++;
}

int PoolSelect(int pool) {
  std::lock_guard lock(g_poolMutex);
  int previous = g_currentPool;
  pool = Resolve(pool);
  // Selecting a pool that does not exist would make every later allocation fail.
  if (pool == 0 || IsLivePool(pool)) g_currentPool = pool;
  return previous;
}

int PoolFree(int pool) {
  std::lock_guard lock(g_poolMutex);
  pool = Resolve(pool);
  if (pool < 1 || pool >= g_poolCount) return sup_ERR_BAD_INDEX;
  if (g_index[pool].freed) return -1;
  if (!g_index[pool].head) return 0;
  while (BlockHeader* header = Head(pool)) {
    Head(pool) = header->next;
    std::free(header);
  }
  g_index[pool] = PoolSlot{nullptr, true};
  if (g_currentPool == pool) g_currentPool = 0;
  return 0;
}

void* PoolAlloc(int pool, std::size_t size) {
  std::lock_guard lock(g_poolMutex);
  pool = Resolve(pool);
  if (pool == 0) return std::malloc(size);
  std::size_t total;
  if (!IsLivePool(pool) || !HeaderedSize(size, &total)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(total));
  if (!header) return nullptr;
  Link(pool, header);
  return UserOf(header);
}

void* PoolRealloc(int pool, void* block, std::size_t size) {
  if (!block) return sup_Allocator.poolAlloc(pool, size);
  std::lock_guard lock(g_poolMutex);
  pool = Resolve(pool);
  if (pool == 0) return std::realloc(block, size);
  std::size_t total;
  if (!IsLivePool(pool) || !HeaderedSize(size, &total)) return nullptr;
  BlockHeader* header = HeaderOf(block);
  if (!Unlink(pool, header)) return nullptr;  // not a block of this pool
  auto* moved = static_cast<BlockHeader*>(std::realloc(header, total));
  if (!moved) {
    Link(pool, header);  // the old block stays valid and owned
    return nullptr;
  }
  Link(pool, moved);
  return UserOf(moved);
}

void PoolRelease(int pool, void* block) {
  if (!block) return;
  std::lock_guard lock(g_poolMutex);
  pool = Resolve(pool);
  if (pool == 0) {
    std::free(block);
    return;
  }
  if (!IsLivePool(pool)) return;
  BlockHeader* header = HeaderOf(block);
  if (Unlink(pool, header)) std::free(header);
}

void PoolMove(int toPool, int fromPool, void* block) {
  if (!block) return;
  std::lock_guard lock(g_poolMutex);
  toPool = Resolve(toPool);
  fromPool = Resolve(fromPool);
  // Pool 0 blocks have no link word, so nothing moves from or to pool 0.
  if (fromPool == 0 || fromPool == toPool || !IsLivePool(fromPool) || !IsLivePool(toPool)) return;
  BlockHeader* header = HeaderOf(block);
  if (Unlink(fromPool, header)) Link(toPool, header);
}

bool InPool(int pool, BlockHeader* header) {
  for (BlockHeader* h = Head(pool); h; h = h->next) {
    if (h == header) return true;
  }
  return false;
}

std::size_t BlockSize(void* block) {
  if (!block) return 0;
  std::lock_guard lock(g_poolMutex);
  // Measured from the link word only for a block that really is in the current pool: a plain
  // heap block has none in front of it.
  if (IsLivePool(g_currentPool) && InPool(g_currentPool, HeaderOf(block))) return malloc_usable_size(HeaderOf(block));
  return malloc_usable_size(block);
}

void ReleaseIndex() {
  std::lock_guard lock(g_poolMutex);
  std::free(g_index);
  g_index = nullptr;
  g_poolCount = 0;
  g_currentPool = 0;
}

void* AllocForward(std::size_t size) { return sup_Allocator.alloc(size); }
void FreeForward(void* block) { sup_Allocator.free(block); }

// Raises sup_ERR_NO_MEMORY for a failed allocation (breaking into the debugger on Retry).
void* Guarded(void* block) {
  if (!block) sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
  return block;
}

std::size_t AtLeastOne(std::size_t size) { return size ? size : 1; }

}  // namespace

const sup_AllocatorTable sup_DefaultAllocator = {
    2,           InitPools,   ReturnZero, Alloc,        AllocZeroed, Realloc,     Free,
    Alloc,       Alloc,       Alloc,      AllocFlags,   Empty,       Empty,       ReturnZero,
    PoolCreate,  PoolSelect,  PoolFree,   PoolAlloc,    PoolRealloc, PoolRelease, PoolMove,
    BlockSize,   ReleaseIndex, AllocForward, FreeForward,
};

sup_AllocatorTable sup_Allocator = sup_DefaultAllocator;

void* sup_Malloc(std::size_t size) { return Guarded(sup_Allocator.alloc(AtLeastOne(size))); }
void* sup_Calloc(std::size_t size) { return Guarded(sup_Allocator.allocZeroed(AtLeastOne(size), 1)); }
void* sup_Realloc(void* block, std::size_t size) { return Guarded(sup_Allocator.realloc(block, AtLeastOne(size))); }
void* sup_AllocRaw(std::size_t size) { return Guarded(sup_Allocator.alloc7(AtLeastOne(size))); }
void sup_Free(void* block) { sup_Allocator.free(block); }

int sup_PoolCreate() { return sup_Allocator.poolCreate(); }
int sup_PoolSelect(int pool) { return sup_Allocator.poolSelect(pool); }
int sup_PoolFree(int pool) { return sup_Allocator.poolFree(pool); }
void* sup_PoolAlloc(int pool, std::size_t size) { return sup_Allocator.poolAlloc(pool, size); }
void* sup_PoolRealloc(int pool, void* block, std::size_t size) { return sup_Allocator.poolRealloc(pool, block, size); }
void sup_PoolRelease(int pool, void* block) { sup_Allocator.poolRelease(pool, block); }
void sup_PoolMove(int toPool, int fromPool, void* block) { sup_Allocator.poolMove(toPool, fromPool, block); }
std::size_t sup_BlockSize(void* block) { return sup_Allocator.blockSize(block); }
void sup_PoolReleaseIndex() { sup_Allocator.releaseIndex(); }

int sup_PoolCount() {
  std::lock_guard lock(g_poolMutex);
  return g_poolCount;
}

int sup_PoolCurrent() {
  std::lock_guard lock(g_poolMutex);
  return g_currentPool;
}
