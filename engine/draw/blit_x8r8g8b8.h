// Blitters from 32-bit sources (X8R8G8B8 and A8R8G8B8 alike): one block of 48 slots for each
// destination column. X8R8G8B8 -> X8R8G8B8 holds 34 members of the family and, in slots 2, 3,
// 10, 11, 14, 15, 20-23 and 40-43, the 14 fast members (img_BlitFast..._X8R8G8B8_X8R8G8B8);
// the other columns are all the family's own: 226 members. The key is the whole 32-bit key
// colour (pel_KeyArg32); a pixel equal to it in all four bytes is left.
#pragma once

#include "engine/draw/blit_names.h"
#include "engine/draw/blit_table.h"

// Blocks by destination column (img_COL_*).
extern const img_BlitBlock<img_Sig32> img_Blits_X8R8G8B8[img_DIRECT_COLUMNS];
// The family's entry in the direct-colour dispatcher.
extern const img_BlitFamily img_Family_X8R8G8B8;

IMG_BLIT_MEMBER_NAMES(X8R8G8B8, R8G8B8, img_Blits_X8R8G8B8[img_COL_R8G8B8])
IMG_BLIT_MEMBER_NAMES(X8R8G8B8, R5G6B5, img_Blits_X8R8G8B8[img_COL_R5G6B5])
IMG_BLIT_MEMBER_NAMES(X8R8G8B8, X1R5G5B5, img_Blits_X8R8G8B8[img_COL_X1R5G5B5])
IMG_BLIT_MEMBER_NAMES(X8R8G8B8, A1R5G5B5, img_Blits_X8R8G8B8[img_COL_A1R5G5B5])

// X8R8G8B8 -> X8R8G8B8: the family's members, then the fast ones in their slots.
IMG_BLIT_PAIR_NAMES_(ScaledCopy, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].scaledCopy)
IMG_BLIT_PAIR_NAMES_(ScaledAdd, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].scaledAdd)
IMG_BLIT_PAIR_NAMES_(Copy, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].copy)
IMG_BLIT_DEPTH_NAMES_(Copy, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].copyDepth)
IMG_BLIT_PAIR_NAMES_(FadeAdd, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].fadeAdd)
IMG_BLIT_OP_NAMES_(Modulate, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[0])
IMG_BLIT_OP_NAMES_(Modulate4x, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[2])
IMG_BLIT_OP_NAMES_(Add, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[3])
IMG_BLIT_OP_NAMES_(AddSigned, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[4])
IMG_BLIT_OP_NAMES_(AddSigned2x, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[5])
IMG_BLIT_OP_NAMES_(AddSmooth, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[7])
IMG_BLIT_FAST_NAMES_(X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8])
IMG_BLIT_OP_NAMES_(FastModulate2x, X8R8G8B8, X8R8G8B8, img_Blits_X8R8G8B8[img_COL_X8R8G8B8].ops[1])
