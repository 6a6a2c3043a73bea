// The alpha blitter members drawing into X8R8G8B8 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_X8R8G8B8 = alpha::MakeBlock<pel::X8R8G8B8>();
