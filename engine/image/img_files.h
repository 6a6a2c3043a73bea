// Readers behind the file operations of imgCTy that work on an already opened source.
#pragma once

#include <cstdio>

#include "engine/image/img.h"

// Reads a text depth map (the width and the height as "%d", then width x height values "%f", row
// by row from the top) into img as a pel_FMT_D32 image. Returns 0, or sup_ERR_DATA for a size
// that is not positive or too large, a missing value or one beyond the 16.16 range; the image is
// then left empty. Raises nothing itself.
int img_ReadDepthMap(imgCTy& img, std::FILE* file);
