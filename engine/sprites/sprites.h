// Sprites and bitmap fonts: the sprite and the z-ordered sprite set with its dirty tiles and hit
// test (spr.h), the image sprite (spr_img.h), the text sprite (spr_text.h) and the bitmap fonts
// with their atlas and cache (font.h).
#pragma once

#include "engine/sprites/font.h"
#include "engine/sprites/spr.h"
#include "engine/sprites/spr_img.h"
#include "engine/sprites/spr_text.h"
