// Reads arbitrary bytes as a sprite-pack file (written to a scratch file in memory, a memfd, since
// packs are read by path through a mapping; nothing is left behind on disk), takes its first frames and draws each whole and in a part chosen by the
// file's own reserved bytes into 8- and 16-bit targets, clipped at every edge.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/display/display.h"
#include "engine/display/sprite_pack.h"
#include "engine/image/img_row.h"
#include "fuzz_quiet.h"

namespace {

int ScratchFile() {
  static const int fd = memfd_create("fuzz_sprite_pack.pak", 0);
  return fd;
}

const std::string& ScratchPath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(ScratchFile());
  return path;
}

bool WriteScratch(const std::uint8_t* data, std::size_t size) {
  const int fd = ScratchFile();
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::unique_ptr<imgRowCTy> Target(std::uint32_t id) {
  auto img = std::make_unique<imgRowCTy>();
  const pelFmtCTy format(id, nullptr);
  img->SetSize(37, 23, &format);
  return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  if (size > (1u << 16) || !WriteScratch(data, size)) return 0;
  pakFile* pack = pak_Load(ScratchPath().c_str());
  if (!pack) return 0;
  const auto eight = Target(pel_FMT_P8), sixteen = Target(pel_FMT_R5G6B5);
  for (int index = 0; index < 8; ++index) {
    pakFrame frame;
    pak_GetFrame(pack, index, &frame);
    if (!frame.rows) continue;
    // The reserved bytes at 0..15 choose a part and a place.
    const auto at = [&](int i) { return static_cast<int>(static_cast<std::int8_t>(pack->head[(index * 6 + i) % 16])); };
    const rectCTy part{at(0), at(1), at(2) + 20, at(3) + 10};
    for (imgCTy* target : {static_cast<imgCTy*>(eight.get()), static_cast<imgCTy*>(sixteen.get())}) {
      gfx_BytesPerPel = target == eight.get() ? 1 : 2;
      pak_DrawFrame(target, &frame, at(4), at(5));
      pak_DrawFrameRect(&frame, at(5), at(4), &part, target);
      target->Unlock();
    }
  }
  pak_Free(pack);
  return 0;
}
