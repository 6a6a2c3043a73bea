// Feeds arbitrary bytes to the Ogg Vorbis source as a file image in memory: the open (one logical
// stream, its format and length) and then fills until the sound ends, with a seek back to the start.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/snd_streams.h"
#include "fuzz_quiet.h"

// libvorbisfile itself loses a few bytes on some refused streams (its failing open clears the
// state but not every list it made); that is the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_QuietErrors();
  if (size > 0xFFFFFFF) return 0;
  auto bytes = std::make_unique<uint8_t[]>(size + 1);
  std::memcpy(bytes.get(), data, size);
  sndOggSource* source = snd_OggFromImage(bytes.get(), static_cast<uint32_t>(size), nullptr);
  if (!source) return 0;
  std::vector<uint8_t> half(snd_STREAM_BUFFER_BYTES / 2);
  uint32_t position = 0;
  for (int fill = 0; fill < 32 && position < source->format.dataBytes; ++fill) {
    position = snd_OggFillCallback(source, half.data(), position, static_cast<uint32_t>(half.size()), 1);
  }
  snd_OggFillCallback(source, half.data(), 0, static_cast<uint32_t>(half.size()), 1);
  snd_CloseOgg(source);
  return 0;
}
