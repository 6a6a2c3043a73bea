// Frame header parsing and the search for headers, including the free-format frame length.
#include <algorithm>
#include <cstring>

#include "engine/sound/mpa_decoder.h"
#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {

int FrameLength(const mpaHeader& h) {
  if (h.layer < 1 || h.layer > 3) return 0;
  const int kbps = kBitrate[h.id][3 - h.layer][h.bitrateIndex];
  const int t = kRateUnits[h.id][h.rateIndex];
  switch (h.layer) {
    case 3: return kbps * 240 / t * 4;
    case 2: return kbps * 2880 / t;
    default:
      if (h.id == 1 || h.sync == 2) return kbps * 2880 / t;
      return kbps * 1440 / t;
  }
}

}  // namespace mpa

namespace {

// Frames of the given length follow each other up to limit: the count, or minus the count seen
// before the first position that does not hold the sync.
int CountFrames(const uint8_t* bytes, size_t limit, int slot, int length) {
  size_t offset = size_t(length) + size_t(slot) * ((bytes[2] >> 1) & 1);
  if (offset > limit) return 0;
  int count = 0;
  while (offset <= limit) {
    if (bytes[offset] != bytes[0] || bytes[offset + 1] != bytes[1]) return -count;
    ++count;
    offset += size_t(length) + size_t(slot) * ((bytes[offset + 2] >> 1) & 1);
  }
  return count;
}

}  // namespace

int mpa_FindSync(const uint8_t* bytes, size_t length) {
  if (length < 28) return 0;
  const int slot = (bytes[1] & 6) == 6 ? 4 : 1;
  const int padding = (bytes[2] >> 1) & 1;
  for (size_t pos = 24; pos + 3 < length; ++pos) {
    if (bytes[pos] != bytes[0] || bytes[pos + 1] != bytes[1]) continue;
    const int candidate = int(pos) - slot * padding;
    if (candidate <= 0) return 0;
    if (CountFrames(bytes, length - 3, slot, candidate) > 0) return candidate;
    if (pos + 1 >= 2000) return 0;
  }
  return 0;
}

int mpa_ParseHeader(const uint8_t* bytes, size_t length, mpaHeader* h) {
  h->sync = 0;
  if (length < 4 || bytes[0] != 0xFF) return 0;
  const int nibble = bytes[1] >> 4;
  if (nibble != 0xF && nibble != 0xE) return 0;
  h->sync = nibble == 0xF ? 1 : 2;
  h->id = (bytes[1] >> 3) & 1;
  h->layer = (bytes[1] >> 1) & 3;
  h->protection = bytes[1] & 1;
  h->bitrateIndex = bytes[2] >> 4;
  h->rateIndex = (bytes[2] >> 2) & 3;
  h->padding = (bytes[2] >> 1) & 1;
  h->privateBit = bytes[2] & 1;
  h->mode = bytes[3] >> 6;
  h->modeExtension = (bytes[3] >> 4) & 3;
  h->copyright = (bytes[3] >> 3) & 1;
  h->original = (bytes[3] >> 2) & 1;
  h->emphasis = bytes[3] & 3;
  if (h->layer == 0) return 0;
  if (h->bitrateIndex == 0) return mpa_FindSync(bytes, std::min<size_t>(length, 10000));
  return mpa::FrameLength(*h);
}

int mpa_ParseHeaderEx(const uint8_t* bytes, size_t length, mpaHeader* h, int* bitrate) {
  const int frame = mpa_ParseHeader(bytes, length, h);
  *bitrate = 0;
  if (frame == 0) return 0;
  if (h->bitrateIndex != 0) {
    *bitrate = mpa::kBitrate[h->id][3 - h->layer][h->bitrateIndex] * 1000;
  } else if (frame > 0) {
    const int64_t t = mpa::kRateUnits[h->id][h->rateIndex];
    int64_t bps;
    if (h->layer == 3) bps = t * frame * 1000 / 960;
    else if (h->layer == 2 || h->id == 1) bps = t * frame * 1000 / 2880;
    else if (h->sync == 2) bps = t * frame * 500 / 1440;
    else bps = t * frame * 1000 / 1440;
    *bitrate = int(bps);
  }
  return frame;
}

int mpa_FindHeader(const uint8_t* bytes, size_t length, mpaHeader* h, int* bitrate, int* offset) {
  for (size_t i = 0; i + 1 < length; ++i) {
    if (bytes[i] != 0xFF || (bytes[i + 1] >> 4) < 0xE) continue;
    *offset = int(i);
    return mpa_ParseHeaderEx(bytes + i, length - i, h, bitrate);
  }
  return 0;
}

