// The support layer's LZ77 compressor and the reader of its stream.
//
// Stream (little-endian): groups of a 16-bit flag word and item bytes. Flag bits fill the word from
// bit 0; an item's bytes follow once all its flag bits are out, and a group is written as soon as
// its word has 16 bits, so a reader loads the next word right after using the 16th bit.
//   literal     1, byte
//   short match 0 0, two bits (length - 2) high bit first, low byte of -distance (length 2-5,
//               distance 1-255)
//   long match  0 1, low byte of -distance, then for length 3-9 a byte of the low 5 bits of
//               -distance's high byte (top) and length - 2 (low 3 bits); for length 10-253 the same
//               byte with 0 low bits and a byte length - 1 (distance 1-8191)
//   end         0 1, bytes 0x00 0xF0 0x00
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Refills the compressor's input buffer; the bytes put there, 0 once the input has ended (and on
// every call after that).
using sup_RefillFn = int (*)();
// Takes count bytes from the start of the output buffer; its result is not used.
using sup_DrainFn = int (*)(int count);

// Compresses inputLength bytes of input (then what refill gives, when it is not null) into output.
// A full output buffer is handed to drain; without drain the whole stream must be shorter than
// capacity. Returns the bytes written, or a raised negative code: sup_ERR_NO_MEMORY,
// sup_ERR_ARRAY_OVERFLOW (the buffer filled without drain; nothing further is written).
int sup_Compress(sup_RefillFn refill, std::uint8_t* input, int inputLength, sup_DrainFn drain, std::uint8_t* output,
                 int capacity);

// Reads a whole stream into out (appended). 0, or sup_ERR_DATA for a stream that ends early,
// refers before its start or has an impossible item; raises nothing. At most limit bytes are
// produced (sup_ERR_DATA beyond).
int sup_Decompress(const std::uint8_t* stream, std::size_t length, std::vector<std::uint8_t>& out,
                   std::size_t limit = SIZE_MAX);
