// WAV sound effects: the whole file mapped and played from memory (a static buffer up to two
// seconds of sound, streamed through a two-second buffer beyond), the reader of the RIFF "WAVE"
// layout, and the short silent WAV written where a sound file is missing.
#pragma once

#include <cstdint>

struct sup_MappedFile;

// The parsed description; the first seven fields have the layout of a wave-format record.
struct sndWavInfo {
  std::uint16_t formatTag;  // not used: the data is played as PCM
  std::uint16_t channels;
  std::uint32_t samplesPerSec;
  std::uint32_t avgBytesPerSec;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
  std::uint16_t extraSize;  // always 0: only the first 16 bytes of "fmt " are copied
  std::uint16_t reserved;
  std::uint32_t dataBytes;
  const std::uint8_t* data;  // inside the mapped image
};

// A cached WAV file.
inline constexpr std::uint32_t snd_WAV_OWNS_FILE = 0x8000;
struct sndWavSource {
  std::int32_t channel;  // last channel started on; -1 after loading
  std::uint32_t flags;
  sndWavInfo info;
  sup_MappedFile* file;
};

// The silent file written in place of a missing one.
inline constexpr std::uint32_t snd_SILENT_WAV_BYTES = 50;
extern const std::uint8_t snd_SilentWav[snd_SILENT_WAV_BYTES];

// Loads a WAV file; a missing file is first created as the silent WAV. Failures are raised to the
// caller's handler frame.
sndWavSource* snd_LoadWav(const char* path);
// Parses size bytes of a file image into info (or a new description when info is null). Chunk
// sizes are checked against the image; a file that is not RIFF "WAVE", has no usable "fmt " or no
// "data" raises sup_ERR_DATA and gives null.
sndWavInfo* snd_ParseWav(sndWavInfo* info, const void* image, std::uint32_t size);
// Creates the silent WAV at path (never over an existing file) and maps it; raised on failure.
sup_MappedFile* snd_MakeSilentWav(const char* path);
int snd_StartWav(sndWavSource* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last);
void snd_FreeWav(sndWavSource* source);
