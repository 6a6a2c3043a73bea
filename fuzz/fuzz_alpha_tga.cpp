// Loads arbitrary bytes as a TGA file into an alpha image through its TGA reader, in every
// storage format and form; failures may be raised as tavol exceptions. A picture that loads must
// draw, decode, encode and write a record that reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_alpha_common.h"
#include "img_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (img_fuzz::quiet_log(), true);
  (void)ready;
  fuzz_QuietErrors();
  if (size >= 18 && static_cast<long long>(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > (1 << 16)) return 0;
  const std::uint8_t seed = size ? data[size - 1] : 0;
  static const int kStorages[] = {1, 2, 4, 5};
  imgAlpha img;
  img.SetStorageFormat(&kStorages[seed % 4]);
  img.premultiplied = (seed >> 2) & 1;
  img.dematte = (seed >> 3) & 1;
  if (seed & 16) {
    const std::uint8_t key[4] = {data[size / 2 % (size ? size : 1)], 0, 0, 255};
    if (size) img.SetColorKey(key);
  }
  img_fuzz::MemStream stream(data, size, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
  try {
    img.ReadTGA(stream.get());
  } catch (const tavol::Exception&) {
  }
  alpha_fuzz::Exercise(img, seed);
  return 0;
}
