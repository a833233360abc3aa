#include "audio/pcm_dither.h"

#include <emmintrin.h>

#include "audio/dither.h"
#include "audio/sample_conversion.h"

namespace trieq_cli {

namespace {

// DitherAt for two samples whose 32-bit halves of DitherBits are `pair`'s
// low and high halves: each half's two quarters summed as a 32-bit integer,
// made a double, scaled and centred, (s + 1) / 2^16 - 1 as s / 2^16 +
// (2^-16 - 1); each step exact, as DitherAt's are.
inline __m128d DitherPair(uint64_t pair) {
  const __m128i halves = _mm_cvtsi64_si128(static_cast<int64_t>(pair));
  const __m128i sums =
      _mm_add_epi32(_mm_srli_epi32(halves, 16), _mm_and_si128(halves, _mm_set1_epi32(0xFFFF)));
  return _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(sums), _mm_set1_pd(1.0 / 65536.0)),
                    _mm_set1_pd(1.0 / 65536.0 - 1.0));
}

// Samples two at a time, the lanes in the order of `in`: each step is the
// scalar ToPcm's, in the same order and rounding (SSE2 arithmetic on
// doubles is IEEE's, as the scalar code's is), so the bits are the same;
// with kGain false the gain is 1 and its product, the sample itself, is not
// computed. The clipping is branch-free: min and max against the limits,
// with the operands in the order that lets a NaN through, then NaN masked
// to 0; the saturated lanes are counted in 64-bit lanes.
template <bool kGain>
struct PairConverter {
  __m128d gain, scale, top, bottom, shifter;
  __m128i shift;
  __m128i clipped = _mm_setzero_si128();

  PairConverter(double g, int bits) {
    const double s = static_cast<double>(int64_t{1} << (bits - 1));
    gain = _mm_set1_pd(g);
    scale = _mm_set1_pd(s);
    top = _mm_set1_pd(s - 1.0);
    bottom = _mm_set1_pd(-s);
    shifter = _mm_set1_pd(6755399441055744.0);  // RoundToWhole's 1.5 * 2^52
    shift = _mm_cvtsi32_si128(32 - bits);
  }

  // Two floats (the low half of `pair`) with dither d, as two whole
  // numbers in the low half of the result, not yet shifted.
  __m128i Whole(__m128 pair, __m128d d) {
    __m128d v = _mm_cvtps_pd(pair);
    if (kGain) v = _mm_mul_pd(v, gain);
    __m128d q = _mm_add_pd(_mm_mul_pd(v, scale), d);
    q = _mm_sub_pd(_mm_add_pd(q, shifter), shifter);
    // MINPD and MAXPD give their second operand when either is NaN.
    const __m128d limited = _mm_max_pd(bottom, _mm_min_pd(top, q));
    const __m128d number = _mm_cmpord_pd(q, q);
    // Saturated: limited where it was not NaN.
    const __m128d over = _mm_and_pd(_mm_cmpneq_pd(limited, q), number);
    clipped = _mm_sub_epi64(clipped, _mm_castpd_si128(over));  // a lane of all ones is -1
    return _mm_cvtpd_epi32(_mm_and_pd(limited, number));
  }

  // in[0], in[1] with dither d into out[0], out[1].
  void Two(const float* in, __m128d d, int32_t* out) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_sll_epi32(Whole(pair, d), shift));
  }

  // in[0..3] with dithers d01, d23 into out[0..3].
  void Four(const float* in, __m128d d01, __m128d d23, int32_t* out) {
    const __m128 four = _mm_loadu_ps(in);
    const __m128i low = Whole(four, d01);
    const __m128i high = Whole(_mm_movehl_ps(four, four), d23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_sll_epi32(_mm_unpacklo_epi64(low, high), shift));
  }

  int64_t Clipped() const {
    return _mm_cvtsi128_si64(clipped) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(clipped, clipped));
  }
};

// Channel 0's two quarters of frames a and b's bits, as a pair.
inline uint64_t MonoPair(int64_t a, int64_t b) {
  return (DitherBits(0, a) & 0xFFFFFFFFull) | DitherBits(0, b) << 32;
}

template <bool kGain>
int64_t Convert(const float* in, int32_t* out, int64_t frames, int channels, int64_t firstFrame,
                double gain, int bits) {
  PairConverter<kGain> pairs(gain, bits);
  const int64_t count = frames * channels;
  int64_t i = 0;
  const int64_t f0 = firstFrame;
  if (channels == 2) {
    for (; i + 3 < count; i += 4) {
      const int64_t frame = f0 + i / 2;
      pairs.Four(in + i, DitherPair(DitherBits(0, frame)), DitherPair(DitherBits(0, frame + 1)),
                 out + i);
    }
    if (i < count) pairs.Two(in + i, DitherPair(DitherBits(0, f0 + i / 2)), out + i);
    return pairs.Clipped();
  }
  if (channels > 2) {
    // Frame by frame, channels 2k and 2k + 1 side by side with the halves
    // of their pair's bits, an odd last channel alone.
    const int paired = channels & ~1;
    int64_t alone = 0;
    for (int64_t f = 0; f < frames; ++f, i += channels) {
      const int64_t frame = f0 + f;
      for (int c = 0; c < paired; c += 2) {
        pairs.Two(in + i + c, DitherPair(DitherBits(c, frame)), out + i + c);
      }
      if (paired < channels) {
        bool c = false;
        out[i + paired] = ToPcm(static_cast<double>(in[i + paired]) * gain, bits,
                                DitherAt(paired, frame), &c);
        alone += c ? 1 : 0;
      }
    }
    return pairs.Clipped() + alone;
  }
  for (; i + 3 < count; i += 4) {
    const int64_t frame = f0 + i;
    pairs.Four(in + i, DitherPair(MonoPair(frame, frame + 1)),
               DitherPair(MonoPair(frame + 2, frame + 3)), out + i);
  }
  for (; i + 1 < count; i += 2) pairs.Two(in + i, DitherPair(MonoPair(f0 + i, f0 + i + 1)), out + i);
  int64_t clipped = pairs.Clipped();
  if (i < count) {
    bool c = false;
    out[i] = ToPcm(static_cast<double>(in[i]) * gain, bits, DitherAt(0, f0 + i), &c);
    clipped += c ? 1 : 0;
  }
  return clipped;
}

}  // namespace

int64_t ToPcmDithered(const float* in, int32_t* out, int64_t frames, int channels,
                      int64_t firstFrame, double gain, int bits) {
  // A gain of 1 leaves every sample as it is (a NaN ends as 0 either way).
  return gain == 1.0 ? Convert<false>(in, out, frames, channels, firstFrame, gain, bits)
                     : Convert<true>(in, out, frames, channels, firstFrame, gain, bits);
}

}  // namespace trieq_cli
