// Alpha run-length images: the class imgAlpha (alpha_image.h), its run codes and run walk
// (alpha_runs.h), the per-pixel operators (alpha_ops.h), the blitter family with its member
// blocks and dispatch choice (alpha_blit.h), the members by name (alpha_names.h) and the TGA font
// atlas (alpha_font.h).
#pragma once

#include "engine/alpha/alpha_blit.h"
#include "engine/alpha/alpha_font.h"
#include "engine/alpha/alpha_image.h"
#include "engine/alpha/alpha_names.h"
#include "engine/alpha/alpha_ops.h"
#include "engine/alpha/alpha_runs.h"
