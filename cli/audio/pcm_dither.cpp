#include "audio/pcm_dither.h"

#include <emmintrin.h>

#include <cstring>

#include "audio/dither.h"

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
// doubles is IEEE's, as the scalar code's is), so the bits are the same.
// With kGain false the gain is 1 and its product, the sample itself, is not
// computed; with kDither false nothing is added before the rounding (ToPcm
// adds 0, which changes no value but a zero's sign, and the rounding makes
// every zero +0). The clipping is branch-free: min and max against the
// limits, with the operands in the order that lets a NaN through, then NaN
// masked to 0; the saturated lanes are counted in 64-bit lanes. The
// magnitudes are kept as they go: of the products (MAXPD with the
// accumulator second passes over a NaN; a NaN or an infinity sets a flag)
// and of the whole numbers. `Out` is int32_t or int16_t, the integers
// left-justified in it.
template <bool kGain, bool kDither, typename Out>
struct Converter {
  __m128d gain, scale, top, bottom, shifter, magnitude, infinity;
  __m128i shift;
  __m128i clipped = _mm_setzero_si128();
  __m128d largest = _mm_setzero_pd();
  __m128d nonFinite = _mm_setzero_pd();
  __m128d wholePeak = _mm_setzero_pd();
  int bits;

  Converter(double g, int b) : bits(b) {
    const double s = static_cast<double>(int64_t{1} << (bits - 1));
    gain = _mm_set1_pd(g);
    scale = _mm_set1_pd(s);
    top = _mm_set1_pd(s - 1.0);
    bottom = _mm_set1_pd(-s);
    shifter = _mm_set1_pd(6755399441055744.0);  // RoundToWhole's 1.5 * 2^52
    magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    infinity = _mm_set1_pd(__builtin_inf());
    shift = _mm_cvtsi32_si128(static_cast<int>(8 * sizeof(Out)) - bits);
  }

  // Two floats (the low half of `pair`) with dither d, as two whole
  // numbers in the low half of the result, shifted into place.
  __m128i Whole(__m128 pair, __m128d d) {
    __m128d v = _mm_cvtps_pd(pair);
    if (kGain) v = _mm_mul_pd(v, gain);
    const __m128d size = _mm_and_pd(v, magnitude);
    largest = _mm_max_pd(size, largest);
    nonFinite = _mm_or_pd(nonFinite, _mm_cmpnlt_pd(size, infinity));  // unordered too
    __m128d q = _mm_mul_pd(v, scale);
    if (kDither) q = _mm_add_pd(q, d);
    q = _mm_sub_pd(_mm_add_pd(q, shifter), shifter);
    // MINPD and MAXPD give their second operand when either is NaN.
    const __m128d limited = _mm_max_pd(bottom, _mm_min_pd(top, q));
    const __m128d number = _mm_cmpord_pd(q, q);
    // Saturated: limited where it was not NaN.
    const __m128d over = _mm_and_pd(_mm_cmpneq_pd(limited, q), number);
    clipped = _mm_sub_epi64(clipped, _mm_castpd_si128(over));  // a lane of all ones is -1
    const __m128d result = _mm_and_pd(limited, number);
    wholePeak = _mm_max_pd(wholePeak, _mm_and_pd(result, magnitude));
    return _mm_sll_epi32(_mm_cvtpd_epi32(result), shift);
  }

  // The low `n` (1, 2 or 4) of the four 32-bit lanes of `whole` into out.
  template <int n>
  static void Store(__m128i whole, Out* out) {
    if (sizeof(Out) == 2) whole = _mm_packs_epi32(whole, whole);  // in range: exact
    std::memcpy(out, &whole, n * sizeof(Out));
  }

  // in[0] with dither d (its low lane; the high lane 0) into out[0].
  void One(const float* in, __m128d d, Out* out) {
    Store<1>(Whole(_mm_load_ss(in), d), out);
  }

