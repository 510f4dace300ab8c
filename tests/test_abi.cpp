#include <gtest/gtest.h>
#include "zelauth.h"
TEST(Abi, Placeholder) { SUCCEED(); }
