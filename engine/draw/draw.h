// True-colour drawing of engine images: the drawing entry imgCTy::DrawEx (draw_entry.cpp) with its
// clipping (draw_clip.h) and its two dispatchers, imgCTy::DrawExDirect and imgCTy::DrawExFromPal;
// the blitter loop forms (blit_loops.h) with the works' vector kernels (blit_kernels.h) at the
// processor level chosen at start (blit_cpu.h), the 48-slot member blocks with the choice of a draw
// (blit_table.h) and the blitter families (blit_r8g8b8.h, blit_x8r8g8b8.h, blit_r5g6b5.h,
// blit_x1r5g5b5.h, blit_a1r5g5b5.h by source format, the last four with the fast members and the
// slots another pair's member serves; blit_p8.h for palettised sources, drawn through their
// palette's table, with the fast members of the 4-byte and R5G6B5 destinations; P8 into P8 index
// copies); line drawing (line.h).
#pragma once

#include "engine/draw/blit_a1r5g5b5.h"
#include "engine/draw/blit_p8.h"
#include "engine/draw/blit_r5g6b5.h"
#include "engine/draw/blit_r8g8b8.h"
#include "engine/draw/blit_table.h"
#include "engine/draw/blit_x1r5g5b5.h"
#include "engine/draw/blit_x8r8g8b8.h"
#include "engine/draw/draw_clip.h"
#include "engine/draw/line.h"
#include "engine/image/image.h"
