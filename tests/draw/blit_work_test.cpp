// The loop forms' per-pixel works compute on words; they must give exactly what the per-pixel
// operators give on pixels in memory (pel::ApplyOp, pel::Blend, pel::Convert), for every pair of
// pixel classes, random pixels and weights inside and outside 0 to 256.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/draw/blit_loops.h"
#include "engine/image/pel_ops.h"

namespace {

using u8 = std::uint8_t;

// Builds a random word for pixel class P by drawing 32 random bits, laying them out as four bytes
// and loading the word through P, so the word follows the class's own byte layout.
template <class P>
typename P::Word RandomWord(std::mt19937& rng) {
  u8 bytes[4];
  const std::uint32_t r = rng();
  std::memcpy(bytes, &r, 4);
  return P::Load(bytes);
}

// Compares one work with the pointer-based reference on random pairs.
template <class S, class D, class Work, class Reference>
void Compare(const char* what, Reference reference, bool weighted) {
  // A fixed seed makes every failing pair repeat on the next run.
  std::mt19937 rng(0xAB12);
  // The weights include -3, 257 and 1000, outside 0 to 256, because weighted works must still
  // match the reference there.
  const int weights[] = {0, 1, 100, 128, 255, 256, -3, 257, 1000};
  for (int i = 0; i < 4000; ++i) {
    const typename S::Word s = RandomWord<S>(rng);
    const typename D::Word d = RandomWord<D>(rng);
    // Unweighted works get weight 0; their reference lambdas ignore it.
    const int a = weighted ? weights[i % std::size(weights)] : 0;
    // FieldBlendInRange is only required to match for weights 0 to 256, so out-of-range weights
    // are skipped for that work alone.
    constexpr bool kWeightsInRangeOnly = std::is_same_v<Work, blit::FieldBlendInRange<S, D>>;
    if (kWeightsInRangeOnly && (a < 0 || a > 256)) continue;
    // The buffers are zeroed so the bytes past a 2- or 3-byte pixel hold defined values.
    u8 sb[4] = {}, db[4] = {};
    S::Store(sb, s);
    D::Store(db, d);
    // The reference changes the destination bytes in place; loading them back gives the word the
    // word-based work must produce.
    reference(db, sb, a);
    const typename D::Word want = D::Load(db);
    // Compute takes the destination word first, then the source word, then the weight, mirroring
    // the reference's argument order.
    const typename D::Word got = Work::Compute(d, s, a);
    ASSERT_EQ(got, want) << what << " s " << s << " d " << d << " a " << a;
  }
}

// Checks every work for one source and destination class: each channel operator against ApplyOp,
// FadeAdd and both blend forms with weights, and both copy forms against Convert with the matching
// top rule.
template <class S, class D>
void ComparePair() {
  using namespace blit;
  namespace op = pel::op;
  Compare<S, D, ChannelOp<op::Modulate, S, D>>("modulate", [](u8* d, const u8* s, int) { pel::ApplyOp<op::Modulate, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::Modulate2x, S, D>>("modulate2x", [](u8* d, const u8* s, int) { pel::ApplyOp<op::Modulate2x, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::Modulate4x, S, D>>("modulate4x", [](u8* d, const u8* s, int) { pel::ApplyOp<op::Modulate4x, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::Add, S, D>>("add", [](u8* d, const u8* s, int) { pel::ApplyOp<op::Add, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::AddSigned, S, D>>("addsigned", [](u8* d, const u8* s, int) { pel::ApplyOp<op::AddSigned, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::AddSigned2x, S, D>>("addsigned2x", [](u8* d, const u8* s, int) { pel::ApplyOp<op::AddSigned2x, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::Subtract, S, D>>("subtract", [](u8* d, const u8* s, int) { pel::ApplyOp<op::Subtract, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::AddSmooth, S, D>>("addsmooth", [](u8* d, const u8* s, int) { pel::ApplyOp<op::AddSmooth, S, D>(d, s); }, false);
  Compare<S, D, ChannelOp<op::FadeAdd, S, D>>("fadeadd", [](u8* d, const u8* s, int a) { pel::ApplyWeightedOp<op::FadeAdd, S, D>(d, s, a); }, true);
  Compare<S, D, FieldBlend<S, D>>("blend", [](u8* d, const u8* s, int a) { pel::Blend<S, D>(d, s, a); }, true);
  Compare<S, D, FieldBlendInRange<S, D>>("blend in range", [](u8* d, const u8* s, int a) { pel::Blend<S, D>(d, s, a); }, true);
  Compare<S, D, Copy<S, D, pel::TopKeep>>("copy keeping the top", [](u8* d, const u8* s, int) { pel::Convert<S, D, pel::TopKeep>(d, s); }, false);
  Compare<S, D, Copy<S, D, pel::TopOpaque>>("copy setting the top", [](u8* d, const u8* s, int) { pel::Convert<S, D, pel::TopOpaque>(d, s); }, false);
}

// Pairs one source class with each of five destination classes; the test below runs it for five
// sources, giving 25 pairs.
template <class S>
void CompareFrom() {
  ComparePair<S, pel::R8G8B8>();
  ComparePair<S, pel::X8R8G8B8>();
  ComparePair<S, pel::R5G6B5>();
  ComparePair<S, pel::X1R5G5B5>();
  ComparePair<S, pel::A1R5G5B5>();
}

TEST(BlitWorks, WordWorksEqualTheOperatorsOnPixels) {
  CompareFrom<pel::R8G8B8>();
  CompareFrom<pel::X8R8G8B8>();
  CompareFrom<pel::R5G6B5>();
  CompareFrom<pel::X1R5G5B5>();
  CompareFrom<pel::A1R5G5B5>();
}

// For every run length from 0 to 37, reading a run of 3-byte pixels must give the same words as
// loading each pixel alone.
TEST(BlitWorks, ThreeBytePixelsReadInRunsAsOneByOne) {
  std::mt19937 rng(3);
  std::vector<u8> bytes(3 * 37);
  for (auto& b : bytes) b = static_cast<u8>(rng());
  for (int n = 0; n <= 37; ++n) {
    // The run has one slot more than n, filled with a marker, so a write past the run shows up in
    // run[n].
    std::vector<std::uint32_t> run(static_cast<std::size_t>(n) + 1, 0xDEADBEEF);
    blit::DirectReader<pel::R8G8B8>{}.Run(bytes.data(), run.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(run[i], pel::R8G8B8::Load(bytes.data() + 3 * i)) << n << " " << i;
    EXPECT_EQ(run[n], 0xDEADBEEFu) << "nothing past the run";
  }
}

}  // namespace
