/*
 * Keeps one malloc'd block as both the read and the write area of a std::streambuf. size_ records
 * the furthest byte given or written, and note_written raises it from the write pointer before any
 * step that needs it. Writing past the write area goes through overflow, which grows the block
 * with realloc and rebuilds both areas at their old offsets. underflow and overflow widen the read
 * area up to size_ so bytes just written become readable, and seeks move either pointer within
 * 0..size_.
 */
#include "tavol/mem_buf.h"

#include <cstdlib>
#include <limits>

namespace tavol::io {
namespace {

using traits = std::char_traits<char>;
// The smallest block overflow allocates: an empty buffer goes from 0 to 4096 bytes, then 8192, and
// so on.
constexpr std::size_t kMinimumGrowth = 4096;

}  // namespace

MemBuf::~MemBuf() { std::free(block_); }

void MemBuf::set_buffer(char* data, std::size_t length, std::size_t capacity) {
  // Adopting the block already held must not free it.
  if (data != block_) std::free(block_);
  block_ = data;
  capacity_ = data ? capacity : 0;
  // A length above capacity is clamped: length 10 with capacity 8 gives size 8.
  size_ = data ? (length < capacity ? length : capacity) : 0;
  // The read area ends with the data: bytes beyond it were never written.
  setg(block_, block_, block_ + size_);
  setp(block_ + size_, block_ + capacity_);
}

void MemBuf::note_written() const {
  // Const so that size() can call it; size_ only grows here, so seeking back and rewriting leaves
  // the end of the data where it was.
  if (pptr() && static_cast<std::size_t>(pptr() - block_) > size_) size_ = static_cast<std::size_t>(pptr() - block_);
}

std::size_t MemBuf::size() const {
  note_written();
  return size_;
}

MemBuf::int_type MemBuf::underflow() {
  if (gptr() && gptr() < egptr()) return traits::to_int_type(*gptr());
  note_written();
  if (!block_ || !gptr() || block_ + size_ <= egptr()) return traits::eof();
  // Keeps the read position and moves the end up to size_, exposing bytes written since the read
  // area was last set.
  setg(eback(), gptr(), block_ + size_);
  return gptr() < egptr() ? traits::to_int_type(*gptr()) : traits::eof();
}

MemBuf::int_type MemBuf::overflow(int_type c) {
  if (traits::eq_int_type(c, traits::eof())) return traits::eof();
  if (!pptr() || pptr() == epptr()) {
    note_written();
    // Offsets are taken before realloc because the block may move.
    std::size_t readAt = gptr() ? static_cast<std::size_t>(gptr() - block_) : 0;
    std::size_t writeAt = pptr() ? static_cast<std::size_t>(pptr() - block_) : size_;
    // Doubling is skipped when it would overflow size_t; grown is then 0 and is settled by the
    // next line.
    std::size_t grown = capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? 0 : capacity_ * 2;
    // Only a block under 4096 bytes is raised to 4096; a block whose doubling overflowed keeps 0
    // and fails.
    if (grown < kMinimumGrowth) grown = capacity_ < kMinimumGrowth ? kMinimumGrowth : 0;
    char* block = grown ? static_cast<char*>(std::realloc(block_, grown)) : nullptr;
    // realloc leaves block_ allocated on failure; both areas are cleared, so reads report end of
    // file and the next write tries to grow again.
    if (!block) {
      setg(nullptr, nullptr, nullptr);
      setp(nullptr, nullptr);
      return traits::eof();
    }
    block_ = block;
    capacity_ = grown;
    setg(block_, block_ + readAt, block_ + size_);
    setp(block_ + writeAt, block_ + capacity_);
  }
  *pptr() = traits::to_char_type(c);
  pbump(1);
  note_written();
  // The byte just written becomes readable at once.
  setg(eback(), gptr(), block_ + size_);
  return c;
}

MemBuf::pos_type MemBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  off_type at = off_type(position);
  note_written();
  if (at < 0 || static_cast<std::size_t>(at) > size_ || !(which & (std::ios_base::in | std::ios_base::out))) {
    return failed;
  }
  // With no block, only position 0 exists.
  if (!block_) return at == 0 ? pos_type(0) : failed;
  if (which & std::ios_base::in) setg(block_, block_ + at, block_ + size_);
  // Writing from at overwrites bytes already there; the end of the data stays at size_.
  if (which & std::ios_base::out) setp(block_ + at, block_ + capacity_);
  return position;
}

MemBuf::pos_type MemBuf::seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  note_written();
  off_type base;
  if (direction == std::ios_base::beg) {
    base = 0;
  } else if (direction == std::ios_base::cur) {
    // When both in and out are asked, a relative seek follows the read position and moves only it.
    if (which & std::ios_base::in) {
      which = std::ios_base::in;
      base = gptr() ? gptr() - block_ : 0;
    } else if (which & std::ios_base::out) {
      which = std::ios_base::out;
      base = pptr() ? pptr() - block_ : 0;
    } else {
      return failed;
    }
  } else if (direction == std::ios_base::end) {
    // With size 10, an offset of -3 seeks to position 7.
    base = static_cast<off_type>(size_);
  } else {
    return failed;
  }
  return seekpos(pos_type(base + offset), which);
}

}  // namespace tavol::io
