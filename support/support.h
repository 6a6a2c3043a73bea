// The engine's low-level support layer: negative error codes with message tables, raising and
// handler frames (errors.h), its own formatter (format.h), the allocator table, pools, arrays
// and lists (memory.h), the millisecond timer (timer.h), random numbers (random.h), small
// helpers (helpers.h), serialisable objects with the class registry (rwobj.h), mapped files,
// stdio wrappers and paths (files.h), DIBs and BMP mapping (dib.h) and the LZ compressor
// (compress.h).
#pragma once

#include "support/compress.h"
#include "support/dib.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/format.h"
#include "support/helpers.h"
#include "support/memory.h"
#include "support/random.h"
#include "support/rwobj.h"
#include "support/timer.h"
