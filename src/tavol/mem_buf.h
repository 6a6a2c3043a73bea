// A stream buffer over one block of memory that it owns (malloc'd). Reading and writing share
// the block; positions are byte offsets from its start. An object stream reads its unpacked
// payload through one; a registry can write into one.
#pragma once

#include <cstddef>
#include <streambuf>

namespace tavol::io {

class MemBuf : public std::streambuf {
 public:
  MemBuf() = default;
  ~MemBuf() override;
  MemBuf(const MemBuf&) = delete;
  MemBuf& operator=(const MemBuf&) = delete;

  // Frees the previous block and adopts data (from malloc; may be null with sizes 0): reading
  // starts at its first byte and sees the length bytes of data; writing goes on after them, with
  // capacity - length bytes of room before the block grows.
  void set_buffer(char* data, std::size_t length, std::size_t capacity);

  const char* data() const { return block_; }
  // Bytes of data: the furthest that was written or given.
  std::size_t size() const;

 protected:
  int_type underflow() override;
  // Grows the block to twice its size, at least 4096 bytes; end of file when that fails, after
  // which the buffer is empty.
  int_type overflow(int_type c) override;
  // Positions lie between the block's start and the end of the data; others give -1.
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;

 private:
  // Notes how far writing has reached.
  void note_written() const;

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  mutable std::size_t size_ = 0;
};

}  // namespace tavol::io
