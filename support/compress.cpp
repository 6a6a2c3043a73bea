/*
 * Compresses a byte stream LZ-style over an 8192-byte ring, finding matches through hash chains,
 * and decodes the result. Output is groups: a little-endian 16-bit flag word, then the bytes of
 * the items its bits open. A literal is bit 1 and the byte; a short match (length 2 to 5, distance
 * under 256) is bits 0 0, two length bits and the negated distance as one byte; a long match is
 * bits 0 1, the negated distance's low byte, then its next five bits over length-2, or length-1 in
 * a third byte past 9. Long-form bytes 00 F0 00 end the stream.
 */
#include "support/compress.h"

#include <cstring>

#include "support/errors.h"
#include "support/memory.h"

namespace {

using u8 = std::uint8_t;

constexpr int kRing = 8192;            // window positions; distances are below this
constexpr int kMaxMatch = 253;         // longest match, and the lookahead
constexpr int kCompare = kMaxMatch - 1;  // bytes compared after the key's byte
constexpr int kKeys = 4096;
constexpr int kNone = -1;
constexpr int kMaxGroup = 2 + 16 * 3 + 3;

struct State {
  // Input.
  sup_RefillFn refill;
  u8* input;
  int inputLeft;
  int inputAt;
  bool ended;
  // Output.
  sup_DrainFn drain;
  u8* output;
  int capacity;
  int used;
  int total;  // bytes written so far, or a negative code
  // Window: the ring and a copy of its first kCompare bytes after it.
  u8 window[kRing + kCompare];
  int head[kKeys];
  int older[kRing];
  int newer[kRing];  // kNone: not in a chain; -2 - key: the head of chain key
  // The group being built.
  std::uint16_t flags;
  int bits;
  u8 group[kMaxGroup];
  int groupBytes;

  bool Failed() const { return total < 0; }

  void Put(u8 byte) {
    if (Failed()) return;
    output[used++] = byte;
    ++total;
    // A full buffer is handed to drain and reused from its start; without drain, total becomes the
    // overflow code, which turns every later Put into nothing.
    if (used < capacity) return;
    if (drain) {
      drain(used);
      used = 0;
    } else {
      total = sup_ERR_ARRAY_OVERFLOW;
    }
  }

  void WriteGroup() {
    Put(static_cast<u8>(flags));
    Put(static_cast<u8>(flags >> 8));
    for (int i = 0; i < groupBytes; ++i) Put(group[i]);
    flags = 0;
    bits = 0;
    groupBytes = 0;
  }

  void Bit(int bit) {
    if (bit) flags = static_cast<std::uint16_t>(flags | (1u << bits));
    // The group is written as soon as its 16th bit is set, before that item's bytes are added, so
    // they follow the next flag word; the decoder loads that word at the same point.
    if (++bits == 16) WriteGroup();
  }

  void Byte(u8 byte) { group[groupBytes++] = byte; }

  // The next input byte, or -1 once the input has ended.
  int NextInput() {
    if (Failed()) return -1;
    while (inputAt >= inputLeft) {
      if (ended || !refill) {
        ended = true;
        return -1;
      }
      inputLeft = refill();
      inputAt = 0;
      if (inputLeft <= 0) {
        inputLeft = 0;
        ended = true;
        return -1;
      }
    }
    return input[inputAt++];
  }

  void Store(int at, u8 byte) {
    window[at] = byte;
    // Mirroring the first kCompare positions after the ring lets comparisons run past its end
    // without wrapping.
    if (at < kCompare) window[kRing + at] = byte;
  }

  // The key keeps all eight bits of the first byte and four of the second, so positions sharing a
  // key always agree in their first byte.
  int Key(int at) const { return (window[at] | (window[at + 1] << 8)) & (kKeys - 1); }

  void Insert(int at) {
    const int key = Key(at);
    older[at] = head[key];
    newer[at] = -2 - key;
    if (head[key] != kNone) newer[head[key]] = at;
    head[key] = at;
  }

