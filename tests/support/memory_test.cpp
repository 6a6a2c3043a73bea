// The allocator table, guarded allocation, pools, arrays and lists.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

using plat::headless::ScriptBoxAnswer;

void* FailAlloc(std::size_t) { return nullptr; }
void* FailAllocZeroed(std::size_t, std::size_t) { return nullptr; }
void* FailRealloc(void*, std::size_t) { return nullptr; }
void* FailPoolRealloc(int, void*, std::size_t) { return nullptr; }

class MemoryTest : public SupportTest {};

TEST_F(MemoryTest, TableLayout) {
  EXPECT_EQ(sup_Allocator.version, 2);
  EXPECT_EQ(sup_Allocator.zero2(), 0);
  EXPECT_EQ(sup_Allocator.zero13(), 0);
  sup_Allocator.empty11();
  sup_Allocator.empty12();
  EXPECT_EQ(sizeof(sup_AllocatorTable), 25 * sizeof(void*));
}

TEST_F(MemoryTest, GuardedAllocatorsGiveUsableBlocks) {
  void* one = sup_Malloc(0);  // size 0 is taken as 1
  ASSERT_NE(one, nullptr);
  EXPECT_GE(sup_BlockSize(one), 1u);
  static_cast<char*>(one)[0] = 'x';

  auto* zeroed = static_cast<unsigned char*>(sup_Calloc(64));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0) << i;

  auto* grown = static_cast<char*>(sup_Realloc(nullptr, 4));
  ASSERT_NE(grown, nullptr);
  std::memcpy(grown, "abc", 4);
  grown = static_cast<char*>(sup_Realloc(grown, 100000));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "abc");

  void* raw = sup_AllocRaw(0);
  ASSERT_NE(raw, nullptr);

  auto* flagged = static_cast<unsigned char*>(sup_Allocator.allocFlags(32, sup_ALLOC_ZERO));
  ASSERT_NE(flagged, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(flagged[i], 0);

  void* forwarded = sup_Allocator.allocForward(8);
  ASSERT_NE(forwarded, nullptr);
  sup_Allocator.freeForward(forwarded);

  for (void* block : {one, static_cast<void*>(zeroed), static_cast<void*>(grown), raw, static_cast<void*>(flagged)})
    sup_Free(block);
  sup_Free(nullptr);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MemoryTest, EveryGuardedAllocatorRaisesNoMemoryOnFailure) {
  struct Case {
    const char* name;
    std::function<void()> breakTable;
    std::function<void*()> call;
  };
  void* existing = sup_Malloc(16);
  std::memcpy(existing, "keep", 5);
  const Case cases[] = {
      {"sup_Malloc", [] { sup_Allocator.alloc = FailAlloc; }, [] { return sup_Malloc(10); }},
      {"sup_Calloc", [] { sup_Allocator.allocZeroed = FailAllocZeroed; }, [] { return sup_Calloc(10); }},
      {"sup_Realloc", [] { sup_Allocator.realloc = FailRealloc; }, [&] { return sup_Realloc(existing, 1000); }},
      {"sup_AllocRaw", [] { sup_Allocator.alloc7 = FailAlloc; }, [] { return sup_AllocRaw(10); }},
      {"sup_StrDup", [] { sup_Allocator.alloc7 = FailAlloc; }, [] { return static_cast<void*>(sup_StrDup("text")); }},
      {"entry 3 through the pool", [] { sup_Allocator.poolAlloc = [](int, std::size_t) -> void* { return nullptr; }; },
       [] { return sup_Malloc(10); }},
  };
  for (const Case& c : cases) {
    sup_Allocator = sup_DefaultAllocator;
    c.breakTable();
    // Reported: Ignore returns null.
    plat::headless::ClearBoxes();
    ScriptBoxAnswer(plat::IDIGNORE);
    EXPECT_EQ(c.call(), nullptr) << c.name;
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].text, std::string("Program     : ") + kProgramPath +
                                 "\nError Code  : 0xFFFFFFFE (-2)\n\nNo memory\n\nPress Retry to debug the application")
        << c.name;
    // Retry breaks into the debugger (none here) and also returns null.
    ScriptBoxAnswer(plat::IDRETRY);
    EXPECT_EQ(c.call(), nullptr) << c.name;
    // Under a frame the raise unwinds to it.
    EXPECT_EQ(sup_Catch([&] { c.call(); }), sup_ERR_NO_MEMORY) << c.name;
    sup_ClearError();
  }
  sup_Allocator = sup_DefaultAllocator;
  EXPECT_STREQ(static_cast<char*>(existing), "keep");  // a failed reallocation keeps the block
  sup_Free(existing);
}

