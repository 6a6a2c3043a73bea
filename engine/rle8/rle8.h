// Run-length 8-bit images: the row code and its readers (rle8_codec.h), the image class
// imgRle8CTy with its stored form (rle8_image.h), and the blitter family that draws it straight
// from its codes, plain, keyed, with depth test, mirrored and scaled (rle8_blit.h), chosen by its
// drawing entry points (rle8_draw.cpp).
#pragma once

#include "engine/rle8/rle8_blit.h"
#include "engine/rle8/rle8_codec.h"
#include "engine/rle8/rle8_image.h"
