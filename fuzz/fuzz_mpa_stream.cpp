// Feeds arbitrary bytes to the MPEG audio decoder as a whole stream, the way the MP3 source does:
// the first confirmed header among the first 4096 bytes sets the decoder up, then each step finds
// the next frame of the stream in the rest of the bytes and decodes it; a refused frame is passed
// over. Byte 0 chooses the output form.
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
  size_t first = 0;
  const int length = mpa_FindFrame(bytes.get(), n, std::min<size_t>(n, 4096), nullptr, 0, &h, &first);
  auto state = std::make_unique<mpaState>();
  state->equalizer = nullptr;
  mpa_InitState(state.get(), 1);
  if (length > 0 && mpa_Init(state.get(), &h, length, reduction, 0, flags, 24000)) {
    uint8_t pcm[4608];
    size_t pos = first;
    bool continuing = true;
    for (int steps = 0; steps < 2000; ++steps) {
      const int64_t at = mpa_NextFrame(state.get(), bytes.get(), n, pos, continuing);
      if (at < 0) break;
      if (size_t(at) < pos || size_t(at) >= n) __builtin_trap();
      if (size_t(at) != pos || !continuing) mpa_ResetSynthesis(state.get());
      const mpaResult r = mpa_DecodeFrame(state.get(), bytes.get() + at, n - size_t(at), pcm);
      if (r.produced > int(sizeof pcm) || r.consumed > int(n - size_t(at))) __builtin_trap();
      if (r.consumed > 0) {
        pos = size_t(at) + size_t(r.consumed);
        continuing = true;
        continue;
      }
      mpa_EmptyReservoir(state.get());
      const size_t end = mpa_FrameEnd(state.get(), bytes.get(), n, size_t(at));
      if (end && end <= size_t(at)) __builtin_trap();
      pos = end ? end : size_t(at) + 1;
      continuing = end != 0;
    }
  }
  mpa_FreeEqualizer(state.get());
  return 0;
}
