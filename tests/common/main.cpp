#include <gtest/gtest.h>

#include "platform/backend.h"

int main(int argc, char** argv) {
  plat::SelectBackend(plat::Backend::Headless);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
