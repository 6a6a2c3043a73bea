// The member tables of the alpha blitter family: each target's block listed in its own order of
// groups (each group of four members by storage X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5), with the
// operator rows that the group applies (alpha_ops.h: c, t, u, s, a, a', w, k, M).
#include "engine/alpha/alpha_blit.h"

namespace {

constexpr int Copy = alpha_OP_COPY, Add = alpha_OP_ADD, Blend = alpha_OP_BLEND, BlendConst = alpha_OP_BLEND_CONST;
constexpr bool Pm = true, Plain = false, Scaled = true, Unscaled = false;

// R8G8B8, X8R8G8B8, R5G6B5 and X1R5G5B5 targets.
constexpr alpha_Group kOrder[16] = {
    // operation    form   path         reached by            opaque runs                   translucent runs
    {Copy,       Pm,    Scaled},    // op 0, scaled           c                             u
    {Add,        Pm,    Scaled},    // op 7, scaled           min(M, t + c)                 min(M, t + u)
    {Blend,      Pm,    Scaled},    // op 13; op 14, scaled   c                             c + ((t*s) >> 8)
    {BlendConst, Pm,    Scaled},    // op 15, scaled          (c*k + t*max(0,255-k)) >> 8   (c*k + t*w) >> 8
    {Copy,       Pm,    Unscaled},  // op 0                   c                             u
    {Blend,      Pm,    Unscaled},  // op 14                  c                             c + ((t*s) >> 8)
    {Add,        Pm,    Unscaled},  // op 7                   min(M, t + c)                 min(M, t + u)
    {BlendConst, Pm,    Unscaled},  // op 15                  (c*k + t*max(0,255-k)) >> 8   (c*k + t*w) >> 8
    {Copy,       Plain, Scaled},    // op 0, scaled           c                             c
    {Add,        Plain, Scaled},    // op 7, scaled           min(M, t + c)                 min(M, t + c)
    {Blend,      Plain, Scaled},    // op 13; op 14, scaled   c                             (c*a + t*(255-a)) >> 8
    {BlendConst, Plain, Scaled},    // op 15, scaled          (c*k + t*max(0,255-k)) >> 8   (c*a' + t*(255-a')) >> 8
    {Copy,       Plain, Unscaled},  // op 0                   c                             c
    {Blend,      Plain, Unscaled},  // op 14                  c                             (c*a + t*(255-a)) >> 8
    {Add,        Plain, Unscaled},  // op 7                   min(M, t + c)                 min(M, t + c)
    {BlendConst, Plain, Unscaled},  // op 15                  (c*k + t*max(0,255-k)) >> 8   (c*a' + t*(255-a')) >> 8
};

// A8R8G8B8 targets: Blend before Add among the scaled members too. Target alpha A in brackets.
constexpr alpha_Group kOrderA8R8G8B8[16] = {
    // operation    form   path         opaque runs: B, G, R [A]                translucent runs: B, G, R [A]
    {Copy,       Pm,    Scaled},    // c [255]                                  u [a]
    {Blend,      Pm,    Scaled},    // c [255]                                  c + ((t*s) >> 8) [((A*s) >> 8) + a]
    {Add,        Pm,    Scaled},    // min(255, t + c) [A]                      min(255, t + u) [min(255, A + a)]
    {BlendConst, Pm,    Scaled},    // (c*k + t*max(0,255-k)) >> 8 [A]          (c*k + t*w) >> 8 [((A*w) >> 8) + a']
    {Copy,       Pm,    Unscaled},  // c [255]                                  u [a]
    {Blend,      Pm,    Unscaled},  // c [255]                                  c + ((t*s) >> 8) [((A*s) >> 8) + a]
    {Add,        Pm,    Unscaled},  // min(255, t + c) [A]                      min(255, t + u) [min(255, A + a)]
    {BlendConst, Pm,    Unscaled},  // (c*k + t*max(0,255-k)) >> 8 [A]          (c*k + t*w) >> 8 [((A*w) >> 8) + a']
    {Copy,       Plain, Scaled},    // c [255]                                  c [a]
    {Blend,      Plain, Scaled},    // c [255]                                  (c*a + t*(255-a)) >> 8 [a + ((A*(255-a)) >> 8)]
    {Add,        Plain, Scaled},    // min(255, t + c) [A]                      min(255, t + c) [min(255, A + a)]
    {BlendConst, Plain, Scaled},    // (c*k + t*max(0,255-k)) >> 8 [A]          (c*a' + t*(255-a')) >> 8 [((A*(255-a')) >> 8) + a']
    {Copy,       Plain, Unscaled},  // c [255]                                  c [a]
    {Blend,      Plain, Unscaled},  // c [255]                                  (c*a + t*(255-a)) >> 8 [a + ((A*(255-a)) >> 8)]
    {Add,        Plain, Unscaled},  // min(255, t + c) [A]                      min(255, t + c) [min(255, A + a)]
    {BlendConst, Plain, Unscaled},  // (c*k + t*max(0,255-k)) >> 8 [A]          (c*a' + t*(255-a')) >> 8 [((A*(255-a')) >> 8) + a']
};

// A1R5G5B5 targets, by operation: plain unscaled, plain scaled, premultiplied unscaled,
// premultiplied scaled. Fields at 5 bits (Add at 8 bits, narrowed); bit 15 in brackets.
constexpr alpha_Group kOrderA1R5G5B5[16] = {
    // operation    form   path         opaque runs [bit 15]                    translucent runs [bit 15]
    {Copy,       Plain, Unscaled},  // c [1]                                    c [a >> 7]
    {Copy,       Plain, Scaled},
    {Copy,       Pm,    Unscaled},  // c [1]                                    u [a >> 7]
    {Copy,       Pm,    Scaled},
    {Blend,      Plain, Unscaled},  // c [1]                                    (c*a + t*(255-a)) >> 8 [a >> 7]
    {Blend,      Plain, Scaled},
    {Blend,      Pm,    Unscaled},  // c [1]                                    ((t*s) >> 8) + c [a >> 7]
    {Blend,      Pm,    Scaled},
    {Add,        Plain, Unscaled},  // min(255, t + c) [kept]                   min(255, t + c) [min(255, A + a) >> 7]
    {Add,        Plain, Scaled},
    {Add,        Pm,    Unscaled},  // min(255, t + c) [kept]                   min(255, t + u) [min(255, A + a) >> 7]
    {Add,        Pm,    Scaled},
    {BlendConst, Plain, Unscaled},  // (c*k + t*(255-min(k,255))) >> 8 [kept]   (c*a' + t*(255-a')) >> 8 [a' >> 7]
    {BlendConst, Plain, Scaled},
    {BlendConst, Pm,    Unscaled},  // (c*k + t*(255-min(k,255))) >> 8 [kept]   (c*k + t*(255-a')) >> 8 [a' >> 7]
    {BlendConst, Pm,    Scaled},
};

}  // namespace

constinit const alpha_Block* const alpha_Blocks[7] = {nullptr,
                                                      &alpha_Block_R8G8B8,
                                                      &alpha_Block_X8R8G8B8,
                                                      &alpha_Block_A8R8G8B8,
                                                      &alpha_Block_R5G6B5,
                                                      &alpha_Block_X1R5G5B5,
                                                      &alpha_Block_A1R5G5B5};

constinit const alpha_Group* const alpha_BlockOrders[7] = {nullptr, kOrder, kOrder, kOrderA8R8G8B8,
                                                           kOrder,  kOrder, kOrderA1R5G5B5};
