#include "audio/sample_stats.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace trieq_cli {

namespace {

// A float's bits without its sign: its magnitude, which orders as the bits
// do read as a positive int32; every infinity or NaN lies at or above
// 0x7F800000, above every finite value.
inline int32_t MagnitudeBits(float v) {
  int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits & 0x7FFFFFFF;
}

// Whether samples[0..count) are all finite; *largest then their largest
// magnitude (with `wanted`). Eight at a time in SSE2: MAXPS with the
// accumulator second passes over a NaN, and "not less than infinity" holds
// for an infinity and a NaN alike.
inline bool AllFinite(const float* samples, int64_t count, bool wanted, float* largest) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 infinity = _mm_set1_ps(__builtin_inff());
  __m128 big0 = _mm_setzero_ps(), big1 = _mm_setzero_ps();
  __m128 bad0 = _mm_setzero_ps(), bad1 = _mm_setzero_ps();
  int64_t i = 0;
  for (; i + 7 < count; i += 8) {
    const __m128 a = _mm_and_ps(_mm_loadu_ps(samples + i), magnitude);
    const __m128 b = _mm_and_ps(_mm_loadu_ps(samples + i + 4), magnitude);
    bad0 = _mm_or_ps(bad0, _mm_cmpnlt_ps(a, infinity));
    bad1 = _mm_or_ps(bad1, _mm_cmpnlt_ps(b, infinity));
    if (wanted) {
      big0 = _mm_max_ps(a, big0);
      big1 = _mm_max_ps(b, big1);
    }
  }
  if (_mm_movemask_ps(_mm_or_ps(bad0, bad1)) != 0) return false;
  int32_t most = 0;
  for (; i < count; ++i) {
    const int32_t bits = MagnitudeBits(samples[i]);
    if (bits >= 0x7F800000) return false;
    most = bits > most ? bits : most;
  }
  if (!wanted) return true;
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_max_ps(big0, big1));
  float m;
  std::memcpy(&m, &most, sizeof m);
  for (float lane : lanes) m = lane > m ? lane : m;
  *largest = m;
  return true;
}

}  // namespace

void SampleStats::Scan(const float* samples, int64_t frameCount, int channels, int64_t start) {
  const int64_t count = frameCount * channels;
  // Only a block that holds a non-finite sample is looked at sample by sample.
  float largest = 0.0f;
  if (AllFinite(samples, count, true, &largest)) {
    TakePeak(static_cast<double>(largest));
    return;
  }
  ScanEach(samples, count, channels, start, true);
}

void SampleStats::ScanNonFinite(const float* samples, int64_t frameCount, int channels,
                                int64_t start) {
  const int64_t count = frameCount * channels;
  if (!AllFinite(samples, count, false, nullptr)) ScanEach(samples, count, channels, start, false);
}

void SampleStats::ScanEach(const float* samples, int64_t count, int channels, int64_t start,
                           bool keepPeak) {
  for (int64_t i = 0; i < count; ++i) {
    const float v = samples[i];
    if (std::isfinite(v)) {
      const double m = std::fabs(static_cast<double>(v));
      if (keepPeak && m > peak) peak = m;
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

}  // namespace trieq_cli
