#include <gtest/gtest.h>

#include "engine/iir_section.h"

TEST(Smoke, Builds) { SUCCEED(); }
