// Configuration names chosen to collide: every one has the same std::hash<std::string> value (the
// libstdc++ hash of byte strings: 64-bit Murmur with a fixed seed), so a hash index puts them
// all in one bucket. Each name is 16 bytes: 8 free ones ("n" and a number), then 8 solved for the
// common hash value through the inverse of the hash's block step, kept only when every byte is one
// a name in the file may hold (33 to 255, no "=", no "-", no capital, which would fold).
// Shared by the configuration's tests and its benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace colliding_names {

inline constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
inline constexpr std::uint64_t kSeed = 0xc70f6907ull;  // std::hash<std::string>'s

inline std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse

// The multiplicative inverse of an odd number modulo 2^64 (Newton's iteration).
inline std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

inline bool usable(unsigned char c) { return c >= 33 && c != '=' && c != '-' && !(c >= 'A' && c <= 'Z'); }

// n names of one hash value (and n distinct names).
inline std::vector<std::string> make(int n) {
  const std::uint64_t mulInverse = inverse(kMul);
  // The state after both blocks of every name: that of the first name tried.
  std::uint64_t target = 0;
  bool targetSet = false;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; static_cast<int>(names.size()) < n; ++i) {
    char first[9];
    std::snprintf(first, sizeof first, "n%07llx", static_cast<unsigned long long>(i));
    std::uint64_t k1;
    std::memcpy(&k1, first, 8);
    std::uint64_t h = (kSeed ^ (16 * kMul));
    h = (h ^ (shift_mix(k1 * kMul) * kMul)) * kMul;
    if (!targetSet) {
      target = (h ^ (shift_mix(0x3131313131313131ull * kMul) * kMul)) * kMul;  // "11111111"
      targetSet = true;
    }
    // (h ^ g(k2)) * mul == target, with g(k) = shift_mix(k * mul) * mul.
    const std::uint64_t g = (target * mulInverse) ^ h;
    const std::uint64_t k2 = shift_mix(g * mulInverse) * mulInverse;
    char second[8];
    std::memcpy(second, &k2, 8);
    bool ok = true;
    for (char c : second) ok = ok && usable(static_cast<unsigned char>(c));
    if (ok) names.push_back(std::string(first, 8) + std::string(second, 8));
  }
  return names;
}

}  // namespace colliding_names