TEST_F(MemoryTest, PoolsKeepTheirBlocks) {
  int a = sup_PoolCreate();
  int b = sup_PoolCreate();
  ASSERT_GE(a, 1);
  ASSERT_GE(b, 1);
  EXPECT_NE(a, b);
  EXPECT_GE(sup_PoolCount(), 3);

  // An empty pool frees to 0 and stays usable.
  EXPECT_EQ(sup_PoolFree(a), 0);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) {
    void* block = sup_PoolAlloc(a, 24 + i);
    ASSERT_NE(block, nullptr);
    std::memset(block, i, 24 + i);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    blocks.push_back(block);
  }
  // Reallocation keeps the contents and the membership.
  auto* grown = static_cast<unsigned char*>(sup_PoolRealloc(a, blocks[2], 4096));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(grown[i], 2);
  blocks[2] = grown;
  void* fresh = sup_PoolRealloc(a, nullptr, 10);  // a null block allocates
  ASSERT_NE(fresh, nullptr);

  // A block of another pool is neither released nor reallocated through this one.
  void* other = sup_PoolAlloc(b, 8);
  sup_PoolRelease(a, other);
  EXPECT_EQ(sup_PoolRealloc(a, other, 64), nullptr);
  // Moving it into pool a makes it a's.
  sup_PoolMove(a, b, other);
  EXPECT_EQ(sup_PoolFree(b), 0);  // b is empty now: unchanged
  sup_PoolRelease(a, blocks[0]);
  sup_PoolRelease(a, nullptr);

  // Freeing the pool releases everything left in it (the leak checker would say otherwise).
  EXPECT_EQ(sup_PoolFree(a), 0);
  EXPECT_EQ(sup_PoolFree(a), -1);  // already freed
  EXPECT_EQ(sup_PoolAlloc(a, 8), nullptr);
  // The lowest freed slot is reused (a, or a lower one freed earlier).
  EXPECT_LE(sup_PoolCreate(), a);
  EXPECT_EQ(sup_PoolFree(0), sup_ERR_BAD_INDEX);
  EXPECT_EQ(sup_PoolFree(sup_PoolCount()), sup_ERR_BAD_INDEX);
  EXPECT_EQ(sup_PoolFree(-7), sup_ERR_BAD_INDEX);
}

TEST_F(MemoryTest, CurrentPoolServesTheGuardedAllocators) {
  int pool = sup_PoolCreate();
  ASSERT_GE(pool, 1);
  EXPECT_EQ(sup_PoolSelect(pool), 0);
  EXPECT_EQ(sup_PoolCurrent(), pool);
  void* a = sup_Malloc(100);
  char* s = sup_StrDup("pooled");
  auto* z = static_cast<unsigned char*>(sup_Calloc(50));
  ASSERT_TRUE(a && s && z);
  EXPECT_EQ(z[49], 0);
  EXPECT_GE(sup_BlockSize(a), 100u + sizeof(void*));  // measured from the link word
  sup_PoolSelect(0);
  void* plain = sup_Malloc(10);
  sup_PoolSelect(pool);
  EXPECT_GE(sup_BlockSize(plain), 10u);  // a plain block has no link word to measure from
  EXPECT_LT(sup_BlockSize(plain), 100u);
  sup_PoolSelect(0);
  sup_Free(plain);
  sup_PoolSelect(pool);
  sup_Free(s);  // released from the current pool
  // Freeing the current pool releases the rest and makes pool 0 current.
  EXPECT_EQ(sup_PoolFree(sup_POOL_CURRENT), 0);
  EXPECT_EQ(sup_PoolCurrent(), 0);
  // Selecting a pool that does not exist changes nothing.
  EXPECT_EQ(sup_PoolSelect(pool), 0);
  EXPECT_EQ(sup_PoolCurrent(), 0);
  EXPECT_EQ(sup_PoolSelect(10000), 0);
  EXPECT_EQ(sup_PoolCurrent(), 0);
}

TEST_F(MemoryTest, PoolIndexThatCannotGrow) {
  // Fill every freed slot so the next creation must grow the index.
  std::vector<int> made;
  for (;;) {
    int pool = sup_PoolCreate();
    ASSERT_GE(pool, 1);
    made.push_back(pool);
    if (pool == sup_PoolCount() - 1) break;
  }
  int count = sup_PoolCount();
  sup_Allocator.poolRealloc = FailPoolRealloc;
  EXPECT_EQ(sup_PoolCreate(), -2);
  EXPECT_EQ(sup_PoolCount(), count);  // the index stays
  sup_Allocator = sup_DefaultAllocator;
  for (int pool : made) {
    void* block = sup_PoolAlloc(pool, 4);  // make the pool non-empty so it is really freed
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sup_PoolFree(pool), 0);
  }
}

