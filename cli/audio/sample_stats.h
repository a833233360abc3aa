// What a stream of samples held: its peak and the samples that are not
// numbers at all.
#ifndef TRIEQ_CLI_SAMPLE_STATS_H
#define TRIEQ_CLI_SAMPLE_STATS_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace trieq_cli {

struct SampleStats {
  double peak = 0.0;      // largest magnitude of the finite samples
  int64_t nan = 0;        // NaN samples
  int64_t infinite = 0;   // +-infinity
  int64_t firstFrame = -1;  // where the first non-finite sample was; -1: none
  int firstChannel = 0;     // its channel, from 0

  int64_t NonFinite() const { return nan + infinite; }

  // Takes frameCount interleaved frames of `channels` that begin at frame
  // `start` of the stream.
  void Scan(const float* samples, int64_t frameCount, int channels, int64_t start) {
    const int64_t count = frameCount * channels;
    // First one pass the compiler vectorises: without its sign a float's
    // magnitude orders as its bits do, read as a positive int32, and every
    // infinity or NaN lies above every finite value. Only a block that holds
    // one of those is looked at sample by sample.
    int32_t largest = 0;
    int32_t nonFinite = 0;
    for (int64_t i = 0; i < count; ++i) {
      int32_t bits;
      std::memcpy(&bits, &samples[i], sizeof bits);
      bits &= 0x7FFFFFFF;
      const int32_t notNumber = bits >= 0x7F800000 ? 1 : 0;
      nonFinite |= notNumber;
      const int32_t magnitude = notNumber != 0 ? 0 : bits;
      largest = magnitude > largest ? magnitude : largest;
    }
    if (nonFinite == 0) {
      float m;
      std::memcpy(&m, &largest, sizeof m);
      if (static_cast<double>(m) > peak) peak = static_cast<double>(m);
      return;
    }
    ScanEach(samples, count, channels, start);
  }

 private:
  void ScanEach(const float* samples, int64_t count, int channels, int64_t start) {
    for (int64_t i = 0; i < count; ++i) {
      const float v = samples[i];
      if (std::isfinite(v)) {
        const double m = std::fabs(static_cast<double>(v));
        if (m > peak) peak = m;
        continue;
      }
      if (std::isnan(v)) {
        ++nan;
      } else {
        ++infinite;
      }
      if (firstFrame < 0) {
        firstFrame = start + i / channels;
        firstChannel = static_cast<int>(i % channels);
      }
    }
  }
};

}  // namespace trieq_cli

#endif
