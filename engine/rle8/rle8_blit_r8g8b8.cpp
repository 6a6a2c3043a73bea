// The run-length members drawing into the R8G8B8 column.
#include "engine/rle8/rle8_blit.h"

constinit const rle8_ColumnMembers rle8_Members_R8G8B8 = rle8::MakeColumn<rle8_COL_R8G8B8>();
