// Names of members for blocks whose slots are not all the pair's own (shared slots, fast slots),
// to go with IMG_BLIT_MEMBER_NAMES and its parts in blit_table.h. Each name refers to the block's
// cell, so a name and the dispatcher's choice are the same function.
#pragma once

#include "engine/draw/blit_table.h"

// img_Blit<Op>_<S>_<D>_Key_Depth and img_Blit<Op>_<S>_<D>_Depth from a key pair of depth members.
#define IMG_BLIT_DEPTH_NAMES_(Op, S, D, pair)                              \
  inline const auto& img_Blit##Op##_##S##_##D##_Key_Depth = pair.key; \
  inline const auto& img_Blit##Op##_##S##_##D##_Depth = pair.plain;
// Only the keyed member of a pair whose unkeyed slot another pair's member serves.
#define IMG_BLIT_KEY_NAME_(Op, S, D, pair) inline const auto& img_Blit##Op##_##S##_##D##_Key = pair.key;
#define IMG_BLIT_KEY_DEPTH_NAME_(Op, S, D, pair) \
  inline const auto& img_Blit##Op##_##S##_##D##_Key_Depth = pair.key;

// The fast members every fast pair has: img_BlitFastScaledAlphaConst, img_BlitFastAlphaConst,
// img_BlitFastAlphaMask (key, no key) and img_BlitFastSubtract (four variants).
#define IMG_BLIT_FAST_NAMES_(S, D, block)                                  \
  IMG_BLIT_PAIR_NAMES_(FastScaledAlphaConst, S, D, block.scaledAlphaConst) \
  IMG_BLIT_PAIR_NAMES_(FastAlphaConst, S, D, block.alphaConst)             \
  IMG_BLIT_PAIR_NAMES_(FastAlphaMask, S, D, block.alphaMask)               \
  IMG_BLIT_OP_NAMES_(FastSubtract, S, D, block.ops[6])

// The slots every pair has its own members for apart from the copies and the blends: scaled add,
// fade and add, and ops 4 to 11 except those listed by the caller.
#define IMG_BLIT_OWN_OP_NAMES_(S, D, block)                     \
  IMG_BLIT_PAIR_NAMES_(ScaledAdd, S, D, block.scaledAdd)        \
  IMG_BLIT_PAIR_NAMES_(FadeAdd, S, D, block.fadeAdd)            \
  IMG_BLIT_OP_NAMES_(Modulate, S, D, block.ops[0])              \
  IMG_BLIT_OP_NAMES_(Modulate2x, S, D, block.ops[1])            \
  IMG_BLIT_OP_NAMES_(Modulate4x, S, D, block.ops[2])            \
  IMG_BLIT_OP_NAMES_(Add, S, D, block.ops[3])                   \
  IMG_BLIT_OP_NAMES_(AddSigned, S, D, block.ops[4])             \
  IMG_BLIT_OP_NAMES_(AddSigned2x, S, D, block.ops[5])           \
  IMG_BLIT_OP_NAMES_(AddSmooth, S, D, block.ops[7])
