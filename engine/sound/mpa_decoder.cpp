// The decoder's public operations: state set-up, per-stream initialisation and frame dispatch.
#include "engine/sound/mpa_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_layer3.h"
#include "engine/sound/mpa_tables.h"

void mpa_InitState(mpaState* s, int withEqualizer) {
  mpaEqualizer* kept = s->equalizer;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->tablesPending = 1;
  s->equalizer = kept;
  if (withEqualizer) {
    auto* eq = static_cast<mpaEqualizer*>(std::malloc(sizeof(mpaEqualizer)));
    if (eq) {
      eq->enabled = 0;
      for (float& g : eq->gain) g = 1.0f;
      eq->step = 1.0f;
    }
    s->equalizer = eq;
  }
}

void mpa_FreeEqualizer(mpaState* s) {
  std::free(s->equalizer);
  s->equalizer = nullptr;
}

void mpa_GetInfo(const mpaState* s, mpaInfo* info) { *info = s->info; }

int mpa_Init(mpaState* s, const mpaHeader* h, int frameBytes, int reduction, int /*reserved*/, int flags,
             int limitHz) {
  if (h->sync < 1 || h->sync > 2 || h->layer < 1 || h->layer > 3 || h->rateIndex > 2 || h->rateIndex < 0)
    return 0;
  if (h->sync == 2 && h->id == 1) return 0;   // 0xFFE with the MPEG-1 bit is reserved
  if (frameBytes < 0) return 0;
  // The derived tables are built here, before any frame of any stream is decoded.
  mpa::Tables();
  mpa::HuffTables();
  if (s->tablesPending) {
    mpa::InitLayer12Tables(s);
    s->tablesPending = 0;
  }
  reduction = std::clamp(reduction, 0, 2);
  s->reduction = reduction;
  s->frameBytes = frameBytes;
  const bool layer3 = h->layer == 1;
  const int version = h->sync == 2 ? 2 : h->id ? 0 : 1;
  // Layers I and II with the 0xFFE sync parse with MPEG-2 rates (their frames are refused later).
  const int rate = mpa::kSampleRate[layer3 || version != 2 ? version : 1][h->rateIndex];
  s->sampleRate = rate;

  int limit = (rate / 2 + std::max(limitHz, 1000) * 64) / rate;
  const int full = 32 >> reduction;
  limit = std::min(limit, full > 8 ? full - 1 : 8);

  const bool stereoStream = h->mode != 3;
  const int arrangement = flags & 3;
  const bool eightBit = (flags & 8) != 0;
  s->header = *h;
  s->arrangement = arrangement;
  const int outChannels = (!stereoStream || arrangement != 0) ? 1 : 2;
  const int samples = (h->layer == 3 ? 384 : (layer3 && h->id == 0) ? 576 : 1152) >> reduction;
  s->outSamplesPerFrame = samples * outChannels;
  s->outBytesPerFrame = s->outSamplesPerFrame * (eightBit ? 1 : 2);
  s->silence = eightBit ? 128 : 0;
  s->info = {outChannels, s->outSamplesPerFrame, rate >> reduction, eightBit ? 8 : 16, frameBytes, 0};
  s->limitSubbands = limit;

  int lists = 0;
  if (h->layer == 3 || h->layer == 2) {
    lists = mpa::Layer12Lists(*h, stereoStream ? 2 : 1);
    if (lists < 0) return 0;
    s->layer1 = h->layer == 3;
    s->frame = s->layer1 ? mpa::DecodeLayer1 : mpa::DecodeLayer2;
    for (int channels = 1; channels <= 2; ++channels)
      s->synthFor[channels - 1] = mpa::SelectSynth12(reduction, eightBit, mpa::Arrangement(s, channels));
  } else {
    s->frame = h->id ? mpa::DecodeLayer3 : mpa::DecodeLayer3Lsf;
    s->synth = mpa::SelectSynth3(reduction, eightBit, outChannels);
    mpa::InitLayer3(s, *h);
  }
  s->channelsInStream = 0;
  mpa::UseChannels(s, stereoStream ? 2 : 1);
  if (h->layer != 1) mpa::UseLists(s, lists);
  return 1;
}

namespace mpa {

int Arrangement(const mpaState* s, int channels) {
  const bool twoOut = s->info.channels == 2;
  if (channels == 1) return twoOut ? kOneToBoth : 0;
  return twoOut ? 1 : 1 + std::max(s->arrangement, 1);
}

void UseChannels(mpaState* s, int channels) {
  if (channels == s->channelsInStream) return;
  if (s->header.layer == 1) {
    const int arrangement = Arrangement(s, channels);
    s->l3Out = SelectL3Out(arrangement);
    s->gainOffset = arrangement == 2 ? -4 : 0;   // a mix sums two channels at half gain
    std::memset(s->overlap, 0, sizeof(s->overlap));
    s->overlapExtent[0] = s->overlapExtent[1] = 0;
  } else {
    s->synth = s->synthFor[channels - 1];
    s->lists = -1;   // the lists are counted in entries of this channel count
  }
  // Frames of another channel count start as a new stream does (as at mpa_Init): no filter memory
  // of the frames before them carries over.
  ResetSynth(s);
  s->channelsInStream = channels;
  s->stereoStream = channels == 2;
}

}  // namespace mpa

void mpa_ResetSynthesis(mpaState* s) {
  mpa::ResetSynth(s);
  mpa::EmptyReservoir(s);
}

void mpa_EmptyReservoir(mpaState* s) { mpa::EmptyReservoir(s); }

mpaResult mpa_DecodeFrame(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm) {
  if (!s->frame || !frame || length < 4) return {0, 0};
  return s->frame(s, frame, length, pcm);
}
