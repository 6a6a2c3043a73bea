// Sound effects decoded while they play: MPEG audio files (".mp3", the whole file mapped and fed
// frame by frame to the engine's decoder) and Ogg Vorbis files (".ogg", through libvorbisfile
// over the mapped file). Both hand 16-bit PCM to the channel layer through a 32768-byte
// streaming buffer. A cached source may play on several channels at once: each channel decodes
// with its own state, made on the channel's first fill and reset when a play starts.
#pragma once

#include <cstdint>

#include "engine/sound/chan.h"
#include "engine/sound/mpa_decoder.h"

struct sup_MappedFile;

inline constexpr std::uint32_t snd_STREAM_BUFFER_BYTES = 32768;
inline constexpr std::uint32_t snd_MP3_SEARCH_BYTES = 4096;
inline constexpr std::uint32_t snd_MP3_STEP_BYTES = 4608;  // one frame's output at most
inline constexpr int snd_MP3_LIMIT_HZ = 24000;

// One channel's position in an MP3 file.
struct sndMp3Stream {
  std::uint32_t produced;       // PCM bytes produced since the start (the position of the next byte)
  std::uint32_t readPos;        // where the next frame is looked for
  std::uint32_t passBytes;      // PCM bytes of the current pass over the file
  std::uint32_t leftoverPos;    // position of the first byte in leftover
  std::uint32_t leftoverBytes;  // bytes held in leftover
  std::int32_t continuing;      // readPos is where the frame decoded last ended (see mpa_NextFrame)
  std::uint8_t leftover[22528];
  mpaState decoder;
};

struct sndMp3Source {
  std::int32_t channel;  // result of the last start
  sup_MappedFile* file;  // owned, may be null for an image the caller keeps
  const std::uint8_t* image;
  std::uint32_t fileBytes;
  std::uint32_t audioStart;  // the first frame of audio: after an ID3v2 tag, bytes before the first
                             // confirmed header and an encoder's tag frame
  chanFormat format;
  mpaHeader header;          // the first frame header
  std::int32_t frameLength;  // its frame length (of every frame in free format)
  sndMp3Stream* streams[chan_COUNT];
};

// Opens an MP3 file; failures (no file, no confirmed frame header in the first 4096 bytes after the
// tags, a stream the decoder cannot set up) are raised to the caller's handler frame. Frames are
// delivered to the last one in the layout of the first: a frame of another channel count or
// bitrate is converted, a damaged frame passed over, and the sound ends at a frame of another
// version, layer or rate.
sndMp3Source* snd_OpenMp3(const char* path);
// The same over an image of size bytes; the source takes ownership of file (may be null).
sndMp3Source* snd_Mp3FromImage(const std::uint8_t* image, std::uint32_t size, sup_MappedFile* file);
int snd_StartMp3(sndMp3Source* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last);
void snd_CloseMp3(sndMp3Source* source);
// The chanFillFn of MP3 sources.
std::uint32_t snd_Mp3FillCallback(void* source, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int channel);

struct sndOggStream;

struct sndOggSource {
  std::int32_t channel;  // result of the last start
  sup_MappedFile* file;  // owned, may be null for an image the caller keeps
  const std::uint8_t* image;
  std::uint32_t size;
  chanFormat format;
  sndOggStream* streams[chan_COUNT];
};

// Opens an Ogg Vorbis file with exactly one logical stream of one or two channels; null when
// it is refused (nothing is raised and nothing stays open).
sndOggSource* snd_OpenOgg(const char* path);
// The same over an image of size bytes; the source takes ownership of file (may be null), and
// closes it when the image is refused.
sndOggSource* snd_OggFromImage(const std::uint8_t* image, std::uint32_t size, sup_MappedFile* file);
int snd_StartOgg(sndOggSource* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last);
void snd_CloseOgg(sndOggSource* source);
// The chanFillFn of Ogg sources.
std::uint32_t snd_OggFillCallback(void* source, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int channel);
