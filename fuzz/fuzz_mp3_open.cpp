// Feeds arbitrary bytes to the MP3 source as a whole file image: the open (tag skip, header search,
// decoder set-up) and then fills of a streaming buffer's halves until the sound ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/snd_streams.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_QuietErrors();
  if (size > 0xFFFFFFF) return 0;
  auto bytes = std::make_unique<uint8_t[]>(size + 1);
  std::memcpy(bytes.get(), data, size);
  sndMp3Source* source = nullptr;
  if (sup_Catch([&] { source = snd_Mp3FromImage(bytes.get(), static_cast<uint32_t>(size), nullptr); }) != 0)
    sup_ClearError();
  if (!source) return 0;
  std::vector<uint8_t> half(snd_STREAM_BUFFER_BYTES / 2);
  uint32_t position = 0;
  for (int fill = 0; fill < 64 && position < source->format.dataBytes; ++fill) {
    position = snd_Mp3FillCallback(source, half.data(), position, static_cast<uint32_t>(half.size()), 0);
  }
  // A second play on the same channel starts over.
  snd_Mp3FillCallback(source, half.data(), 0, static_cast<uint32_t>(half.size()), 0);
  snd_CloseMp3(source);
  return 0;
}
