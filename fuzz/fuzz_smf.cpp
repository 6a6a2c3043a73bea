// The Standard MIDI File reader from memory: load and index, then play the piece into stream
// buffers of a size taken from the input, and seek into its middle.
#include <cstdint>
#include <vector>

#include "engine/sound/smf.h"

namespace {

struct Buffer {
  explicit Buffer(std::uint32_t size) : bytes(size) {
    header.data = bytes.data();
    header.bufferLength = size;
  }
  std::vector<std::uint8_t> bytes;
  plat::MidiHeader header;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  smfFile* f = nullptr;
  if (smf_LoadBytes("fuzz.mid", data, size, &f) != smf_OK) {
    if (f) __builtin_trap();
    return 0;
  }
  const std::uint32_t bufferSize = 16 + 4 * (size ? data[size - 1] % 64 : 0);
  Buffer state(smf_MaxSeekStateBytes());
  const int seek = smf_Seek(f, 0, &state.header);
  if (seek == smf_END && f->trackCount == 0) {  // nothing to play
    smf_Free(f);
    return 0;
  }
  if (seek != smf_OK || state.header.bytesRecorded != 0) __builtin_trap();
  const std::uint32_t end = f->lengthTicks + 1;
  for (int calls = 0;; ++calls) {
    if (calls > 1'000'000) __builtin_trap();  // every call makes progress
    Buffer b(bufferSize);
    const int r = smf_ReadEvents(f, &b.header, end);
    if (b.header.bytesRecorded > bufferSize) __builtin_trap();
    if (r == smf_END) break;
    if (r != smf_OK) __builtin_trap();  // the index checked every event
  }
  // The state at any tick fits the largest seek buffer.
  if (smf_Seek(f, f->lengthTicks / 2, &state.header) != smf_OK) __builtin_trap();
  smf_Free(f);
  return 0;
}