TEST_F(MemoryTest, MovesIntoOrOutOfThePlainHeapAreRefused) {
  int pool = sup_PoolCreate();
  void* block = sup_PoolAlloc(pool, 8);
  sup_PoolMove(0, pool, block);  // would leave a headed block in the plain heap
  void* plain = sup_Malloc(8);
  sup_PoolMove(pool, 0, plain);  // a plain block has no link word
  sup_Free(plain);
  EXPECT_EQ(sup_PoolFree(pool), 0);  // block was still in the pool and is freed here
}

// A model of the array's observable fields after each operation.
TEST_F(MemoryTest, ArrayGrowsAndRemoves) {
  sup_Array* array = sup_ArrayCreate(nullptr, 0, sizeof(int), 4);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->flags, sup_ARRAY_OWNED);
  EXPECT_EQ(array->capacity, 0);
  EXPECT_EQ(array->data, nullptr);
  for (int i = 0; i < 5; ++i) {
    int value = i * 10;
    EXPECT_EQ(sup_ArrayAppend(array, &value), i);
    if (i == 0) {
      EXPECT_EQ(array->capacity, 4);  // the first append allocates one grow step
      EXPECT_GE(sup_BlockSize(array->data), 4 * sizeof(int));
    }
  }
  EXPECT_EQ(array->capacity, 8);
  EXPECT_EQ(array->count, 5);

  int out = -1;
  EXPECT_EQ(sup_ArrayGet(array, 5, &out), sup_ERR_BAD_INDEX);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(sup_ArrayGet(array, -1, &out), sup_ERR_BAD_INDEX);
  EXPECT_EQ(sup_ArrayGet(nullptr, 0, &out), sup_ERR_BAD_INDEX);
  EXPECT_EQ(sup_ArrayGet(array, 4, &out), 4);
  EXPECT_EQ(out, 40);

  struct RemoveCase {
    int current;
    int after;
  };
  for (RemoveCase c : {RemoveCase{3, 2}, RemoveCase{2, 2}, RemoveCase{1, 1}}) {
    sup_Array* a = sup_ArrayCreate(nullptr, 5, sizeof(int), 1);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 5; ++i) sup_ArrayAppend(a, &i);
    a->current = c.current;
    EXPECT_EQ(sup_ArrayRemove(a, 2), 0);
    EXPECT_EQ(a->count, 4);
    EXPECT_EQ(a->current, c.after) << c.current;
    std::vector<int> left;
    for (int i = 0; i < a->count; ++i) {
      sup_ArrayGet(a, i, &out);
      left.push_back(out);
    }
    EXPECT_EQ(left, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(sup_ArrayRemove(a, 4), sup_ERR_BAD_INDEX);
    EXPECT_EQ(sup_ArrayRemove(a, -1), sup_ERR_BAD_INDEX);
    sup_ArrayFree(a);
  }
  EXPECT_EQ(sup_ArrayRemove(nullptr, 0), sup_ERR_BAD_INDEX);
  sup_ArrayFree(array);
  sup_ArrayFree(nullptr);
}

TEST_F(MemoryTest, ArrayElementSizesAndNullElement) {
  for (int size : {1, 2, 4, 3, 12}) {
    sup_Array array;
    ASSERT_EQ(sup_ArrayCreate(&array, 2, size, 2), &array);
    EXPECT_EQ(array.flags, 0u);
    std::vector<unsigned char> element(size), out(size + 1, 0xEE);
    for (int i = 0; i < size; ++i) element[i] = static_cast<unsigned char>(0x10 + i);
    sup_ArrayAppend(&array, element.data());
    sup_ArrayAppend(&array, nullptr);  // a zeroed element
    EXPECT_EQ(sup_ArrayGet(&array, 0, out.data()), 0);
    EXPECT_TRUE(std::equal(element.begin(), element.end(), out.begin())) << size;
    EXPECT_EQ(out[size], 0xEE) << size;  // exactly elementSize bytes copied
    EXPECT_EQ(sup_ArrayGet(&array, 1, out.data()), 1);
    for (int i = 0; i < size; ++i) EXPECT_EQ(out[i], 0) << size;
    sup_ArrayFree(&array);
    EXPECT_EQ(array.data, nullptr);
  }
}

TEST_F(MemoryTest, ArrayInitCallbackSeesNewSpace) {
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  sup_Array array{};
  ASSERT_NE(sup_ArrayCreate(&array, 2, 1, 3), nullptr);
  array.flags |= sup_ARRAY_INIT;
  array.init = [](void* data, int oldCapacity, int step) {
    std::memset(static_cast<char*>(data) + oldCapacity, 'i', static_cast<std::size_t>(step));
    calls.emplace_back(oldCapacity, step);
  };
  for (char c : std::string("abc")) sup_ArrayAppend(&array, &c);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(std::string(static_cast<char*>(array.data), 5), "abcii");
  sup_ArrayFree(&array);
}

