// The alpha blitter members drawing into R8G8B8 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_R8G8B8 = alpha::MakeBlock<pel::R8G8B8>();
