// The Ogg Vorbis source: libvorbisfile reading the mapped file, one decoder per channel.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/sound/snd_streams.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

// Consecutive damaged stretches (negative reads) after which a sound is ended.
constexpr int kMaxHoles = 64;

// The library reads the image through these.
struct MemoryReader {
  // This is a cursor over the mapped image. pos is the offset of the next byte and stays within
  // 0..size.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// Works like fread and delivers whole items only. With size 4, count 10 and 6 bytes left, it
// copies 4 bytes and returns 1.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  if (size == 0) return 0;
  const std::size_t items = std::min(count, (r->size - r->pos) / size);
  std::memcpy(out, r->data + r->pos, items * size);
  r->pos += items * size;
  return items;
}

// A target outside the image returns -1 and leaves pos unchanged; success returns 0, as fseek
// does.
int SeekMemory(void* user, ogg_int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(user);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(r->pos);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(r->size);
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(r->size)) return -1;
  r->pos = static_cast<std::size_t>(to);
  return 0;
}

long TellMemory(void* user) { return static_cast<long>(static_cast<MemoryReader*>(user)->pos); }

// There is no close function because the mapped file owns the bytes, and snd_CloseOgg closes it.
const ov_callbacks kMemoryCallbacks = {&ReadMemory, &SeekMemory, nullptr, &TellMemory};

}  // namespace

// One channel's decoder over the image.
struct sndOggStream {
  OggVorbis_File vorbis;
  MemoryReader reader;
  // Holds the logical stream index that ov_read reports.
  int bitstream;
  // A callback whose position differs from this value must seek first.
  std::uint32_t lastPos;  // position that follows the last read
};

namespace {

// Opens a decoder over the source's image; null when the library refuses it.
sndOggStream* OpenStream(const std::uint8_t* image, std::uint32_t size) {
  auto* stream = static_cast<sndOggStream*>(std::calloc(1, sizeof(sndOggStream)));
  if (!stream) return nullptr;
  stream->reader = MemoryReader{image, size, 0};
  // On refusal the block is freed without ov_clear.
  if (ov_open_callbacks(&stream->reader, &stream->vorbis, nullptr, 0, kMemoryCallbacks) != 0) {
    std::free(stream);
    return nullptr;
  }
  return stream;
}

void CloseStream(sndOggStream* stream) {
  if (!stream) return;
  ov_clear(&stream->vorbis);
  std::free(stream);
}

}  // namespace

// A probe decoder checks for one logical stream, mono or stereo, a rate of 100..200000 and a known
// sample total, then is closed. The file is owned from here and is closed on failure.
sndOggSource* snd_OggFromImage(const std::uint8_t* image, std::uint32_t size, sup_MappedFile* file) {
  sndOggStream* probe = image && size ? OpenStream(image, size) : nullptr;
  chanFormat format{};
  bool ok = probe && ov_streams(&probe->vorbis) == 1;
  if (ok) {
    const vorbis_info* info = ov_info(&probe->vorbis, -1);
    const ogg_int64_t samples = ov_pcm_total(&probe->vorbis, -1);
    ok = info && (info->channels == 1 || info->channels == 2) && info->rate >= 100 && info->rate <= 200000 &&
         samples >= 0;
    if (ok) {
      // The length in bytes must fit the channel layer's 31-bit positions.
      const ogg_int64_t bytes = samples * info->channels * 2;
      ok = bytes < static_cast<ogg_int64_t>(chan_OPEN_LENGTH);
      format.channels = static_cast<std::uint16_t>(info->channels);
      format.rate = static_cast<std::uint32_t>(info->rate);
      format.bits = 16;
      format.dataBytes = static_cast<std::uint32_t>(bytes);
      format.bufferBytes = snd_STREAM_BUFFER_BYTES;
    }
  }
  CloseStream(probe);
  auto* source = ok ? static_cast<sndOggSource*>(std::calloc(1, sizeof(sndOggSource))) : nullptr;
  if (!source) {
    if (file) sup_CloseFile(file, 0);
    return nullptr;
  }
  source->channel = -1;
  source->file = file;
  source->image = image;
  source->size = size;
  source->format = format;
  return source;
}

sndOggSource* snd_OpenOgg(const char* path) {
  sup_MappedFile* file = sup_MapFileRead(nullptr, path);
  if (!file) return nullptr;
  return snd_OggFromImage(file->view, file->size(), file);
}

int snd_StartOgg(sndOggSource* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last) {
  if (!source) return -63;
  // Each channel has its own stream, so one source can play on several channels at once.
  source->channel = chan_Start(&source->format, priority, flags, volume, pan, first, last, &snd_OggFillCallback, source);
  return source->channel;
}

void snd_CloseOgg(sndOggSource* source) {
  if (!source) return;
  for (sndOggStream*& stream : source->streams) {
    CloseStream(stream);
    stream = nullptr;
  }
  if (source->file) sup_CloseFile(source->file, 0);
  std::free(source);
}

// The decoder for a channel is opened on first use. The callback returns the position that follows
// this fill, or dataBytes when the sound has ended, with the rest of the region zeroed.
std::uint32_t snd_OggFillCallback(void* user, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int channel) {
  auto* source = static_cast<sndOggSource*>(user);
  auto* out = static_cast<char*>(destination);
  const std::uint32_t end = source->format.dataBytes;
  std::uint32_t got = 0;
  sndOggStream* stream = nullptr;
  if (channel >= 0 && channel < chan_COUNT) {
    sndOggStream*& slot = source->streams[channel];
    if (!slot) slot = OpenStream(source->image, source->size);
    stream = slot;
  }
  bool ended = stream == nullptr;
  // A jump, such as a new play from 0, seeks in samples per channel: stereo position 40000 is
  // sample 10000. A failed seek ends the sound.
  if (stream && position != stream->lastPos) {
    // Seeks take samples per channel; positions count bytes.
    const std::uint32_t frameBytes = source->format.channels * 2u;
    ended = ov_pcm_seek(&stream->vorbis, position / frameBytes) != 0;
    stream->lastPos = position;
  }
  int holes = 0;
  while (!ended && got < bytes) {
    // Each read is capped at 1 MiB so the count fits the int that ov_read takes.
    const int want = static_cast<int>(std::min<std::uint32_t>(bytes - got, 1u << 20));
    // The arguments ask for little-endian, 16-bit, signed samples, matching format.bits.
    const long r = ov_read(&stream->vorbis, out + got, want, 0, 2, 1, &stream->bitstream);
    if (r > 0) {
      got += static_cast<std::uint32_t>(r);
      holes = 0;
    } else if (r == 0 || ++holes > kMaxHoles) {
      ended = true;
    }
  }
  if (ended) {
    std::memset(out + got, 0, bytes - got);
    // The end position is remembered so a later call at that position does not seek.
    if (stream) stream->lastPos = end;
    return end;
  }
  // A contiguous next fill needs no seek.
  stream->lastPos = position + bytes;
  return stream->lastPos;
}
