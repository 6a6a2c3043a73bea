// The house image model (namespace tavol::g):
//   pel.h          format ids, bytes per pixel, the eight pixel types and their conversions
//   palette.h      the format record PelFmt and the Palette with its converted-entry table
//   image.h        Rect, the abstract Image with its Lock, and the row image ImageRow
//   decoder.h      the decoder interface ImageDecoderI
//   tga_decoder.h  TgaDecoder;  jpg_decoder.h  JpgDecoder (over libjpeg)
#pragma once

#include "img/decoder.h"
#include "img/image.h"
#include "img/jpg_decoder.h"
#include "img/palette.h"
#include "img/pel.h"
#include "img/tga_decoder.h"
