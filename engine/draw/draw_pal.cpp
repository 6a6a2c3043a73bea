// The palettised dispatcher: imgCTy::DrawExFromPal and the palettised family's entry.
#include "engine/draw/blit_p8.h"
#include "engine/draw/blit_table.h"
#include "engine/image/pel_conv.h"

namespace {

constinit const img_BlitBlock<img_PalSig>* const kBlocks[img_PALETTE_COLUMNS] = {
    &img_Blits_P8_R8G8B8, &img_Blits_P8_X8R8G8B8, &img_Blits_P8_R5G6B5, &img_Blits_P8_X1R5G5B5};

// The key value of a draw into column col: the key colour converted as a palette entry is for
// the table (blue, green, red; all four bytes; the 5-6-5 word; the 1-5-5-5 word, whose bit 15
// no member compares), so that a pixel is transparent when its entry has the key's colour.
std::uint32_t KeyValue(const imgCTy* src, int col) {
  std::uint8_t word[2] = {0, 0};
  switch (col) {
    case img_PAL_COL_R8G8B8: return pel::R8G8B8::Load(src->keyColor);
    case img_PAL_COL_X8R8G8B8: return pel::Load32(src->keyColor);
    case img_PAL_COL_R5G6B5: pel_Conv_R8G8B8_R5G6B5(word, src->keyColor); break;
    default: pel_Conv_R8G8B8_X1R5G5B5(word, src->keyColor); break;
  }
  return pel::Load16(word);
}

img_AnyFn Member(int dstCol, int slot) {
  return dstCol >= 0 && dstCol < img_PALETTE_COLUMNS ? kBlocks[dstCol]->Member(slot) : nullptr;
}

void Call(int dstCol, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm) {
  if (dstCol < 0 || dstCol >= img_PALETTE_COLUMNS) return;
  img_PalSig::Call(*kBlocks[dstCol], slot, src, dst, rect, prm, src->keyOn ? KeyValue(src, dstCol) : 0);
}

}  // namespace

void img_PalSig::Call(const img_BlitBlock<img_PalSig>& b, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect,
                      const imgDrawPrmCTy* prm, Key key) {
  if (slot < 0 || slot >= img_SLOT_COUNT) return;
  const bool keyed = img_SlotIsKeyed(slot);
  // The keyed member with the arguments and the key, or the unkeyed one with the arguments alone.
  auto call = [&](auto keyedFn, auto plainFn, auto... args) {
    if (keyed) {
      if (keyedFn) keyedFn(args..., key);
    } else if (plainFn) {
      plainFn(args...);
    }
  };
  if (slot >= img_SLOT_OPS) {
    const auto& o = b.ops[(slot - img_SLOT_OPS) / 4];
    if (img_SlotHasDepth(slot)) {
      call(o.keyDepth, o.depth, src, dst, prm->srcDepth, prm->dstDepth, rect);
    } else {
      call(o.key, o.plain, src, dst, rect);
    }
    return;
  }
  switch (slot / 2) {
    case img_SLOT_SCALED_COPY / 2: call(b.scaledCopy.key, b.scaledCopy.plain, src, dst, rect, prm->scaleX, prm->scaleY); break;
    case img_SLOT_SCALED_ALPHA_CONST / 2:
      call(b.scaledAlphaConst.key, b.scaledAlphaConst.plain, src, dst, rect, prm->scaleX, prm->scaleY, prm->value);
      break;
    case img_SLOT_SCALED_ADD / 2: call(b.scaledAdd.key, b.scaledAdd.plain, src, dst, rect, prm->scaleX, prm->scaleY); break;
    case img_SLOT_COPY / 2: call(b.copy.key, b.copy.plain, src, dst, rect); break;
    case img_SLOT_COPY_DEPTH / 2: call(b.copyDepth.key, b.copyDepth.plain, src, dst, prm->srcDepth, prm->dstDepth, rect); break;
    case img_SLOT_ALPHA_CONST / 2: call(b.alphaConst.key, b.alphaConst.plain, src, dst, rect, prm->value); break;
    case img_SLOT_FADE_ADD / 2: call(b.fadeAdd.key, b.fadeAdd.plain, src, dst, rect, prm->value); break;
    default: call(b.alphaMask.key, b.alphaMask.plain, src, dst, rect, prm->mask); break;
  }
}

constinit const img_BlitFamily img_Family_P8{&Member, &Call};
constinit const img_BlitFamily* const img_PaletteFamily = &img_Family_P8;

void imgCTy::DrawExFromPal(imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm) {
  // The table in the destination's format, for every draw, also one that then draws nothing. A
  // destination without a table format, and a source whose palette was not stored with it, have
  // been reported by the palette or the format record and get no table.
  const std::uint8_t* table = BuildPalTbl(dst->fmt.id);
  const int col = img_PaletteColumn(dst->fmt.id);
  if (col < 0 || !table) return;
  const int slot = img_SlotFor(prm->op, prm->scaled != 0, keyOn != 0, prm->srcDepth != nullptr);
  if (slot < 0) return;
  // What the member reads must be there (DrawEx refuses such draws with a report).
  if (!data || !dst->data) return;
  if (img_SlotReadsMask(slot) && !(prm->mask && prm->mask->data)) return;
  if (img_SlotHasDepth(slot) && !(prm->srcDepth && prm->srcDepth->data && prm->dstDepth && prm->dstDepth->data)) return;
  Call(col, slot, this, dst, rect, prm);
}
