// The host kit's power per bin against the transform's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "hostkit/fourier.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// |X[k]|^2 of a signal with tones on bins and noise, at a few bins, against
// the sum that defines the DFT; and the same object twice gives the same.
TEST(HostKitFourier, PowerIsTheDefinitionsSum) {
  for (size_t n : {size_t{8}, size_t{96}, size_t{8192}}) {
    std::vector<double> x(n);
    uint32_t seed = 7;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      x[i] = std::sin(2.0 * kPi * 3.0 * double(i) / double(n)) + 0.25 * double(seed >> 8) / double(1 << 24);
    }
    trieq_hostkit::FourierPower fourier(n);
    const std::vector<double> power = fourier.Of(x.data());
    ASSERT_EQ(power.size(), n);
    for (size_t k : {size_t{0}, size_t{1}, size_t{3}, n / 2, n - 3}) {
      std::complex<double> sum = 0.0;
      for (size_t i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2.0 * kPi * double(k * i % n) / double(n));
      EXPECT_NEAR(power[k], std::norm(sum), 1e-9 * (1.0 + std::norm(sum))) << n << " bin " << k;
    }
    EXPECT_EQ(fourier.Of(x.data()), power);
  }
}

}  // namespace
