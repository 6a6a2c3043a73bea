// The named members of the alpha blitter family, alpha_Blit<Op>_<Storage>_<Target>[_Pm][_Scaled]:
// each name refers to its cell of the target's block (alpha_blit.h). The key of
// alpha_BlitCopy_X1R5G5B5_X1R5G5B5[_Scaled] is served by alpha_BlitCopy_R5G6B5_R5G6B5[_Scaled].
#pragma once

#include "engine/alpha/alpha_blit.h"

// Each name is a const reference to one cell of its target's block, chosen as table (plain or
// scaled), then pm, then opi, then col. For example, alpha_BlitAdd_R5G6B5_X8R8G8B8_Pm expands to
// alpha_Block_X8R8G8B8.plain[1][alpha_OP_ADD][2].
#define ALPHA_NAME_(Op, opi, St, col, T, Sfx, table, pm) \
  inline const auto& alpha_Blit##Op##_##St##_##T##Sfx = alpha_Block_##T.table[pm][opi][col];
// Four names for each storage: plain and scaled, each also with the premultiplied half (pm 1),
// which gets _Pm before _Scaled.
#define ALPHA_STORAGE_NAMES_(Op, opi, St, col, T)               \
  ALPHA_NAME_(Op, opi, St, col, T, , plain, 0)                  \
  ALPHA_NAME_(Op, opi, St, col, T, _Scaled, scaled, 0)          \
  ALPHA_NAME_(Op, opi, St, col, T, _Pm, plain, 1)               \
  ALPHA_NAME_(Op, opi, St, col, T, _Pm_Scaled, scaled, 1)
// col is the storage column: X8R8G8B8 0, R8G8B8 1, R5G6B5 2, X1R5G5B5 3.
#define ALPHA_OP_NAMES_(Op, opi, T)                  \
  ALPHA_STORAGE_NAMES_(Op, opi, X8R8G8B8, 0, T)      \
  ALPHA_STORAGE_NAMES_(Op, opi, R8G8B8, 1, T)        \
  ALPHA_STORAGE_NAMES_(Op, opi, R5G6B5, 2, T)        \
  ALPHA_STORAGE_NAMES_(Op, opi, X1R5G5B5, 3, T)
#define ALPHA_TARGET_NAMES_(T)                           \
  ALPHA_OP_NAMES_(Copy, alpha_OP_COPY, T)                \
  ALPHA_OP_NAMES_(Add, alpha_OP_ADD, T)                  \
  ALPHA_OP_NAMES_(Blend, alpha_OP_BLEND, T)              \
  ALPHA_OP_NAMES_(BlendConst, alpha_OP_BLEND_CONST, T)

// Six targets, each with 4 ops, 4 storages and 4 forms, give 384 names; each target T needs an
// alpha_Block_T.
ALPHA_TARGET_NAMES_(R8G8B8)
ALPHA_TARGET_NAMES_(X8R8G8B8)
ALPHA_TARGET_NAMES_(A8R8G8B8)
ALPHA_TARGET_NAMES_(R5G6B5)
ALPHA_TARGET_NAMES_(X1R5G5B5)
ALPHA_TARGET_NAMES_(A1R5G5B5)

#undef ALPHA_TARGET_NAMES_
#undef ALPHA_OP_NAMES_
#undef ALPHA_STORAGE_NAMES_
#undef ALPHA_NAME_
