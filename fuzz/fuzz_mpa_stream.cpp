// Feeds arbitrary bytes to the MPEG audio decoder as a whole stream, the way the MP3 source does:
// the first header among the first 4096 bytes sets the decoder up, then each step searches the
// next header in the rest of the bytes and decodes the frame there. Byte 0 chooses the output form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/mpa_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0] & 0x0B, reduction = (data[0] >> 4) % 3;
  // An exactly-sized copy, so that a read past the end of the stream is caught.
  const size_t n = size - 1;
  auto bytes = std::make_unique<uint8_t[]>(n + 1);
  std::memcpy(bytes.get(), data + 1, n);
  mpaHeader h{};
  int bitrate = 0, offset = 0;
  const int length = mpa_FindHeader(bytes.get(), std::min<size_t>(n, 4096), &h, &bitrate, &offset);
  auto state = std::make_unique<mpaState>();
  state->equalizer = nullptr;
  mpa_InitState(state.get(), 1);
  if (length > 0 && mpa_Init(state.get(), &h, length, reduction, 0, flags, 24000)) {
    uint8_t pcm[4608];
    size_t pos = 0;
    for (int steps = 0; pos < n && steps < 2000; ++steps) {
      if (mpa_FindHeader(bytes.get() + pos, n - pos, &h, &bitrate, &offset) == 0) break;
      pos += size_t(offset);
      const mpaResult r = mpa_DecodeFrame(state.get(), bytes.get() + pos, n - pos, pcm);
      if (r.consumed == 0) break;
      if (r.produced > int(sizeof pcm)) __builtin_trap();
      pos += size_t(r.consumed);
    }
  }
  mpa_FreeEqualizer(state.get());
  return 0;
}
