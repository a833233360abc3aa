// What a stream of samples held: its peak and the samples that are not
// numbers at all.
#ifndef TRIEQ_CLI_SAMPLE_STATS_H
#define TRIEQ_CLI_SAMPLE_STATS_H

#include <cstdint>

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
  void Scan(const float* samples, int64_t frameCount, int channels, int64_t start);
  // As Scan, for a stream whose peak is not wanted: only the samples that
  // are not finite are counted, and `peak` stays 0.
  void ScanNonFinite(const float* samples, int64_t frameCount, int channels, int64_t start);
  // Takes a block known to hold only finite samples, of which `largest` is
  // the largest magnitude: what Scan of it would have done.
  void TakePeak(double largest) {
    if (largest > peak) peak = largest;
  }

 private:
  void ScanEach(const float* samples, int64_t count, int channels, int64_t start, bool keepPeak);
};

}  // namespace trieq_cli

#endif
