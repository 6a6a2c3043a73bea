// Engine images: pel formats and pixel policies, palettes and format records, the image base
// class imgCTy with its row image imgRowCTy, and the per-pixel converters and blend operators
// that every blitter family uses.
#pragma once

#include "engine/image/img.h"
#include "engine/image/img_row.h"
#include "engine/image/palette.h"
#include "engine/image/pel_conv.h"
#include "engine/image/pel_fmt.h"
#include "engine/image/pel_format.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"
