/*
 * Keeps a registry from class names to creation functions behind a mutex, and the byte buffer that
 * objects serialise through. The registry is a function-local static built on its first call, so
 * registrations from static initialisers in any file find it ready. The buffer owns its block
 * through sup_Realloc and sup_Free; writes grow it and extend size, reads stop at size, and
 * integers use the 4-byte little-endian form.
 */
#include "support/rwobj.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "support/errors.h"
#include "support/memory.h"

namespace {

struct ClassRegistry {
  std::mutex mutex;
  // Starts with at least 100 buckets.
  std::unordered_map<std::string, rw_CreateFn> classes{100};
};

// Created on first use (static initialisers of other files register through it).
ClassRegistry& Registry() {
  static ClassRegistry registry;
  return registry;
}

}  // namespace

const char* rwObjCTy::ClassName() const { return "rwObjCTy"; }
rwObjCTy::~rwObjCTy() = default;
void rwObjCTy::Serialize(rwBufCTy*) {}
void rwObjCTy::Deserialize(rwBufCTy*) {}
rwObjCTy* rwObjCTy::Create() { return new (std::nothrow) rwObjCTy; }

// Registers the base class under "rwObjCTy" while statics initialise.
static const bool s_rwObjRegistered = rw_RegisterClass("rwObjCTy", &rwObjCTy::Create);

rwBufCTy::~rwBufCTy() { sup_Free(data); }

rwBufCTy::rwBufCTy(rwBufCTy&& other) noexcept
    : size(other.size), capacity(other.capacity), pos(other.pos), data(other.data) {
  // The source is left empty, so only this buffer frees the block.
  other.size = other.capacity = other.pos = 0;
  other.data = nullptr;
}

rwBufCTy& rwBufCTy::operator=(rwBufCTy&& other) noexcept {
  // Without this check a self-move would free the block and then keep the freed pointer.
  if (this != &other) {
    sup_Free(data);
    size = other.size;
    capacity = other.capacity;
    pos = other.pos;
    data = other.data;
    other.size = other.capacity = other.pos = 0;
    other.data = nullptr;
  }
  return *this;
}

void rwBufCTy::Release() {
  sup_Free(data);
  data = nullptr;
  size = capacity = pos = 0;
}

bool rwBufCTy::Write(const void* src, std::int32_t n) {
  if (n < 0 || pos < 0) return false;
  // Computed in 64 bits so pos + n cannot wrap: pos 2147483646 with n 4 gives 2147483650, which
  // passes INT_MAX and is refused.
  long long end = static_cast<long long>(pos) + n;
  if (end > INT_MAX) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_ARRAY_TOO_LARGE));
    return false;
  }
  if (end >= capacity) {
    // Clamped to INT_MAX; an empty buffer writing 4 bytes gets 4 + 0xA00000 bytes, and growth also
    // happens when the write would exactly fill the capacity.
    long long grown = std::min<long long>(static_cast<long long>(capacity) + n + kGrowth, INT_MAX);
    void* block = sup_Realloc(data, static_cast<std::size_t>(grown));
    if (!block) return false;  // sup_Realloc raised; the buffer is unchanged
    data = static_cast<std::uint8_t*>(block);
    capacity = static_cast<std::int32_t>(grown);
  }
  if (n > 0) std::memcpy(data + pos, src, static_cast<std::size_t>(n));
  pos += n;
  // Writing after Rewind overwrites in place and never lowers size.
  if (pos > size) size = pos;
  return true;
}

bool rwBufCTy::WriteInt(std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                 static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  return Write(bytes, 4);
}

bool rwBufCTy::Read(void* dst, std::int32_t n) {
  // The end test runs in 64 bits so pos + n cannot wrap past size.
  if (n < 0 || pos < 0 || static_cast<long long>(pos) + n > size) {
    if (dst && n > 0) std::memset(dst, 0, static_cast<std::size_t>(n));
    sup_BreakOnRetry(sup_Raise(sup_ERR_UNEXPECTED_END));
    return false;
  }
  if (n > 0) std::memcpy(dst, data + pos, static_cast<std::size_t>(n));
  pos += n;
  return true;
}

std::int32_t rwBufCTy::ReadInt() {
  std::uint8_t bytes[4];
  // A failed read has already raised and zero-filled the bytes, so 0 is returned.
  if (!Read(bytes, 4)) return 0;
  return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                   std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

bool rw_RegisterClass(const char* className, rw_CreateFn create) {
  ClassRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // A null name is stored under the empty key.
  registry.classes[className ? className : ""] = create;
  return true;
}

rw_CreateFn rw_FindClass(const char* className) {
  // A null name finds nothing, without taking the lock.
  if (!className) return nullptr;
  ClassRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.classes.find(className);
  return it == registry.classes.end() ? nullptr : it->second;
}

rwObjCTy* rw_CreateObject(const char* className) {
  rw_CreateFn create = rw_FindClass(className);
  return create ? create() : nullptr;
}
