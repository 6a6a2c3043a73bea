// The MP3 source: the mapped file fed frame by frame to the engine's MPEG audio decoder.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/sound/snd_streams.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

constexpr const char* kInitFailed = "MPEG decoder initialization failed !";

// The bytes an ID3v2 tag at the start of the image takes (header, body and footer), 0 when there
// is none, or more than size when the tag claims more than the image holds.
std::uint64_t Id3Length(const std::uint8_t* image, std::uint32_t size) {
  if (size < 10 || std::memcmp(image, "ID3", 3) != 0 || image[3] == 0xFF || image[4] == 0xFF) return 0;
  if ((image[6] | image[7] | image[8] | image[9]) & 0x80) return 0;
  const std::uint64_t body = std::uint64_t{image[6]} << 21 | std::uint64_t{image[7]} << 14 |
                             std::uint64_t{image[8]} << 7 | image[9];
  return 10 + body + ((image[5] & 0x10) ? 10 : 0);
}

// Finds the first confirmed frame header within the search window from audioStart and keeps it in
// the source with its length (0 when there is none); the audio starts at that frame. The tag frame
// an encoder may write first carries no audio: the audio then starts behind it and the header is
// searched again from there.
void FindFirstFrame(sndMp3Source* source) {
  for (int search = 0; search < 2; ++search) {
    const std::uint32_t rest = source->fileBytes - source->audioStart;
    const std::uint8_t* at = source->image + source->audioStart;
    std::size_t offset = 0;
    source->frameLength = rest ? mpa_FindFrame(at, rest, std::min(snd_MP3_SEARCH_BYTES, rest), nullptr, 0,
                                               &source->header, &offset)
                               : 0;
    if (source->frameLength <= 0) return;
    source->audioStart += static_cast<std::uint32_t>(offset);
    if (search == 1) return;
    // A confirmed frame lies wholly inside the file.
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(source->frameLength + source->header.padding);
    if (!mpa_IsTagFrame(source->image + source->audioStart, frameBytes, &source->header)) return;
    source->audioStart += frameBytes;
  }
}

bool InitDecoder(const sndMp3Source* source, mpaState* decoder) {
  mpa_InitState(decoder, 1);
  return mpa_Init(decoder, &source->header, source->frameLength, 0, 0, 0, snd_MP3_LIMIT_HZ) != 0;
}

void ResetStream(const sndMp3Source* source, sndMp3Stream* stream) {
  stream->produced = 0;
  stream->readPos = source->audioStart;
  stream->continuing = 1;
  stream->passBytes = 0;
  stream->leftoverPos = 0;
  stream->leftoverBytes = 0;
  // A new play sets the decoder up afresh instead of only rewinding: its filter memories and
  // reservoir start empty, so nothing of a previous play is heard at the start of this one.
  mpa_FreeEqualizer(&stream->decoder);
  InitDecoder(source, &stream->decoder);
}

// Decodes the next frame into step. Returns the bytes produced, or -1 when the sound has ended.
// Bytes that are no frame and frames the decoder refuses (damaged) are passed over. The pass ends
// where no confirmed frame of the stream is left, or at a frame of another version, layer or rate,
// which the sound's format cannot carry. With looping a pass that ends starts again at the
// beginning (restarted is set), unless it yielded no sample at all.
int Decode(const sndMp3Source* source, sndMp3Stream* stream, std::uint8_t* step, bool loop, bool* restarted) {
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      const std::int64_t at =
          mpa_NextFrame(&stream->decoder, source->image, source->fileBytes, stream->readPos, stream->continuing != 0);
      if (at < 0) break;
      const auto start = static_cast<std::uint32_t>(at);
      // Bytes that are no frame of the stream were passed over: the frames on either side do not
      // continue each other.
      if (start != stream->readPos || !stream->continuing) mpa_ResetSynthesis(&stream->decoder);
      const mpaResult r =
          mpa_DecodeFrame(&stream->decoder, source->image + start, source->fileBytes - start, step);
      if (r.consumed <= 0) {
        // Passed over by its length when the stream goes on there, so that the frames around it
        // still continue each other; otherwise by searching on behind its header. Either way its
        // main data is lost to the frames after it.
        mpa_EmptyReservoir(&stream->decoder);
        const std::size_t end = mpa_FrameEnd(&stream->decoder, source->image, source->fileBytes, start);
        stream->readPos = end ? static_cast<std::uint32_t>(end) : start + 1;
        stream->continuing = end != 0;
        continue;
      }
      // A frame that ends exactly where the audio ends (the end of the file or its ID3v1 tag) is
      // delivered too; the next search then finds nothing and ends the pass.
      stream->readPos = start + static_cast<std::uint32_t>(r.consumed);
      stream->continuing = 1;
      const int produced = std::clamp(r.produced, 0, static_cast<int>(snd_MP3_STEP_BYTES));
      stream->passBytes += static_cast<std::uint32_t>(produced);
      return produced;
    }
    // The pass is over.
    if (!loop || stream->passBytes == 0) return -1;
    // The first frames take no main data from the end of the pass.
    mpa_EmptyReservoir(&stream->decoder);
    stream->readPos = source->audioStart;
    stream->continuing = 1;
    stream->passBytes = 0;
    *restarted = true;
  }
  return -1;
}