  void Drop(int at) {
    if (newer[at] == kNone) return;
    if (older[at] != kNone) newer[older[at]] = newer[at];
    if (newer[at] >= 0) {
      older[newer[at]] = older[at];
    } else {
      head[-2 - newer[at]] = older[at];
    }
    newer[at] = kNone;
    older[at] = kNone;
  }

  // Bytes after position a that agree with those after b (at most kCompare).
  int Agreement(int a, int b) const {
    int n = 1;
    while (n + 8 <= kMaxMatch) {
      std::uint64_t x, y;
      std::memcpy(&x, window + a + n, 8);
      std::memcpy(&y, window + b + n, 8);
      // On a little-endian machine the lowest differing bit, divided by 8, counts the further
      // bytes that agree.
      if (x != y) return n - 1 + __builtin_ctzll(x ^ y) / 8;
      n += 8;
    }
    while (n < kMaxMatch && window[a + n] == window[b + n]) ++n;
    return n - 1;
  }
};

}  // namespace

int sup_Compress(sup_RefillFn refill, std::uint8_t* input, int inputLength, sup_DrainFn drain, std::uint8_t* output,
                 int capacity) {
  auto* s = static_cast<State*>(sup_Allocator.alloc(sizeof(State)));
  if (!s) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
    return sup_ERR_NO_MEMORY;
  }
  std::memset(s, 0, sizeof *s);
  s->refill = refill;
  s->input = input;
  s->inputLeft = inputLength > 0 ? inputLength : 0;
  s->drain = drain;
  s->output = output;
  s->capacity = capacity;
  if (capacity <= 0 && !drain) s->total = sup_ERR_ARRAY_OVERFLOW;
  for (int& h : s->head) h = kNone;
  for (int i = 0; i < kRing; ++i) s->older[i] = s->newer[i] = kNone;

  // The first 253 input bytes fill the ring's end, so the byte brought in 253 ahead wraps to
  // position 0.
  int at = kRing - kMaxMatch;
  int lookahead = 0;
  while (lookahead < kMaxMatch) {
    const int byte = s->NextInput();
    if (byte < 0) break;
    s->Store(at + lookahead++, static_cast<u8>(byte));
  }

  do {
    // The longest match among older positions with the same key; the nearest on a tie.
    int length = 0, candidate = kNone;
    // Chains run newest first and only a longer match replaces the best, so the nearest wins a
    // tie.
    for (int c = s->head[s->Key(at)]; c != kNone; c = s->older[c]) {
      const int n = 1 + s->Agreement(c, at);
      if (n > length) {
        length = n;
        candidate = c;
        if (n == kMaxMatch) break;
      }
    }
    s->Insert(at);
    // Bytes past the lookahead are stale ring contents, so a match may not reach them.
    if (length > lookahead) length = lookahead;
    const int distance = (at - candidate) & (kRing - 1);

    // A two-byte match 256 or more back cannot use the short form, so it is sent as a literal.
    if (length < 2 || (length == 2 && distance >= 256)) {
      s->Bit(1);
      s->Byte(s->window[at]);
      length = 1;
    } else {
      const int negative = -distance;
      if (length <= 5 && distance < 256) {
        s->Bit(0);
        s->Bit(0);
        s->Bit((length - 2) >> 1);
        s->Bit((length - 2) & 1);
        s->Byte(static_cast<u8>(negative));
      } else {
        s->Bit(0);
        s->Bit(1);
        // e.g. distance 300 is 7892 (0x1ED4) modulo the ring: low byte D4, then 0x1E << 3 = F0
        // plus the length bits.
        s->Byte(static_cast<u8>(negative));
        const u8 high = static_cast<u8>(((negative >> 8) & 0x1F) << 3);
        if (length <= 9) {
          s->Byte(static_cast<u8>(high | (length - 2)));
        } else {
          s->Byte(high);
          s->Byte(static_cast<u8>(length - 1));
        }
      }
    }
    // Advance over the item: each step brings one input byte into the ring 253 ahead.
    for (int i = 0; i < length; ++i) {
      const int incoming = (at + kMaxMatch) & (kRing - 1);
      // The position about to be overwritten leaves the window, so it is unlinked from its chain;
      // once input ends the lookahead shrinks instead.
      s->Drop(incoming);
      const int byte = s->NextInput();
      if (byte >= 0) {
        s->Store(incoming, static_cast<u8>(byte));
      } else {
        --lookahead;
      }
      at = (at + 1) & (kRing - 1);
      // Positions inside the item are inserted here; the one after it is inserted by the next
      // search.
      if (i + 1 < length) s->Insert(at);
    }
  } while (lookahead > 0 && !s->Failed());

  if (!s->Failed()) {
    s->Bit(0);
    s->Bit(1);
    s->Byte(0x00);
    s->Byte(0xF0);
    s->Byte(0x00);
    s->WriteGroup();
  }
  int result = s->total;
  if (!s->Failed() && drain) drain(s->used);
  sup_Free(s);
  if (result < 0) sup_BreakOnRetry(sup_Raise(result));
  return result;
}

