// True-colour drawing of engine images: line drawing (line.h); the drawing entry
// imgCTy::DrawEx with its dispatchers and blitter families.
#pragma once

#include "engine/draw/line.h"
#include "engine/image/image.h"
