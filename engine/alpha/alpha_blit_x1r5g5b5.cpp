// The alpha blitter members drawing into X1R5G5B5 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_X1R5G5B5 = alpha::MakeBlock<pel::X1R5G5B5>();