// Appends to out, with limit bounding the bytes this call adds; 0 at the end item, sup_ERR_DATA
// for any truncated or inconsistent stream.
int sup_Decompress(const std::uint8_t* stream, std::size_t length, std::vector<std::uint8_t>& out, std::size_t limit) {
  const std::size_t start = out.size();
  std::size_t at = 0;
  std::uint32_t flags = 0;
  int left = 0;  // bits left in flags
  auto loadFlags = [&]() {
    if (length - at < 2) return false;
    flags = stream[at] | (stream[at + 1] << 8);
    at += 2;
    left = 16;
    return true;
  };
  // A bit; the next word is loaded as soon as the 16th bit is used.
  auto bit = [&](int& b) {
    b = flags & 1;
    flags >>= 1;
    if (--left == 0 && !loadFlags()) left = -1;
    return true;
  };
  auto byte = [&](int& b) {
    if (at >= length) return false;
    b = stream[at++];
    return true;
  };
  if (!loadFlags()) return sup_ERR_DATA;
  for (;;) {
    if (left < 0) return sup_ERR_DATA;  // the stream ended without its end item
    int b = 0;
    bit(b);
    if (b) {
      int value = 0;
      if (left < 0 && at >= length) return sup_ERR_DATA;
      if (!byte(value)) return sup_ERR_DATA;
      if (out.size() - start >= limit) return sup_ERR_DATA;
      out.push_back(static_cast<u8>(value));
      continue;
    }
    if (left < 0) return sup_ERR_DATA;
    int form = 0;
    bit(form);
    int matchLength = 0, distance = 0;
    if (form == 0) {
      int high = 0, low = 0, d = 0;
      if (left < 0) return sup_ERR_DATA;
      bit(high);
      if (left < 0) return sup_ERR_DATA;
      bit(low);
      if (!byte(d) || d == 0) return sup_ERR_DATA;
      matchLength = 2 + high * 2 + low;
      // e.g. byte 253 gives distance 3; 0 would mean 256, which the short form never carries.
      distance = 256 - d;
    } else {
      int lowByte = 0, second = 0;
      if (!byte(lowByte) || !byte(second)) return sup_ERR_DATA;
      matchLength = (second & 7) + 2;
      if ((second & 7) == 0) {
        int n = 0;
        if (!byte(n)) return sup_ERR_DATA;
        if (n == 0) return lowByte == 0 && second == 0xF0 ? 0 : sup_ERR_DATA;  // the end item
        matchLength = n + 1;
      }
      const int negative = ((second >> 3) << 8) | lowByte;
      if (negative == 0) return sup_ERR_DATA;
      distance = kRing - negative;
    }
    const std::size_t produced = out.size() - start;
    // A match may reach back only into this call's output and may not pass the limit.
    if (static_cast<std::size_t>(distance) > produced || static_cast<std::size_t>(matchLength) > limit - produced) return sup_ERR_DATA;
    // Copying byte by byte lets a match overlap its own output: distance 1 and length 5 repeat the
    // last byte five times.
    for (int i = 0; i < matchLength; ++i) out.push_back(out[out.size() - static_cast<std::size_t>(distance)]);
  }
}
