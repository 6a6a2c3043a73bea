// Blitters from A1R5G5B5 sources: one block of 48 slots for each destination column, 233
// members of the family's own. The key is pel_MakeKey_A1R5G5B5 of the key colour (bit 15 set,
// pel_KeyArg16), compared on all 16 bits. Slots served by another pair's member (all unkeyed):
//   A1R5G5B5 -> R5G6B5    1, 3          img_BlitScaledCopy_X1R5G5B5_R5G6B5, img_BlitScaledAlphaConst_X1R5G5B5_R5G6B5
//   A1R5G5B5 -> A1R5G5B5  1             img_BlitScaledCopy_X1R5G5B5_X1R5G5B5
//                         7, 9          img_BlitCopy_R5G6B5_R5G6B5 (and _Depth)
//                         11, 15        img_BlitAlphaConst_X1R5G5B5_X1R5G5B5, img_BlitAlphaMask_X1R5G5B5_X1R5G5B5
// Members that serve other pairs: img_BlitCopy_A1R5G5B5_R5G6B5 (and _Depth),
// img_BlitAlphaConst_A1R5G5B5_R5G6B5 and img_BlitAlphaMask_A1R5G5B5_R5G6B5 (X1R5G5B5 -> R5G6B5),
// img_BlitScaledAlphaConst_A1R5G5B5_A1R5G5B5 (X1R5G5B5 -> X1R5G5B5).
#pragma once

#include "engine/draw/blit_names.h"
#include "engine/draw/blit_table.h"

// Blocks by destination column (img_COL_*).
extern const img_BlitBlock<img_Sig16> img_Blits_A1R5G5B5[img_DIRECT_COLUMNS];
// The family's entry in the direct-colour dispatcher.
extern const img_BlitFamily img_Family_A1R5G5B5;

IMG_BLIT_MEMBER_NAMES(A1R5G5B5, R8G8B8, img_Blits_A1R5G5B5[img_COL_R8G8B8])
IMG_BLIT_MEMBER_NAMES(A1R5G5B5, X8R8G8B8, img_Blits_A1R5G5B5[img_COL_X8R8G8B8])
IMG_BLIT_MEMBER_NAMES(A1R5G5B5, X1R5G5B5, img_Blits_A1R5G5B5[img_COL_X1R5G5B5])

// A1R5G5B5 -> R5G6B5.
IMG_BLIT_KEY_NAME_(ScaledCopy, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].scaledCopy)
IMG_BLIT_KEY_NAME_(ScaledAlphaConst, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].scaledAlphaConst)
IMG_BLIT_PAIR_NAMES_(Copy, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].copy)
IMG_BLIT_DEPTH_NAMES_(Copy, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].copyDepth)
IMG_BLIT_PAIR_NAMES_(AlphaConst, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].alphaConst)
IMG_BLIT_PAIR_NAMES_(AlphaMask, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].alphaMask)
IMG_BLIT_OWN_OP_NAMES_(A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5])
IMG_BLIT_OP_NAMES_(Subtract, A1R5G5B5, R5G6B5, img_Blits_A1R5G5B5[img_COL_R5G6B5].ops[6])

// A1R5G5B5 -> A1R5G5B5.
IMG_BLIT_KEY_NAME_(ScaledCopy, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].scaledCopy)
IMG_BLIT_PAIR_NAMES_(ScaledAlphaConst, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].scaledAlphaConst)
IMG_BLIT_KEY_NAME_(Copy, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].copy)
IMG_BLIT_KEY_DEPTH_NAME_(Copy, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].copyDepth)
IMG_BLIT_KEY_NAME_(AlphaConst, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].alphaConst)
IMG_BLIT_KEY_NAME_(AlphaMask, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].alphaMask)
IMG_BLIT_OWN_OP_NAMES_(A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5])
IMG_BLIT_OP_NAMES_(Subtract, A1R5G5B5, A1R5G5B5, img_Blits_A1R5G5B5[img_COL_A1R5G5B5].ops[6])
