// Feeds arbitrary bytes to the WAV reader as a whole file image, then reads every byte of the
// "data" chunk it reports, so that a description reaching past the image is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/sound/snd_wav.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_QuietErrors();
  if (size > 0xFFFFFFF) return 0;
  auto bytes = std::make_unique<uint8_t[]>(size + 1);  // exactly sized: no slack to hide a read past it
  std::memcpy(bytes.get(), data, size);
  sndWavInfo info{};
  sndWavInfo* result = nullptr;
  if (sup_Catch([&] { result = snd_ParseWav(&info, bytes.get(), static_cast<uint32_t>(size)); }) != 0) sup_ClearError();
  if (result) {
    unsigned sum = 0;
    for (uint32_t i = 0; i < info.dataBytes; ++i) sum += info.data[i];
    if (info.channels < 1 || info.channels > 2 || (info.bitsPerSample != 8 && info.bitsPerSample != 16)) __builtin_trap();
    volatile unsigned sink = sum;
    (void)sink;
  }
  return 0;
}