bool mpa_IsTagFrame(const uint8_t* frame, size_t length, const mpaHeader* h) {
  if (h->layer != 1) return false;
  auto holds = [&](size_t at, const char* tag) { return at + 4 <= length && std::memcmp(frame + at, tag, 4) == 0; };
  // Xing and Info take the place of the side information; VBRI follows 32 bytes after the header.
  const size_t side = h->id == 1 ? (h->mode == 3 ? 17 : 32) : (h->mode == 3 ? 9 : 17);
  return holds(4 + side, "Xing") || holds(4 + side, "Info") || holds(4 + 32, "VBRI");
}

bool mpa_SameStream(const mpaHeader* a, const mpaHeader* b) {
  return a->sync == b->sync && a->id == b->id && a->layer == b->layer && a->rateIndex == b->rateIndex;
}

namespace {

// Parses the 4 bytes at bytes into h; whether they are a header that can begin a frame: sync,
// layer, bitrate index and rate all valid, and the 0xFFE sync only with MPEG-2 Layer III (what
// MPEG-2.5 defines). No free-format search.
bool HeaderAt(const uint8_t* bytes, size_t length, mpaHeader* h) {
  if (length < 4) return false;
  mpa_ParseHeader(bytes, 4, h);
  if (h->sync == 0 || h->layer == 0 || h->bitrateIndex == 15 || h->rateIndex == 3) return false;
  return h->sync == 1 || (h->id == 0 && h->layer == 1);
}

// The ID3v1 tag many files end with: 128 bytes that begin with "TAG".
constexpr size_t kId3v1Bytes = 128;

// Whether the audio ends at `end` among the length bytes: there, or where an ID3v1 tag fills the
// rest of the bytes exactly.
bool AudioEndsAt(const uint8_t* bytes, size_t length, size_t end) {
  return end == length || (length - end == kId3v1Bytes && std::memcmp(bytes + end, "TAG", 3) == 0);
}

// The end of the frame of length `frame` (without padding) whose header h is at pos when it is
// confirmed: a header of the same stream follows it, or the audio ends exactly there (the end of
// the bytes, or a trailing ID3v1 tag); 0 otherwise.
size_t ConfirmedEnd(const uint8_t* bytes, size_t length, size_t pos, const mpaHeader& h, int frame) {
  if (frame <= 0) return 0;
  const size_t end = pos + size_t(frame) + size_t(h.padding) * (h.layer == 3 ? 4 : 1);
  if (end > length) return 0;
  if (AudioEndsAt(bytes, length, end)) return end;
  mpaHeader next;
  if (!(HeaderAt(bytes + end, length - end, &next) && mpa_SameStream(&next, &h))) return 0;
  return end;
}

}  // namespace

int mpa_FindFrame(const uint8_t* bytes, size_t length, size_t window, const mpaHeader* stream, int freeLength,
                  mpaHeader* header, size_t* offset) {
  window = std::min(window, length);
  for (size_t i = 0; i < window; ++i) {
    if (bytes[i] != 0xFF) {
      const void* next = std::memchr(bytes + i, 0xFF, window - i);
      if (!next) break;
      i = size_t(static_cast<const uint8_t*>(next) - bytes);
    }
    mpaHeader h;
    if (!HeaderAt(bytes + i, length - i, &h)) continue;
    int frame = 0;
    if (h.bitrateIndex != 0) frame = mpa::FrameLength(h);
    else if (!stream) frame = mpa_FindSync(bytes + i, std::min<size_t>(length - i, 10000));
    else if (mpa_SameStream(&h, stream)) frame = freeLength;
    if (!ConfirmedEnd(bytes, length, i, h, frame)) continue;
    *header = h;
    *offset = i;
    return frame;
  }
  return 0;
}

int64_t mpa_NextFrame(const mpaState* s, const uint8_t* bytes, size_t length, size_t pos, bool continuing) {
  if (pos >= length) return -1;
  mpaHeader h;
  if (continuing && HeaderAt(bytes + pos, length - pos, &h) && mpa_SameStream(&h, &s->header)) return int64_t(pos);
  const int freeLength = s->header.bitrateIndex == 0 ? s->frameBytes : 0;
  size_t offset = 0;
  if (!mpa_FindFrame(bytes + pos, length - pos, length - pos, &s->header, freeLength, &h, &offset)) return -1;
  if (!mpa_SameStream(&h, &s->header)) return -1;
  return int64_t(pos + offset);
}

size_t mpa_FrameEnd(const mpaState* s, const uint8_t* bytes, size_t length, size_t pos) {
  mpaHeader h;
  if (pos >= length || !HeaderAt(bytes + pos, length - pos, &h) || !mpa_SameStream(&h, &s->header)) return 0;
  const int frame = h.bitrateIndex ? mpa::FrameLength(h) : s->header.bitrateIndex == 0 ? s->frameBytes : 0;
  return ConfirmedEnd(bytes, length, pos, h, frame);
}
