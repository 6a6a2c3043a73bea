// Memory of the support layer: the allocator table, numbered pools, guarded allocation,
// a growable array and singly linked lists.
//
// The guarded front-ends (sup_Malloc, sup_Calloc, sup_Realloc, sup_AllocRaw) never fail
// silently: a failed allocation raises sup_ERR_NO_MEMORY and returns null. Their blocks go back
// through sup_Free. Pool 0 (always the current pool unless selected otherwise) is plain heap.
#pragma once

#include <cstddef>
#include <cstdint>

// The table of allocation functions. Its entries are plain function pointers so that a caller
// (a test, for one) can swap them.
struct sup_AllocatorTable {
  std::intptr_t version;                                // 0: the value 2
  void (*initPools)();                                  // 1
  int (*zero2)();                                       // 2
  void* (*alloc)(std::size_t size);                     // 3: in the current pool
  void* (*allocZeroed)(std::size_t count, std::size_t size);  // 4
  void* (*realloc)(void* block, std::size_t size);      // 5
  void (*free)(void* block);                            // 6: sup_Free's entry
  void* (*alloc7)(std::size_t size);                    // 7, 8, 9: as entry 3
  void* (*alloc8)(std::size_t size);
  void* (*alloc9)(std::size_t size);
  void* (*allocFlags)(std::size_t size, unsigned flags);  // 10: flag 0x100 zero-fills
  void (*empty11)();
  void (*empty12)();
  int (*zero13)();
  int (*poolCreate)();                                  // 14
  int (*poolSelect)(int pool);                          // 15
  int (*poolFree)(int pool);                            // 16
  void* (*poolAlloc)(int pool, std::size_t size);       // 17
  void* (*poolRealloc)(int pool, void* block, std::size_t size);  // 18
  void (*poolRelease)(int pool, void* block);           // 19
  void (*poolMove)(int toPool, int fromPool, void* block);  // 20
  std::size_t (*blockSize)(void* block);                // 21
  void (*releaseIndex)();                               // 22
  void* (*allocForward)(std::size_t size);              // 23: calls entry 3
  void (*freeForward)(void* block);                     // 24: calls entry 6
};

extern sup_AllocatorTable sup_Allocator;
// The table as the program starts; a test restores sup_Allocator from it.
extern const sup_AllocatorTable sup_DefaultAllocator;

inline constexpr unsigned sup_ALLOC_ZERO = 0x100;
inline constexpr int sup_POOL_CURRENT = -1;

void* sup_Malloc(std::size_t size);
void* sup_Calloc(std::size_t size);
void* sup_Realloc(void* block, std::size_t size);
void* sup_AllocRaw(std::size_t size);
void sup_Free(void* block);

// Pools (entries 14 to 22). Pool numbers from 1 up hold linked blocks; -1 is the current pool.
int sup_PoolCreate();                 // the new pool's number, -2 when the index cannot grow
int sup_PoolSelect(int pool);         // returns the previous current pool
// Frees every block of a non-empty pool: 0; an empty pool gives 0, a freed pool -1, and a
// number outside the index sup_ERR_BAD_INDEX, all changing nothing.
int sup_PoolFree(int pool);
void* sup_PoolAlloc(int pool, std::size_t size);
void* sup_PoolRealloc(int pool, void* block, std::size_t size);
void sup_PoolRelease(int pool, void* block);
void sup_PoolMove(int toPool, int fromPool, void* block);
std::size_t sup_BlockSize(void* block);
void sup_PoolReleaseIndex();
int sup_PoolCount();
int sup_PoolCurrent();

// A growable array of fixed-size elements.
inline constexpr std::uint32_t sup_ARRAY_OWNED = 8;      // the record was allocated by sup_ArrayCreate
inline constexpr std::uint32_t sup_ARRAY_INIT = 0x100;   // call init on new space

struct sup_Array {
  std::uint32_t flags;
  std::int32_t current;      // an index kept by the owner
  std::int32_t elementSize;  // bytes per element
  std::int32_t count;        // elements in use
  std::int32_t capacity;     // elements allocated
  std::int32_t growStep;     // elements added by each growth
  void (*init)(void* data, int oldCapacity, int step);
  void* data;
};

// Creates (array null) or clears and sets up an array; null when the first reservation fails.
sup_Array* sup_ArrayCreate(sup_Array* array, int initialCapacity, int elementSize, int growStep);
// Appends a copy of the element (zeros when it is null); returns its index or a raised code.
int sup_ArrayAppend(sup_Array* array, const void* element);
// Copies element index to out; returns the index or sup_ERR_BAD_INDEX.
int sup_ArrayGet(const sup_Array* array, int index, void* out);
int sup_ArrayRemove(sup_Array* array, int index);  // 0 or sup_ERR_BAD_INDEX
void sup_ArrayFree(sup_Array* array);

// A singly linked list node; a list is a pointer to its first node.
struct sup_ListNode {
  sup_ListNode* next;
};

void sup_ListAppend(sup_ListNode** list, sup_ListNode* node);
int sup_ListRemove(sup_ListNode** list, sup_ListNode* node);  // 1 when found and unlinked
void sup_ListFreeAll(sup_ListNode** list);  // each node through sup_Free
