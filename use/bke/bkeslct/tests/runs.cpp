// placeholder
#include <gtest/gtest.h>
// Registers one empty test, which passes without checking anything.
TEST(Runs, Placeholder) {}
