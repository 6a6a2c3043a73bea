// Per-pixel converters, packers, colour-key argument types and key builders.
//
// Converters take (u8* destination, const u8* source) and write one destination pixel: colour
// fields by the resizing rule of pel_pixel.h (narrowing drops low bits, widening shifts left with
// zero low bits, nothing rounded); the destination's non-colour part (byte 3, bit 15) as each name
// says. They are instantiations of pel::Convert, so a blitter copy and a named converter of the
// same pair give the same pixel.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/image/pel_pixel.h"

// Packers used by the format record's conversions.
// 5-6-5 word from field values; r is not masked (its bits above 5 leave the 16-bit word).
inline void pel_Pack_R5G6B5(std::uint8_t* d, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  pel::Store16(d, static_cast<std::uint16_t>((r << 11) | ((g & 0x3F) << 5) | (b & 0x1F)));
}
// Replaces bits 0-14 of the word at d with the three 5-bit fields; bit 15 stays.
inline void pel_Pack_X1R5G5B5(std::uint8_t* d, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  pel::Store16(d, static_cast<std::uint16_t>((pel::Load16(d) & 0x8000) | ((r & 0x1F) << 10) | ((g & 0x1F) << 5) |
                                             (b & 0x1F)));
}

// Widenings to a 4-byte colour (blue, green, red, alpha 255); bit 15 of a 1-5-5-5 word is ignored.
inline constexpr auto& pel_Conv_R5G6B5_A8R8G8B8 = pel::Convert<pel::R5G6B5, pel::A8R8G8B8, pel::TopOpaque>;
inline constexpr auto& pel_Conv_X1R5G5B5_A8R8G8B8 = pel::Convert<pel::X1R5G5B5, pel::A8R8G8B8, pel::TopOpaque>;

// To 3 bytes; a fourth byte of the destination is not touched.
inline constexpr auto& pel_Conv_R5G6B5_R8G8B8 = pel::Convert<pel::R5G6B5, pel::R8G8B8>;
inline constexpr auto& pel_Conv_X1R5G5B5_R8G8B8 = pel::Convert<pel::X1R5G5B5, pel::R8G8B8>;
// Between the 16-bit layouts: green << 1 (its lowest bit 0) or green >> 1 (lowest bit dropped).
inline constexpr auto& pel_Conv_X1R5G5B5_R5G6B5 = pel::Convert<pel::X1R5G5B5, pel::R5G6B5>;
inline constexpr auto& pel_Conv_R5G6B5_X1R5G5B5 = pel::Convert<pel::R5G6B5, pel::X1R5G5B5, pel::TopKeep>;
// From 3 bytes (or the first three of four).
inline constexpr auto& pel_Conv_R8G8B8_R5G6B5 = pel::Convert<pel::R8G8B8, pel::R5G6B5>;
inline constexpr auto& pel_Conv_R8G8B8_X1R5G5B5 = pel::Convert<pel::R8G8B8, pel::X1R5G5B5, pel::TopKeep>;
inline constexpr auto& pel_Conv_R8G8B8_A1R5G5B5 = pel::Convert<pel::R8G8B8, pel::A1R5G5B5, pel::TopOpaque>;
inline constexpr auto& pel_Conv_X8R8G8B8_A1R5G5B5 = pel::Convert<pel::X8R8G8B8, pel::A1R5G5B5, pel::TopOpaque>;
// Bit 15 = fourth byte >> 7 (alpha 128 or more gives 1).
inline constexpr auto& pel_Conv_A8R8G8B8_A1R5G5B5 = pel::Convert<pel::A8R8G8B8, pel::A1R5G5B5, pel::TopFromSource>;

// Key builders.
// Copies a 3-byte pixel (the R8G8B8 key from the first three bytes of a key colour).
inline void pel_Copy_R8G8B8(std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 3); }
// The key word of an A1R5G5B5 source from a 4-byte key colour: the colour fields, bit 15 set.
inline constexpr auto& pel_MakeKey_A1R5G5B5 = pel_Conv_X8R8G8B8_A1R5G5B5;

// Colour-key arguments handed from the dispatchers to the blitters, one per source pixel size.
// Built from a key pixel (3, 4 or 2 bytes); the alpha-and-key pairs also carry the weight a.
// Blitters compare with the source policy's Load: pel::R8G8B8::Load(k.key) for the 3-byte key.
struct pel_KeyArg24 {
  std::uint8_t key[3] = {};
  pel_KeyArg24() = default;
  explicit pel_KeyArg24(const std::uint8_t* pixel) { pel_Copy_R8G8B8(key, pixel); }
};
struct pel_KeyArg32 {
  std::uint32_t key = 0;
  pel_KeyArg32() = default;
  explicit pel_KeyArg32(const std::uint8_t* pixel) : key(pel::Load32(pixel)) {}
};
struct pel_KeyArg16 {
  std::uint16_t key = 0;
  pel_KeyArg16() = default;
  explicit pel_KeyArg16(const std::uint8_t* pixel) : key(pel::Load16(pixel)) {}
};
struct pel_AlphaKeyArg24 {
  std::int32_t a = 0;
  std::uint8_t key[3] = {};
  pel_AlphaKeyArg24() = default;
  pel_AlphaKeyArg24(std::int32_t alpha, const std::uint8_t* pixel) : a(alpha) { pel_Copy_R8G8B8(key, pixel); }
};
struct pel_AlphaKeyArg32 {
  std::int32_t a = 0;
  std::uint32_t key = 0;
  pel_AlphaKeyArg32() = default;
  pel_AlphaKeyArg32(std::int32_t alpha, const std::uint8_t* pixel) : a(alpha), key(pel::Load32(pixel)) {}
};
struct pel_AlphaKeyArg16 {
  std::int32_t a = 0;
  std::uint16_t key = 0;
  pel_AlphaKeyArg16() = default;
  pel_AlphaKeyArg16(std::int32_t alpha, const std::uint8_t* pixel) : a(alpha), key(pel::Load16(pixel)) {}
};
