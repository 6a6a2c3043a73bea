// Bounds of a stored record being read from a byte buffer.
#pragma once

#include <cstdint>

#include "support/rwobj.h"

// Bytes between the read position and the end of what was written; 0 for a position outside.
inline std::int64_t img_BytesLeft(const rwBufCTy& buf) {
  if (buf.pos < 0 || buf.pos > buf.size) return 0;
  return std::int64_t{buf.size} - buf.pos;
}
