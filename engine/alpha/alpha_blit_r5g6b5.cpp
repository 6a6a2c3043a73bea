// The alpha blitter members drawing into R5G6B5 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_R5G6B5 = alpha::MakeBlock<pel::R5G6B5>();
