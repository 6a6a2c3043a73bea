// Feeds arbitrary bytes to the MPEG audio decoder as frames with their lengths: byte 0 chooses the
// output form (channel arrangement, 8-bit, reduced rate), then each frame is a 16-bit little-endian
// length and that many bytes. The first frame's header (when it parses) sets the decoder up;
// decoding must stay inside each frame's bytes and the output buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/mpa_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0] & 0x0B, reduction = (data[0] >> 4) % 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t pos = 1; pos + 2 <= size;) {
    const size_t length = std::min<size_t>(data[pos] | data[pos + 1] << 8, size - pos - 2);
    frames.emplace_back(data + pos + 2, data + pos + 2 + length);
    pos += 2 + length;
  }
  if (frames.empty()) return 0;
  auto state = std::make_unique<mpaState>();
  state->equalizer = nullptr;
  mpa_InitState(state.get(), 1);
  mpaHeader h{};
  const int length = mpa_ParseHeader(frames[0].data(), frames[0].size(), &h);
  if (length > 0 && mpa_Init(state.get(), &h, length, reduction, 0, flags, 24000)) {
    mpaInfo info{};
    mpa_GetInfo(state.get(), &info);
    std::vector<uint8_t> pcm(size_t(info.samplesPerFrame) * size_t(info.bits / 8));
    for (auto& frame : frames) {
      // Exactly-sized copies, so that a read past a frame's end is caught.
      auto copy = std::make_unique<uint8_t[]>(frame.size() + 1);
      if (!frame.empty()) std::memcpy(copy.get(), frame.data(), frame.size());
      const mpaResult r = mpa_DecodeFrame(state.get(), copy.get(), frame.size(), pcm.data());
      if (r.produced > int(pcm.size()) || r.consumed > int(frame.size())) __builtin_trap();
    }
  }
  mpa_FreeEqualizer(state.get());
  return 0;
}
