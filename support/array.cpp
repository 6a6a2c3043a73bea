// The growable array and the singly linked lists of the support layer.
#include <climits>
#include <cstring>

#include "support/errors.h"
#include "support/memory.h"

namespace {

// Adds step elements of room; 0 on success (also when the new size is 0 bytes), else the code.
int Grow(sup_Array* array, int step) {
  // Sizes are worked out in long long so that capacity + step and its byte count can be checked
  // against INT_MAX before narrowing; e.g. capacity 1000, step 500 and element size 4 give 6000
  // bytes. A step of 0, or an element size of 0, succeeds without allocating or changing capacity.
  if (step == 0) return 0;
  long long elements = static_cast<long long>(array->capacity) + step;
  long long bytes = elements * array->elementSize;
  if (bytes == 0) return 0;
  if (step < 0 || elements > INT_MAX || bytes < 0 || bytes > static_cast<long long>(INT_MAX))
    return sup_ERR_ARRAY_TOO_LARGE;
  void* data = sup_Realloc(array->data, static_cast<std::size_t>(bytes));
  if (!data) return sup_ERR_NO_MEMORY;
  // init is given the new block with the old capacity and the step, before capacity is raised;
  // data is replaced only after the reallocation succeeded.
  if ((array->flags & sup_ARRAY_INIT) && array->init) array->init(data, array->capacity, step);
  array->data = data;
  array->capacity = static_cast<std::int32_t>(elements);
  return 0;
}

unsigned char* ElementAt(const sup_Array* array, int index) {
  return static_cast<unsigned char*>(array->data) + static_cast<std::size_t>(index) * static_cast<std::size_t>(array->elementSize);
}

}  // namespace

sup_Array* sup_ArrayCreate(sup_Array* array, int initialCapacity, int elementSize, int growStep) {
  if (initialCapacity < 0 || elementSize < 0 || growStep < 0) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return nullptr;
  }
  // A null array asks for a struct to be allocated and flagged sup_ARRAY_OWNED, so sup_ArrayFree
  // releases it too; a caller's struct is only reset.
  bool owned = array == nullptr;
  if (owned) {
    array = static_cast<sup_Array*>(sup_Calloc(sizeof(sup_Array)));
    if (!array) return nullptr;
    *array = sup_Array{};
    array->flags = sup_ARRAY_OWNED;
  } else {
    *array = sup_Array{};
  }
  array->elementSize = elementSize;
  // A failed Grow frees an owned struct and gives null; growStep is set only on success.
  int result = Grow(array, initialCapacity);
  if (result != 0) {
    if (owned) sup_Free(array);
    sup_BreakOnRetry(sup_Raise(result));
    return nullptr;
  }
  array->growStep = growStep;
  return array;
}

int sup_ArrayAppend(sup_Array* array, const void* element) {
  if (!array) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_NOT_CREATED));
    return sup_ERR_NOT_CREATED;
  }
  if (array->count >= array->capacity) {
    int result = Grow(array, array->growStep);
    // A growth that added no room (grow step 0) must not write past the end.
    if (result == 0 && array->count >= array->capacity) result = sup_ERR_ARRAY_OVERFLOW;
    if (result != 0) {
      sup_BreakOnRetry(sup_Raise(result));
      return result;
    }
  }
  // A null element gives a zeroed slot; the result is the new element's index, the count before
  // the increment.
  unsigned char* slot = ElementAt(array, array->count);
  if (element) std::memcpy(slot, element, static_cast<std::size_t>(array->elementSize));
  else std::memset(slot, 0, static_cast<std::size_t>(array->elementSize));
  return array->count++;
}

int sup_ArrayGet(const sup_Array* array, int index, void* out) {
  if (!array || index < 0 || index >= array->count) return sup_ERR_BAD_INDEX;
  if (out) std::memcpy(out, ElementAt(array, index), static_cast<std::size_t>(array->elementSize));
  return index;
}

int sup_ArrayRemove(sup_Array* array, int index) {
  if (!array || index < 0 || index >= array->count) return sup_ERR_BAD_INDEX;
  // The elements after the removed one are shifted down over it; e.g. count 5 and index 1 move
  // elements 2 to 4.
  std::size_t following = static_cast<std::size_t>(array->count - index - 1) * static_cast<std::size_t>(array->elementSize);
  if (following) std::memmove(ElementAt(array, index), ElementAt(array, index + 1), following);
  --array->count;
  // current keeps naming the same element when one before it is removed.
  if (array->current > index) --array->current;
  return 0;
}

void sup_ArrayFree(sup_Array* array) {
  if (!array) return;
  sup_Free(array->data);
  array->data = nullptr;
  // Count and capacity are reset so a caller's struct can be reused; an owned struct is released
  // as well.
  array->count = 0;
  array->capacity = 0;
  if (array->flags & sup_ARRAY_OWNED) sup_Free(array);
}

void sup_ListAppend(sup_ListNode** list, sup_ListNode* node) {
  if (!list || !node) return;
  // next is cleared so the node ends the list; the walk to the tail makes each append cost the
  // list's length.
  node->next = nullptr;
  sup_ListNode** link = list;
  while (*link) link = &(*link)->next;
  *link = node;
}

int sup_ListRemove(sup_ListNode** list, sup_ListNode* node) {
  if (!list || !node) return 0;
  // Walking pointers to links lets the head be unlinked like any other node; the node is not
  // freed, and 1 or 0 says whether it was found.
  for (sup_ListNode** link = list; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      return 1;
    }
  }
  return 0;
}

void sup_ListFreeAll(sup_ListNode** list) {
  if (!list) return;
  while (sup_ListNode* node = *list) {
    *list = node->next;
    sup_Free(node);
  }
}
