// Two pseudo-random generators: a combined multiplicative congruential one (fixed start, the
// same sequence in every run) and a lagged subtract-with-borrow one with a Weyl sequence.
// Both are process-wide and safe to call from any thread.
#pragma once

#include <cstdint>

std::uint32_t sup_Rand();
std::uint32_t sup_RandN(std::uint32_t n);  // 0 to n-1; 0 when n is 0
std::uint32_t sup_Rand31();
float sup_RandFloat();    // [0, 1)
double sup_RandDouble();  // [0, 1)

void sup_SwbInit(std::uint32_t seed);
std::uint32_t sup_SwbNext();
std::uint32_t sup_SwbNext31();
std::uint32_t sup_SwbNextN(std::uint32_t n);  // 0 to n-1; 0 when n is 0
