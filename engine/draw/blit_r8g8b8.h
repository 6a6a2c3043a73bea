// Blitters from R8G8B8 sources: one block of 48 members for each destination column (R8G8B8,
// X8R8G8B8 for formats 2 and 3, R5G6B5, X1R5G5B5, A1R5G5B5), 240 members, every slot its own.
// The key is the three bytes blue, green, red of the source's key colour (pel_KeyArg24).
#pragma once

#include "engine/draw/blit_table.h"

// Blocks by destination column (img_COL_*).
extern const img_BlitBlock<img_Sig24> img_Blits_R8G8B8[img_DIRECT_COLUMNS];
// The family's entry in the direct-colour dispatcher.
extern const img_BlitFamily img_Family_R8G8B8;

IMG_BLIT_MEMBER_NAMES(R8G8B8, R8G8B8, img_Blits_R8G8B8[img_COL_R8G8B8])
IMG_BLIT_MEMBER_NAMES(R8G8B8, X8R8G8B8, img_Blits_R8G8B8[img_COL_X8R8G8B8])
IMG_BLIT_MEMBER_NAMES(R8G8B8, R5G6B5, img_Blits_R8G8B8[img_COL_R5G6B5])
IMG_BLIT_MEMBER_NAMES(R8G8B8, X1R5G5B5, img_Blits_R8G8B8[img_COL_X1R5G5B5])
IMG_BLIT_MEMBER_NAMES(R8G8B8, A1R5G5B5, img_Blits_R8G8B8[img_COL_A1R5G5B5])