TEST_F(MemoryTest, ArrayThatCannotGrowNeverWritesPastItsEnd) {
  // Grow step 0: the append fails with "Array overflow" instead of writing past the end.
  sup_Array* fixed = sup_ArrayCreate(nullptr, 2, sizeof(int), 0);
  ASSERT_NE(fixed, nullptr);
  int v = 7;
  EXPECT_EQ(sup_ArrayAppend(fixed, &v), 0);
  EXPECT_EQ(sup_ArrayAppend(fixed, &v), 1);
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(sup_ArrayAppend(fixed, &v), sup_ERR_ARRAY_OVERFLOW);
  EXPECT_EQ(fixed->count, 2);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.find("Array overflow"), std::string::npos);
  sup_ArrayFree(fixed);

  // Zero capacity and zero step: nothing is ever allocated or written.
  sup_Array* empty = sup_ArrayCreate(nullptr, 0, sizeof(int), 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(sup_Catch([&] { sup_ArrayAppend(empty, &v); }), sup_ERR_ARRAY_OVERFLOW);
  EXPECT_EQ(empty->data, nullptr);
  sup_ArrayFree(empty);

  // A failed growth is raised twice (by the reallocation and by the array) and returned.
  sup_Array* array = sup_ArrayCreate(nullptr, 1, sizeof(int), 4);
  ASSERT_NE(array, nullptr);
  sup_ArrayAppend(array, &v);
  plat::headless::ClearBoxes();
  sup_Allocator.realloc = FailRealloc;
  ScriptBoxAnswer(plat::IDIGNORE);
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(sup_ArrayAppend(array, &v), sup_ERR_NO_MEMORY);
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(array->count, 1);
  EXPECT_EQ(array->capacity, 1);
  sup_Allocator = sup_DefaultAllocator;
  sup_ArrayFree(array);

  // A failed first reservation frees the record and returns null.
  plat::headless::ClearBoxes();
  sup_Allocator.realloc = FailRealloc;
  ScriptBoxAnswer(plat::IDIGNORE);
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(sup_ArrayCreate(nullptr, 4, 4, 4), nullptr);
  EXPECT_EQ(Boxes().size(), 2u);
  sup_Allocator = sup_DefaultAllocator;

  // Sizes past 2^31 bytes are refused.
  EXPECT_EQ(sup_Catch([] { sup_ArrayCreate(nullptr, 0x40000000, 4, 1); }), sup_ERR_ARRAY_TOO_LARGE);
  EXPECT_EQ(sup_Catch([] { sup_ArrayCreate(nullptr, -1, 4, 1); }), sup_ERR_BAD_ARGUMENT);
  sup_ClearError();

  // A missing array.
  ScriptBoxAnswer(plat::IDIGNORE);
  EXPECT_EQ(sup_ArrayAppend(nullptr, &v), sup_ERR_NOT_CREATED);
}

struct Node {
  sup_ListNode link;
  int value;
};

std::vector<int> Values(sup_ListNode* list) {
  std::vector<int> values;
  for (; list; list = list->next) values.push_back(reinterpret_cast<Node*>(list)->value);
  return values;
}

TEST_F(MemoryTest, Lists) {
  sup_ListNode* list = nullptr;
  Node nodes[4] = {{{nullptr}, 0}, {{nullptr}, 1}, {{nullptr}, 2}, {{reinterpret_cast<sup_ListNode*>(0x1)}, 3}};
  for (Node& n : nodes) sup_ListAppend(&list, &n.link);
  sup_ListAppend(&list, nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(nodes[3].link.next, nullptr);  // the link is reset

  Node stranger{{nullptr}, 9};
  EXPECT_EQ(sup_ListRemove(&list, &stranger.link), 0);
  EXPECT_EQ(sup_ListRemove(&list, nullptr), 0);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sup_ListRemove(&list, &nodes[0].link), 1);  // the head
  EXPECT_EQ(sup_ListRemove(&list, &nodes[2].link), 1);
  EXPECT_EQ(sup_ListRemove(&list, &nodes[3].link), 1);  // the tail
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
  EXPECT_EQ(sup_ListRemove(&list, &nodes[1].link), 1);
  EXPECT_EQ(list, nullptr);

  // Freeing all: nodes from the allocator table.
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<Node*>(sup_Malloc(sizeof(Node)));
    node->value = i;
    sup_ListAppend(&list, &node->link);
  }
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2}));
  sup_ListFreeAll(&list);
  EXPECT_EQ(list, nullptr);
  sup_ListFreeAll(&list);
}

}  // namespace
