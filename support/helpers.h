// Small helpers of the support layer.
#pragma once

#include <cstdint>

// A rectangle by origin and size.
struct sup_Rect {
  std::int32_t x, y, w, h;
};

// 1 with out set to the intersection when it is not empty, else 0 (out is then unchanged).
int sup_IntersectRect(sup_Rect* out, const sup_Rect& a, const sup_Rect& b);

// A copy from the allocator table (free with sup_Free); null for null or when memory runs out
// (sup_ERR_NO_MEMORY is raised).
char* sup_StrDup(const char* text);

int sup_Zero();

// The pointer when its first four bytes can be read, else null; never faults.
const void* sup_IsReadable(const void* pointer);
