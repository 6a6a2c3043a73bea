// The alpha blitter members drawing into A8R8G8B8 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_A8R8G8B8 = alpha::MakeBlock<pel::A8R8G8B8>();
