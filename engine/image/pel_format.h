// Pel format ids of engine images and their pixel sizes.
#pragma once

#include <cstdint>

// Memory layouts (multi-byte pixels little-endian):
//  1 R8G8B8    3 bytes  blue, green, red
//  2 X8R8G8B8  4 bytes  blue, green, red, a byte without colour meaning that is stored and carried
//  3 A8R8G8B8  4 bytes  blue, green, red, alpha
//  4 R5G6B5    2 bytes  red 11-15, green 5-10, blue 0-4
//  5 X1R5G5B5  2 bytes  red 10-14, green 5-9, blue 0-4, bit 15 without meaning
//  6 A1R5G5B5  2 bytes  as 5, bit 15 is the alpha bit
//  7 X4R4G4B4, 8 A4R4G4B4  2 bytes; stored and copied, never converted, filled or drawn
//  9 P8        1 byte   palette index
// 10 D32       4 bytes  signed 16.16 fixed-point depth
inline constexpr std::uint32_t pel_FMT_R8G8B8 = 1;
inline constexpr std::uint32_t pel_FMT_X8R8G8B8 = 2;
inline constexpr std::uint32_t pel_FMT_A8R8G8B8 = 3;
inline constexpr std::uint32_t pel_FMT_R5G6B5 = 4;
inline constexpr std::uint32_t pel_FMT_X1R5G5B5 = 5;
inline constexpr std::uint32_t pel_FMT_A1R5G5B5 = 6;
inline constexpr std::uint32_t pel_FMT_X4R4G4B4 = 7;
inline constexpr std::uint32_t pel_FMT_A4R4G4B4 = 8;
inline constexpr std::uint32_t pel_FMT_P8 = 9;
inline constexpr std::uint32_t pel_FMT_D32 = 10;

// The highest defined id; ids from outside data are checked against it before indexing.
inline constexpr std::uint32_t pel_FMT_LAST = pel_FMT_D32;

// Bytes per pixel by pel format id. Entry 0 (no format) holds 4 and never describes a real image.
inline constexpr int pel_BytesPerPixel[pel_FMT_LAST + 1] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 4};

// True for the ids 1 to 10 that name a real layout.
constexpr bool pel_IsValidFormat(std::uint32_t id) { return id >= 1 && id <= pel_FMT_LAST; }

// Bytes per pixel of an id, 0 for an id beyond the table.
constexpr int pel_BytesOf(std::uint32_t id) { return id <= pel_FMT_LAST ? pel_BytesPerPixel[id] : 0; }
