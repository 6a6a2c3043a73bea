#include "engine/sound/snd_wav.h"

#include <cstdio>
#include <cstring>

#include "engine/sound/chan.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"

const std::uint8_t snd_SilentWav[snd_SILENT_WAV_BYTES] = {
    'R', 'I', 'F', 'F', 42, 0, 0, 0,                  // RIFF size: the bytes after this field
    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,  // "fmt " of 18 bytes
    1, 0, 1, 0,                                       // PCM, one channel
    0x22, 0x56, 0, 0,                                 // 22050 samples per second
    0x44, 0xAC, 0, 0,                                 // 44100 bytes per second
    2, 0, 16, 0,                                      // block align 2, 16 bits
    18, 0,                                            // extra-size field as the original writes it
    'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0,       // two silent samples
};

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The fields the channel layer plays: one or two channels of 8 or 16 bits at a rate the device
// takes.
bool Playable(const sndWavInfo& info) {
  return (info.channels == 1 || info.channels == 2) && (info.bitsPerSample == 8 || info.bitsPerSample == 16) &&
         info.samplesPerSec >= 100 && info.samplesPerSec <= 200000;
}

}  // namespace

sndWavInfo* snd_ParseWav(sndWavInfo* info, const void* image, std::uint32_t size) {
  const bool allocated = info == nullptr;
  if (allocated) {
    info = static_cast<sndWavInfo*>(sup_Calloc(sizeof(sndWavInfo)));
    if (!info) return nullptr;
  } else {
    *info = sndWavInfo{};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  bool ok = bytes && size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
  if (ok) {
    // The walk ends at the RIFF size or at the end of the image, whichever comes first; every
    // step advances, so it ends.
    std::uint64_t end = 8 + std::uint64_t{Le32(bytes + 4)};
    if (end > size) end = size;
    std::uint64_t pos = 12;
    while (ok && pos + 8 <= end) {
      const std::uint8_t* chunk = bytes + pos;
      const std::uint32_t s = Le32(chunk + 4);
      const std::uint64_t contents = pos + 8;
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        if (s < 16 || contents + 16 > size) {
          ok = false;
          break;
        }
        const std::uint8_t* f = bytes + contents;
        info->formatTag = Le16(f);
        info->channels = Le16(f + 2);
        info->samplesPerSec = Le32(f + 4);
        info->avgBytesPerSec = Le32(f + 8);
        info->blockAlign = Le16(f + 12);
        info->bitsPerSample = Le16(f + 14);
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        // A "data" chunk that claims more than the file holds is cut to the file.
        const std::uint64_t available = size - contents;
        info->dataBytes = static_cast<std::uint32_t>(s < available ? s : available);
        if (info->dataBytes >= chan_OPEN_LENGTH) info->dataBytes = chan_OPEN_LENGTH - 1;
        info->data = bytes + contents;
        break;
      }
      pos = contents + ((std::uint64_t{s} + 1) & ~std::uint64_t{1});
    }
  }
  if (!ok || !info->data || !Playable(*info)) {
    if (allocated) sup_Free(info);
    sup_Raise(sup_ERR_DATA);
    return nullptr;
  }
  return info;
}

sup_MappedFile* snd_MakeSilentWav(const char* path) {
  // Created exclusively: an existing file is never replaced, and a write that fails leaves no
  // half-written file behind.
  const plat::FileHandle file = plat::OpenFile(path, plat::FILE_WRITE | plat::FILE_NO_LINK, plat::FileCreation::CreateNew);
  if (file == plat::kInvalidFile) {
    sup_RaiseFile(sup_ERR_CREATE, path);
    return nullptr;
  }
  const bool written = plat::WriteFile(file, snd_SilentWav, sizeof snd_SilentWav) == sizeof snd_SilentWav;
  const bool closed = plat::CloseFile(file);
  if (!written || !closed) {
    std::remove(plat::ResolvePath(path).c_str());
    sup_RaiseFile(sup_ERR_WRITE, path);
    return nullptr;
  }
  return sup_OpenMapped(nullptr, path);
}

sndWavSource* snd_LoadWav(const char* path) {
  auto* source = static_cast<sndWavSource*>(sup_Calloc(sizeof(sndWavSource)));
  if (!source) return nullptr;
  const int opened = sup_Catch([&] { source->file = sup_OpenMapped(nullptr, path); });
  if (opened != 0) {
    // Only a file that does not exist is replaced by the silent file; one that exists but cannot
    // be opened is left alone and the error goes on.
    if (plat::GetFileAttributes(path) != plat::INVALID_FILE_ATTRIBUTES) {
      sup_Free(source);
      sup_Reraise();
      return nullptr;
    }
    sup_ClearError();
    const int made = sup_Catch([&] { source->file = snd_MakeSilentWav(path); });
    if (made != 0) {
      sup_Free(source);
      sup_Reraise();
      return nullptr;
    }
  }
  const int parsed = sup_Catch([&] { snd_ParseWav(&source->info, source->file->view, source->file->size()); });
  if (parsed != 0) {
    sup_CloseFile(source->file, 0);
    sup_Free(source);
    sup_Reraise();
    return nullptr;
  }
  source->flags |= snd_WAV_OWNS_FILE;
  source->channel = -1;
  return source;
}

int snd_StartWav(sndWavSource* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last) {
  if (!source) return sup_ERR_BAD_ARGUMENT;
  const int result = chan_StartWav(&source->info, priority, flags, volume, pan, first, last);
  if (result >= 0) source->channel = result;
  return result;
}

void snd_FreeWav(sndWavSource* source) {
  if (!source) return;
  if (source->flags & snd_WAV_OWNS_FILE) sup_CloseFile(source->file, 0);
  sup_Free(source);
}