  // in[0], in[1] with dither d into out[0], out[1].
  void Two(const float* in, __m128d d, Out* out) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    Store<2>(Whole(pair, d), out);
  }

  // in[0..3] with dithers d01, d23 into out[0..3].
  void Four(const float* in, __m128d d01, __m128d d23, Out* out) {
    const __m128 four = _mm_loadu_ps(in);
    const __m128i low = Whole(four, d01);
    const __m128i high = Whole(_mm_movehl_ps(four, four), d23);
    Store<4>(_mm_unpacklo_epi64(low, high), out);
  }

  PcmFindings Findings() const {
    PcmFindings found;
    found.clipped =
        _mm_cvtsi128_si64(clipped) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(clipped, clipped));
    const __m128d peak = _mm_max_sd(wholePeak, _mm_unpackhi_pd(wholePeak, wholePeak));
    found.peak = static_cast<int64_t>(_mm_cvtsd_f64(peak)) << (32 - bits);
    found.largest = _mm_cvtsd_f64(_mm_max_sd(largest, _mm_unpackhi_pd(largest, largest)));
    found.nonFinite = _mm_movemask_pd(nonFinite) != 0;
    return found;
  }
};

// Channel 0's two quarters of frames a and b's bits, as a pair.
inline uint64_t MonoPair(int64_t a, int64_t b) {
  return (DitherBits(0, a) & 0xFFFFFFFFull) | DitherBits(0, b) << 32;
}

// One sample's dither in the low lane, 0 in the high one.
inline __m128d DitherOne(int channel, int64_t frame) { return _mm_set_sd(DitherAt(channel, frame)); }

template <bool kGain, bool kDither, typename Out>
PcmFindings Convert(const float* in, Out* out, int64_t frames, int channels, int64_t firstFrame,
                    double gain, int bits) {
  Converter<kGain, kDither, Out> pairs(gain, bits);
  const int64_t count = frames * channels;
  int64_t i = 0;
  const int64_t f0 = firstFrame;
  const __m128d none = _mm_setzero_pd();
  if (!kDither) {
    for (; i + 3 < count; i += 4) pairs.Four(in + i, none, none, out + i);
    for (; i < count; ++i) pairs.One(in + i, none, out + i);
  } else if (channels == 2) {
    for (; i + 3 < count; i += 4) {
      const int64_t frame = f0 + i / 2;
      pairs.Four(in + i, DitherPair(DitherBits(0, frame)), DitherPair(DitherBits(0, frame + 1)),
                 out + i);
    }
    if (i < count) pairs.Two(in + i, DitherPair(DitherBits(0, f0 + i / 2)), out + i);
  } else if (channels > 2) {
    // Frame by frame, channels 2k and 2k + 1 side by side with the halves
    // of their pair's bits, an odd last channel alone.
    const int paired = channels & ~1;
    for (int64_t f = 0; f < frames; ++f, i += channels) {
      const int64_t frame = f0 + f;
      for (int c = 0; c < paired; c += 2) {
        pairs.Two(in + i + c, DitherPair(DitherBits(c, frame)), out + i + c);
      }
      if (paired < channels) pairs.One(in + i + paired, DitherOne(paired, frame), out + i + paired);
    }
  } else {
    for (; i + 3 < count; i += 4) {
      const int64_t frame = f0 + i;
      pairs.Four(in + i, DitherPair(MonoPair(frame, frame + 1)),
                 DitherPair(MonoPair(frame + 2, frame + 3)), out + i);
    }
    for (; i + 1 < count; i += 2) {
      pairs.Two(in + i, DitherPair(MonoPair(f0 + i, f0 + i + 1)), out + i);
    }
    if (i < count) pairs.One(in + i, DitherOne(0, f0 + i), out + i);
  }
  return pairs.Findings();
}

template <typename Out>
PcmFindings ConvertAny(const float* in, Out* out, int64_t frames, int channels,
                       int64_t firstFrame, double gain, int bits, bool dither) {
  // A gain of 1 leaves every sample as it is (a NaN ends as 0 either way).
  if (gain == 1.0) {
    return dither ? Convert<false, true>(in, out, frames, channels, firstFrame, gain, bits)
                  : Convert<false, false>(in, out, frames, channels, firstFrame, gain, bits);
  }
  return dither ? Convert<true, true>(in, out, frames, channels, firstFrame, gain, bits)
                : Convert<true, false>(in, out, frames, channels, firstFrame, gain, bits);
}

}  // namespace

PcmFindings ToPcmBlock(const float* in, int32_t* out, int64_t frames, int channels,
                       int64_t firstFrame, double gain, int bits, bool dither) {
  return ConvertAny(in, out, frames, channels, firstFrame, gain, bits, dither);
}

PcmFindings ToPcmBlock(const float* in, int16_t* out, int64_t frames, int channels,
                       int64_t firstFrame, double gain, int bits, bool dither) {
  return ConvertAny(in, out, frames, channels, firstFrame, gain, bits, dither);
}

}  // namespace trieq_cli
