// The alpha blitter members drawing into A1R5G5B5 targets.
#include "engine/alpha/alpha_blit.h"

constinit const alpha_Block alpha_Block_A1R5G5B5 = alpha::MakeBlock<pel::A1R5G5B5>();
