/*
 * Checks only that both image decoders can be built and destroyed.
 */
#include <gtest/gtest.h>
#include "img/jpg_decoder.h"
#include "img/tga_decoder.h"
TEST(Smoke, Builds) { tavol::g::TgaDecoder t; tavol::g::JpgDecoder j; }
