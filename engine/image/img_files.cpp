// Loading and saving engine images through files (BMP, text depth maps, TGA, JPEG).
//
// PLACEHOLDER: the file formats come with the house library's streams and decoders. Until then
// these operations raise sup_ERR_NOT_IMPLEMENTED and leave the image as it was; replace this
// file when they land.
#include "engine/image/img.h"
#include "support/errors.h"

namespace {
void NotYet() { sup_BreakOnRetry(sup_Raise(sup_ERR_NOT_IMPLEMENTED)); }
}  // namespace

void imgCTy::LoadBMP(const char*) { NotYet(); }
void imgCTy::ReadBMP(tavol::io::IStream&) { NotYet(); }
void imgCTy::LoadDepthMap(const char*) { NotYet(); }
void imgCTy::LoadTGA(const char*) { NotYet(); }
void imgCTy::ReadTGA(tavol::io::IStream&) { NotYet(); }
void imgCTy::LoadJPG(const char*) { NotYet(); }
void imgCTy::SaveBMP(const char*) { NotYet(); }
