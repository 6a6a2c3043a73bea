// Serialisable engine objects, their byte buffer and the class registry.
//
// A class derives from rwObjCTy, names itself with ClassName, writes and reads itself through
// rwBufCTy, and registers a creation function under its name with rw_RegisterClass (usually
// from a static initialiser: static const bool registered = rw_RegisterClass(...)).
#pragma once

#include <cstdint>

class rwBufCTy;

class rwObjCTy {
 public:
  rwObjCTy() = default;
  virtual const char* ClassName() const;  // "rwObjCTy"
  virtual ~rwObjCTy();
  virtual void Serialize(rwBufCTy* buf);    // does nothing here
  virtual void Deserialize(rwBufCTy* buf);  // does nothing here

  static rwObjCTy* Create();  // a new plain object, null when memory runs out
};

using rw_CreateFn = rwObjCTy* (*)();

// A growable byte buffer with one position for reading and writing. Integers are stored as
// 4 bytes, least significant first.
class rwBufCTy {
 public:
  // Growth beyond the request when a write reaches the capacity.
  static constexpr std::int32_t kGrowth = 0xA00000;

  rwBufCTy() = default;
  ~rwBufCTy();
  rwBufCTy(const rwBufCTy&) = delete;
  rwBufCTy& operator=(const rwBufCTy&) = delete;
  rwBufCTy(rwBufCTy&& other) noexcept;
  rwBufCTy& operator=(rwBufCTy&& other) noexcept;

  // Copies n bytes at pos, growing by n + kGrowth when pos + n >= capacity. False (buffer
  // unchanged) when n is negative, the size would pass 2^31 - 1 or memory runs out.
  bool Write(const void* src, std::int32_t n);
  bool WriteInt(std::int32_t value);
  // Copies n bytes from pos. When fewer than n bytes lie between pos and size, raises
  // sup_ERR_UNEXPECTED_END, zero-fills dst and returns false without moving.
  bool Read(void* dst, std::int32_t n);
  std::int32_t ReadInt();  // 0 when the bytes are missing

  void Rewind() { pos = 0; }
  void Release();  // frees the block and empties the buffer

  std::int32_t size = 0;      // highest position written so far
  std::int32_t capacity = 0;  // bytes allocated
  std::int32_t pos = 0;       // position for reading and writing
  std::uint8_t* data = nullptr;
};

// Stores the creation function under the name (replacing an earlier one); returns true.
bool rw_RegisterClass(const char* className, rw_CreateFn create);
// The creation function registered under the name, or null.
rw_CreateFn rw_FindClass(const char* className);
// A new object of the named class, or null when the name is unknown or creation fails.
rwObjCTy* rw_CreateObject(const char* className);
