// The run-length members drawing into the X1R5G5B5 column.
#include "engine/rle8/rle8_blit.h"

constinit const rle8_ColumnMembers rle8_Members_X1R5G5B5 = rle8::MakeColumn<rle8_COL_X1R5G5B5>();
