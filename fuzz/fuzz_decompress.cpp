// Reads arbitrary bytes as a compressed stream. What reads back compresses to a stream that
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_quiet.h"
#include "support/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  std::vector<std::uint8_t> out;
  if (sup_Decompress(data, size, out, 1 << 16) != 0 || out.empty()) return 0;
  std::vector<std::uint8_t> packed(out.size() * 9 / 8 + 64);
  const int n = sup_Compress(nullptr, out.data(), static_cast<int>(out.size()), nullptr, packed.data(),
                             static_cast<int>(packed.size()));
  if (n < 0) __builtin_trap();
  std::vector<std::uint8_t> back;
  if (sup_Decompress(packed.data(), static_cast<std::size_t>(n), back) != 0 || back != out) __builtin_trap();
  return 0;
}
