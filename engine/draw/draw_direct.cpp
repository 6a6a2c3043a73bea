/*
 * Chooses the blitter member of a draw and runs the direct-colour ones. img_ChooseBlit picks a
 * path by which image has a palette, turns op, scale, key and depth into a slot, and takes the
 * member from the source column's family or from the palettised family. DrawExDirect makes the
 * same choice again from the same arguments and calls the member through its family.
 */
#include "engine/draw/blit_a1r5g5b5.h"
#include "engine/draw/blit_r5g6b5.h"
#include "engine/draw/blit_r8g8b8.h"
#include "engine/draw/blit_table.h"
#include "engine/draw/blit_x1r5g5b5.h"
#include "engine/draw/blit_x8r8g8b8.h"

// Indexed by a choice's srcCol, so entry k must be the family of direct column k.
constinit const img_BlitFamily* const img_DirectFamilies[img_DIRECT_COLUMNS] = {
    &img_Family_R8G8B8,    // R8G8B8
    &img_Family_X8R8G8B8,  // X8R8G8B8, A8R8G8B8
    &img_Family_R5G6B5,    // R5G6B5
    &img_Family_X1R5G5B5,  // X1R5G5B5
    &img_Family_A1R5G5B5,  // A1R5G5B5
};

img_BlitChoice img_ChooseBlit(const imgCTy* src, const imgCTy* dst, const imgDrawPrmCTy* prm) {
  img_BlitChoice c;
  // A blend-scaled op is clipped and locked as a scaled draw even when prm->scaled is 0.
  c.scaled = prm->scaled != 0 || prm->op == img_OP_BLEND_SCALED;
  const bool srcPalette = src->fmt.HasPalette();
  const bool dstPalette = dst->fmt.HasPalette();
  const bool keyed = src->keyOn != 0;
  const bool depth = prm->srcDepth != nullptr;
  if (!srcPalette && dstPalette) {
    c.path = img_PATH_NO_PALETTE;
    return c;
  }
  if (srcPalette && !dstPalette) {
    c.path = img_PATH_FROM_PAL;
    c.dstCol = img_PaletteColumn(dst->fmt.id);
    if (c.dstCol < 0) return c;
    c.slot = img_SlotFor(prm->op, prm->scaled != 0, keyed, depth);
    if (img_PaletteFamily && c.slot >= 0) c.member = img_PaletteFamily->member(c.dstCol, c.slot);
  } else {
    c.path = img_PATH_DIRECT;
    // A P8 source gets a member only with a P8 destination, the index copy, and returns with slot
    // and the read flags as img_BlitChoice starts them.
    if (src->fmt.id == pel_FMT_P8) {
      if (dst->fmt.id == pel_FMT_P8) {
        c.member = c.scaled ? reinterpret_cast<img_AnyFn>(&img_BlitIndexScaled_P8_P8)
                            : reinterpret_cast<img_AnyFn>(&img_BlitIndex_P8_P8);
      }
      return c;
    }
    c.srcCol = img_DirectColumn(src->fmt.id);
    c.dstCol = img_DirectColumn(dst->fmt.id);
    if (c.srcCol < 0 || c.dstCol < 0) return c;
    c.slot = img_SlotFor(prm->op, prm->scaled != 0, keyed, depth);
    const img_BlitFamily* family = img_DirectFamilies[c.srcCol];
    if (family && c.slot >= 0) c.member = family->member(c.dstCol, c.slot);
  }
  c.readsMask = img_SlotReadsMask(c.slot);
  c.readsDepth = img_SlotHasDepth(c.slot);
  return c;
}

void imgCTy::DrawExDirect(imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm) {
  const img_BlitChoice c = img_ChooseBlit(this, dst, prm);
  if (c.path != img_PATH_DIRECT || !c.member) return;
  // What the member reads must be there (DrawEx refuses such draws with a report).
  if (!data || !dst->data) return;
  if (c.readsMask && !(prm->mask && prm->mask->data)) return;
  if (c.readsDepth && !(prm->srcDepth && prm->srcDepth->data && prm->dstDepth && prm->dstDepth->data)) return;
  // A direct member with a negative slot can only be the index copy, as a family member is taken
  // only for slot >= 0.
  if (c.slot < 0) {
    if (c.scaled) {
      img_BlitIndexScaled_P8_P8(this, dst, rect, prm->scaleX, prm->scaleY);
    } else {
      img_BlitIndex_P8_P8(this, dst, rect);
    }
    return;
  }
  img_DirectFamilies[c.srcCol]->call(c.dstCol, c.slot, this, dst, rect, prm);
}
