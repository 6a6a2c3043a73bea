// Blitters from X1R5G5B5 sources: one block of 48 slots for each destination column, 233
// members of the family's own. The key is the key colour narrowed to 1-5-5-5 (pel_KeyArg16),
// compared on bits 0-14 only. Slots served by another pair's member (all unkeyed):
//   X1R5G5B5 -> R5G6B5    7, 9, 11, 15  img_BlitCopy_A1R5G5B5_R5G6B5 (and _Depth),
//                                       img_BlitAlphaConst_A1R5G5B5_R5G6B5, img_BlitAlphaMask_A1R5G5B5_R5G6B5
//   X1R5G5B5 -> X1R5G5B5  3             img_BlitScaledAlphaConst_A1R5G5B5_A1R5G5B5
//                         7, 9          img_BlitCopy_R5G6B5_R5G6B5 (and _Depth)
// Members that serve other pairs: img_BlitScaledCopy_X1R5G5B5_R5G6B5 and
// img_BlitScaledAlphaConst_X1R5G5B5_R5G6B5 (A1R5G5B5 -> R5G6B5), img_BlitScaledCopy_X1R5G5B5_X1R5G5B5
// (R5G6B5 and A1R5G5B5 into themselves), img_BlitAlphaConst_X1R5G5B5_X1R5G5B5 and
// img_BlitAlphaMask_X1R5G5B5_X1R5G5B5 (A1R5G5B5 -> A1R5G5B5).
#pragma once

#include "engine/draw/blit_names.h"
#include "engine/draw/blit_table.h"

// Blocks by destination column (img_COL_*).
extern const img_BlitBlock<img_Sig16> img_Blits_X1R5G5B5[img_DIRECT_COLUMNS];
// The family's entry in the direct-colour dispatcher.
extern const img_BlitFamily img_Family_X1R5G5B5;

IMG_BLIT_MEMBER_NAMES(X1R5G5B5, R8G8B8, img_Blits_X1R5G5B5[img_COL_R8G8B8])
IMG_BLIT_MEMBER_NAMES(X1R5G5B5, X8R8G8B8, img_Blits_X1R5G5B5[img_COL_X8R8G8B8])
IMG_BLIT_MEMBER_NAMES(X1R5G5B5, A1R5G5B5, img_Blits_X1R5G5B5[img_COL_A1R5G5B5])

// X1R5G5B5 -> R5G6B5.
IMG_BLIT_PAIR_NAMES_(ScaledCopy, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].scaledCopy)
IMG_BLIT_PAIR_NAMES_(ScaledAlphaConst, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].scaledAlphaConst)
IMG_BLIT_KEY_NAME_(Copy, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].copy)
IMG_BLIT_KEY_DEPTH_NAME_(Copy, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].copyDepth)
IMG_BLIT_KEY_NAME_(AlphaConst, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].alphaConst)
IMG_BLIT_KEY_NAME_(AlphaMask, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].alphaMask)
IMG_BLIT_OWN_OP_NAMES_(X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5])
IMG_BLIT_OP_NAMES_(Subtract, X1R5G5B5, R5G6B5, img_Blits_X1R5G5B5[img_COL_R5G6B5].ops[6])

// X1R5G5B5 -> X1R5G5B5.
IMG_BLIT_PAIR_NAMES_(ScaledCopy, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].scaledCopy)
IMG_BLIT_KEY_NAME_(ScaledAlphaConst, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].scaledAlphaConst)
IMG_BLIT_KEY_NAME_(Copy, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].copy)
IMG_BLIT_KEY_DEPTH_NAME_(Copy, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].copyDepth)
IMG_BLIT_PAIR_NAMES_(AlphaConst, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].alphaConst)
IMG_BLIT_PAIR_NAMES_(AlphaMask, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].alphaMask)
IMG_BLIT_OWN_OP_NAMES_(X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5])
IMG_BLIT_OP_NAMES_(Subtract, X1R5G5B5, X1R5G5B5, img_Blits_X1R5G5B5[img_COL_X1R5G5B5].ops[6])
