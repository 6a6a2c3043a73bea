// The run-length members drawing into the R5G6B5 column.
#include "engine/rle8/rle8_blit.h"

constinit const rle8_ColumnMembers rle8_Members_R5G6B5 = rle8::MakeColumn<rle8_COL_R5G6B5>();
