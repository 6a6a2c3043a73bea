// Blitters from R5G6B5 sources: one block of 48 slots for each destination column, 229 members
// of the family's own. R5G6B5 -> R5G6B5 has 37 of them; its constant-alpha, mask-alpha and
// subtract slots hold the 10 fast members (img_BlitFast..._R5G6B5_R5G6B5) and its unkeyed scaled
// copy is img_BlitScaledCopy_X1R5G5B5_X1R5G5B5. img_BlitCopy_R5G6B5_R5G6B5 and its depth
// variant, plain word moves, also serve X1R5G5B5 and A1R5G5B5 into themselves. The key is the
// key colour narrowed to 5-6-5 (pel_KeyArg16), compared on all 16 bits.
#pragma once

#include "engine/draw/blit_names.h"
#include "engine/draw/blit_table.h"

// Blocks by destination column (img_COL_*).
extern const img_BlitBlock<img_Sig16> img_Blits_R5G6B5[img_DIRECT_COLUMNS];
// The family's entry in the direct-colour dispatcher.
extern const img_BlitFamily img_Family_R5G6B5;

IMG_BLIT_MEMBER_NAMES(R5G6B5, R8G8B8, img_Blits_R5G6B5[img_COL_R8G8B8])
IMG_BLIT_MEMBER_NAMES(R5G6B5, X8R8G8B8, img_Blits_R5G6B5[img_COL_X8R8G8B8])
IMG_BLIT_MEMBER_NAMES(R5G6B5, X1R5G5B5, img_Blits_R5G6B5[img_COL_X1R5G5B5])
IMG_BLIT_MEMBER_NAMES(R5G6B5, A1R5G5B5, img_Blits_R5G6B5[img_COL_A1R5G5B5])

// R5G6B5 -> R5G6B5: the pair's own members, then the fast ones in their slots.
IMG_BLIT_KEY_NAME_(ScaledCopy, R5G6B5, R5G6B5, img_Blits_R5G6B5[img_COL_R5G6B5].scaledCopy)
IMG_BLIT_PAIR_NAMES_(Copy, R5G6B5, R5G6B5, img_Blits_R5G6B5[img_COL_R5G6B5].copy)
IMG_BLIT_DEPTH_NAMES_(Copy, R5G6B5, R5G6B5, img_Blits_R5G6B5[img_COL_R5G6B5].copyDepth)
IMG_BLIT_OWN_OP_NAMES_(R5G6B5, R5G6B5, img_Blits_R5G6B5[img_COL_R5G6B5])
IMG_BLIT_FAST_NAMES_(R5G6B5, R5G6B5, img_Blits_R5G6B5[img_COL_R5G6B5])