// Delivers up to bytes bytes at position; returns the bytes written and moves position on (to
// chan_OPEN_LENGTH when the sound has ended).
std::uint32_t Read(const sndMp3Source* source, sndMp3Stream* stream, std::uint8_t* out, std::uint32_t* position,
                   std::uint32_t bytes, bool loop) {
  std::uint32_t written = 0;
  if (stream->leftoverBytes) {
    if (stream->leftoverPos == *position) {
      const std::uint32_t n = std::min(stream->leftoverBytes, bytes);
      std::memcpy(out, stream->leftover, n);
      std::memmove(stream->leftover, stream->leftover + n, stream->leftoverBytes - n);
      stream->leftoverBytes -= n;
      stream->leftoverPos += n;
      written += n;
      *position += n;
    } else {
      stream->leftoverBytes = 0;
    }
  }
  std::uint8_t step[snd_MP3_STEP_BYTES];
  while (written < bytes) {
    // Only the position the decoder has reached can be continued.
    if (*position != stream->produced) break;
    bool restarted = false;
    const int n = Decode(source, stream, step, loop, &restarted);
    if (n < 0) {
      stream->produced = 0;
      stream->readPos = source->audioStart;
      stream->continuing = 1;
      stream->leftoverPos = 0;
      stream->leftoverBytes = 0;
      *position = chan_OPEN_LENGTH;
      break;
    }
    if (restarted) {
      stream->produced = 0;
      *position = 0;
    }
    stream->produced += static_cast<std::uint32_t>(n);
    const std::uint32_t take = std::min(static_cast<std::uint32_t>(n), bytes - written);
    std::memcpy(out + written, step, take);
    written += take;
    *position += take;
    if (take < static_cast<std::uint32_t>(n)) {
      stream->leftoverBytes = static_cast<std::uint32_t>(n) - take;
      stream->leftoverPos = *position;
      std::memcpy(stream->leftover, step + take, stream->leftoverBytes);
    }
  }
  return written;
}

}  // namespace

sndMp3Source* snd_Mp3FromImage(const std::uint8_t* image, std::uint32_t size, sup_MappedFile* file) {
  sndMp3Source* source = nullptr;
  mpaState* probe = nullptr;
  const int code = sup_Catch([&] {
    source = static_cast<sndMp3Source*>(sup_Calloc(sizeof(sndMp3Source)));
    source->file = file;
    source->image = image;
    source->fileBytes = image ? size : 0;
    const std::uint64_t tag = Id3Length(image, source->fileBytes);
    if (tag >= source->fileBytes && tag != 0) sup_RaiseMessage(sup_SEV_ERROR, kInitFailed);
    source->audioStart = static_cast<std::uint32_t>(tag);
    FindFirstFrame(source);
    if (source->frameLength <= 0) sup_RaiseMessage(sup_SEV_ERROR, kInitFailed);
    probe = static_cast<mpaState*>(sup_Calloc(sizeof(mpaState)));
    if (!InitDecoder(source, probe)) sup_RaiseMessage(sup_SEV_ERROR, kInitFailed);
    mpaInfo info;
    mpa_GetInfo(probe, &info);
    source->format.channels = static_cast<std::uint16_t>(info.channels);
    source->format.rate = static_cast<std::uint32_t>(info.rate);
    source->format.bits = static_cast<std::uint16_t>(info.bits);
    source->format.dataBytes = chan_OPEN_LENGTH;
    source->format.bufferBytes = snd_STREAM_BUFFER_BYTES;
    source->channel = -1;
  });
  if (probe) {
    mpa_FreeEqualizer(probe);
    sup_Free(probe);
  }
  if (code != 0) {
    if (file) sup_CloseFile(file, 0);
    sup_Free(source);
    sup_Reraise();
    return nullptr;
  }
  return source;
}

sndMp3Source* snd_OpenMp3(const char* path) {
  sup_MappedFile* file = sup_OpenMapped(nullptr, path);
  if (!file) return nullptr;
  return snd_Mp3FromImage(file->view, file->size(), file);
}

int snd_StartMp3(sndMp3Source* source, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                 int last) {
  if (!source) return sup_ERR_BAD_ARGUMENT;
  source->channel = chan_Start(&source->format, priority, flags, volume, pan, first, last, &snd_Mp3FillCallback, source);
  return source->channel;
}

void snd_CloseMp3(sndMp3Source* source) {
  if (!source) return;
  for (sndMp3Stream*& stream : source->streams) {
    if (!stream) continue;
    mpa_FreeEqualizer(&stream->decoder);
    std::free(stream);
    stream = nullptr;
  }
  if (source->file) sup_CloseFile(source->file, 0);
  sup_Free(source);
}

std::uint32_t snd_Mp3FillCallback(void* user, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int channel) {
  auto* source = static_cast<sndMp3Source*>(user);
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t written = 0;
  if (channel >= 0 && channel < chan_COUNT) {
    sndMp3Stream*& stream = source->streams[channel];
    if (!stream) {
      // Made on the streaming thread, where nothing may be raised: plain allocation.
      stream = static_cast<sndMp3Stream*>(std::calloc(1, sizeof(sndMp3Stream)));
      if (stream) ResetStream(source, stream);
    } else if (position == 0) {
      ResetStream(source, stream);  // a new play on this channel
    }
    if (stream) {
      const bool loop = (chan_Slots[channel].flags & chan_LOOP) != 0;
      written = Read(source, stream, out, &position, bytes, loop);
    }
  }
  if (written < bytes) {
    // Silence after the last frame, so the rest of the region plays as nothing.
    std::memset(out + written, 0, bytes - written);
    position = chan_OPEN_LENGTH;
  }
  return position;
}
