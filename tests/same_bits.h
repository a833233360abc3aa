// A GoogleTest assertion for float streams that must agree bit for bit.
// Apart from fake_host.h, which programs without GoogleTest include too.
#ifndef TRIEQ_TESTS_SAME_BITS_H
#define TRIEQ_TESTS_SAME_BITS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fake_host.h"

namespace trieq_test {

// Equal bit for bit; on failure names the first differing sample.
inline ::testing::AssertionResult SameBits(const std::vector<float>& actual,
                                           const std::vector<float>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " samples, expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (FloatBits(actual[i]) != FloatBits(expected[i])) {
      char text[128];
      std::snprintf(text, sizeof text, "sample %lu: 0x%08lx (%.9g), expected 0x%08lx (%.9g)",
                    static_cast<unsigned long>(i),
                    static_cast<unsigned long>(FloatBits(actual[i])), actual[i],
                    static_cast<unsigned long>(FloatBits(expected[i])), expected[i]);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}


}  // namespace trieq_test

#endif
