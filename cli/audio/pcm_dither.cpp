#include "audio/pcm_dither.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "audio/dither.h"
#include "audio/sample_conversion.h"

namespace trieq_cli {

namespace {

// DitherAt for two samples whose 32-bit halves of DitherBits are `pair`'s
// low and high halves: each half's two quarters summed as 32-bit integers,
// less 2^16 - 1, made a double and scaled, (s + 1 - 2^16) / 2^16 for
// DitherAt's (s + 1) / 2^16 - 1; each step exact, as DitherAt's are, so the
// values are the same. DitherFour does two such pairs at once.
inline __m128i CentredSums(__m128i halves) {
  const __m128i sums =
      _mm_add_epi32(_mm_srli_epi32(halves, 16), _mm_and_si128(halves, _mm_set1_epi32(0xFFFF)));
  return _mm_add_epi32(sums, _mm_set1_epi32(1 - 65536));
}

inline __m128d DitherPair(uint64_t pair) {
  const __m128i centred = CentredSums(_mm_cvtsi64_si128(static_cast<int64_t>(pair)));
  return _mm_mul_pd(_mm_cvtepi32_pd(centred), _mm_set1_pd(1.0 / 65536.0));
}

inline void DitherFour(uint64_t first, uint64_t second, __m128d* d01, __m128d* d23) {
  const __m128i centred =
      CentredSums(_mm_set_epi64x(static_cast<int64_t>(second), static_cast<int64_t>(first)));
  *d01 = _mm_mul_pd(_mm_cvtepi32_pd(centred), _mm_set1_pd(1.0 / 65536.0));
  *d23 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(centred, centred)),
                    _mm_set1_pd(1.0 / 65536.0));
}

// One sample's dither in the low lane, 0 in the high one.
inline __m128d DitherOne(int channel, int64_t frame) { return _mm_set_sd(DitherAt(channel, frame)); }

// Samples two at a time, the lanes in the order of `in`: each step is the
// scalar ToPcm's, in the same order and rounding (SSE2 arithmetic on
// doubles is IEEE's, as the scalar code's is), so the bits are the same.
// With kGain false the gain is 1 and its product, the sample itself, is not
// computed; with kDither false nothing is added before the rounding (ToPcm
// adds 0, which changes no value but a zero's sign, and the rounding makes
// every zero +0). `Out` is int32_t or int16_t, the integers left-justified
// in it.
//
// A block is done in one of two ways. Plain, it is converted on the
// assumption that every sample is finite and none saturates, so that there
// is nothing to clip and no NaN to mask: CVTPD2DQ rounds, which in the
// default rounding mode (to nearest, ties to even; Convert checks) gives
// the whole number RoundToWhole gives. Kept as it goes, to say afterwards
// whether the assumption held: into 32 bits, the largest and smallest
// values before rounding (rounding keeps their order, so these rounded are
// the extremes of the whole numbers) and their sum (not finite where any
// value is not); into 16 bits, the extremes of the whole numbers packed
// into 16 bits with saturation, where a NaN, an infinity and anything
// beyond the 32-bit range come out of CVTPD2DQ as the most negative value
// and end as -2^15, and anything else beyond 16 bits saturates (so for
// 16-bit samples a value at either limit is taken as having gone past it);
// and the floats' largest magnitude (MAXPS with the accumulator second
// passes over a NaN). Where it did not hold, the block is done again, exactly:
// RoundToWhole's steps, branch-free clipping by min and max against the
// limits, with the operands in the order that lets a NaN through, then NaN
// masked to 0; the saturated lanes counted in 64-bit lanes, the magnitudes
// of the results and of the products kept, and whether any product was
// NaN or infinite ("not less than infinity" holds for both).
template <bool kGain, bool kDither, bool kExact, typename Out>
struct Converter {
  __m128d gain, scale, top, bottom, shifter, magnitude, infinity;
  __m128 floatMagnitude;
  __m128i shift;
  bool shifted;
  int bits;
  // Plain: the extremes and the sum of the values before rounding (into 32
  // bits) or the extremes of the packed whole numbers (into 16), and the
  // floats' largest magnitude.
  __m128d high = _mm_setzero_pd();
  __m128d low = _mm_setzero_pd();
  __m128d sum = _mm_setzero_pd();
  __m128i high16 = _mm_setzero_si128();
  __m128i low16 = _mm_setzero_si128();
  __m128 largestFloat = _mm_setzero_ps();
  // Exact: the saturated lanes, the results' largest magnitude, the
  // products' and whether any is not finite.
  __m128i clipped = _mm_setzero_si128();
  __m128d wholePeak = _mm_setzero_pd();
  __m128d largest = _mm_setzero_pd();
  __m128d nonFinite = _mm_setzero_pd();

  Converter(double g, int b) : bits(b) {
    const double s = static_cast<double>(int64_t{1} << (bits - 1));
    gain = _mm_set1_pd(g);
    scale = _mm_set1_pd(s);
    top = _mm_set1_pd(s - 1.0);
    bottom = _mm_set1_pd(-s);
    shifter = _mm_set1_pd(6755399441055744.0);  // RoundToWhole's 1.5 * 2^52
    magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    infinity = _mm_set1_pd(__builtin_inf());
    floatMagnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const int by = static_cast<int>(8 * sizeof(Out)) - bits;
    shift = _mm_cvtsi32_si128(by);
    shifted = by != 0;
  }

  void Look(__m128 samples) {
    if (!kExact) largestFloat = _mm_max_ps(_mm_and_ps(samples, floatMagnitude), largestFloat);
  }

  // Two floats (the low half of `pair`) with dither d, as two whole
  // numbers in the low half of the result.
  __m128i Whole(__m128 pair, __m128d d) {
    __m128d v = _mm_cvtps_pd(pair);
    if (kGain) v = _mm_mul_pd(v, gain);
    if (kExact) {
      const __m128d size = _mm_and_pd(v, magnitude);
      largest = _mm_max_pd(size, largest);
      nonFinite = _mm_or_pd(nonFinite, _mm_cmpnlt_pd(size, infinity));
    }
    __m128d q = _mm_mul_pd(v, scale);
    if (kDither) q = _mm_add_pd(q, d);
    if (!kExact) {
      if (sizeof(Out) == 4) {
        high = _mm_max_pd(q, high);
        low = _mm_min_pd(q, low);
        sum = _mm_add_pd(sum, q);
      }
      return _mm_cvtpd_epi32(q);
    }
    q = _mm_sub_pd(_mm_add_pd(q, shifter), shifter);
    // MINPD and MAXPD give their second operand when either is NaN.
    const __m128d limited = _mm_max_pd(bottom, _mm_min_pd(top, q));
    const __m128d number = _mm_cmpord_pd(q, q);
    // Saturated: limited where it was not NaN.
    const __m128d over = _mm_and_pd(_mm_cmpneq_pd(limited, q), number);
    clipped = _mm_sub_epi64(clipped, _mm_castpd_si128(over));  // a lane of all ones is -1
    const __m128d result = _mm_and_pd(limited, number);
    wholePeak = _mm_max_pd(wholePeak, _mm_and_pd(result, magnitude));
    return _mm_cvtpd_epi32(result);
  }

  // The low `n` (1, 2 or 4) of the four 32-bit lanes of `whole`, shifted
  // into place, into out. (The lanes past `n` hold whole numbers of 0.)
  template <int n>
  void Store(__m128i whole, Out* out) {
    if (sizeof(Out) == 2 && !kExact) {
      whole = _mm_packs_epi32(whole, whole);
      high16 = _mm_max_epi16(high16, whole);
      low16 = _mm_min_epi16(low16, whole);
      if (shifted) whole = _mm_sll_epi16(whole, shift);
    } else {
      if (shifted) whole = _mm_sll_epi32(whole, shift);
      if (sizeof(Out) == 2) whole = _mm_packs_epi32(whole, whole);  // in range: exact
    }
    std::memcpy(out, &whole, n * sizeof(Out));
  }

  // in[0] with dither d (its low lane; the high lane 0) into out[0].
  void One(const float* in, __m128d d, Out* out) {
    const __m128 one = _mm_load_ss(in);
    Look(one);
    Store<1>(Whole(one, d), out);
  }

  // in[0], in[1] with dither d into out[0], out[1].
  void Two(const float* in, __m128d d, Out* out) {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    Look(pair);
    Store<2>(Whole(pair, d), out);
  }

  // in[0..3] with dithers d01, d23 into out[0..3].
  void Four(const float* in, __m128d d01, __m128d d23, Out* out) {
    const __m128 four = _mm_loadu_ps(in);
    Look(four);
    const __m128i lowHalf = Whole(four, d01);
    const __m128i highHalf = Whole(_mm_movehl_ps(four, four), d23);
    Store<4>(_mm_unpacklo_epi64(lowHalf, highHalf), out);
  }

  static double Most(__m128d pair) {
    return _mm_cvtsd_f64(_mm_max_sd(pair, _mm_unpackhi_pd(pair, pair)));
  }
  static double Least(__m128d pair) {
    return _mm_cvtsd_f64(_mm_min_sd(pair, _mm_unpackhi_pd(pair, pair)));
  }

  // Plain: the extremes of the whole numbers, or false where they show
  // that the block was not as assumed.
  bool Extremes(double* most, double* least) const {
    if (sizeof(Out) == 4) {
      const __m128d total = _mm_add_sd(sum, _mm_unpackhi_pd(sum, sum));
      *most = RoundToWhole(Most(high));
      *least = RoundToWhole(Least(low));
      return std::isfinite(_mm_cvtsd_f64(total));
    }
    int16_t highs[8], lows[8];
    std::memcpy(highs, &high16, sizeof highs);
    std::memcpy(lows, &low16, sizeof lows);
    int most16 = 0, least16 = 0;
    for (int k = 0; k < 8; ++k) {
      most16 = highs[k] > most16 ? highs[k] : most16;
      least16 = lows[k] < least16 ? lows[k] : least16;
    }
    *most = most16;
    *least = least16;
    return most16 < 32767 && least16 > -32768;
  }

  // Plain: the findings, or false where the block was not as assumed.
  bool PlainFindings(double g, PcmFindings* found) const {
    double most = 0.0, least = 0.0;
    if (!Extremes(&most, &least) || most > _mm_cvtsd_f64(top) || least < _mm_cvtsd_f64(bottom)) {
      return false;
    }
    found->peak = static_cast<int64_t>(std::fmax(most, -least)) << (32 - bits);
    float lanes[4];
    _mm_storeu_ps(lanes, largestFloat);
    float m = 0.0f;
    for (float lane : lanes) m = lane > m ? lane : m;
    // |in * gain| is |in| * |gain| exactly, and rounding keeps the order:
    // the largest product is the largest sample times the gain.
    found->largest = static_cast<double>(m) * std::fabs(g);
    return true;
  }

  // Exact: the findings.
  PcmFindings ExactFindings() const {
    PcmFindings found;
    found.clipped =
        _mm_cvtsi128_si64(clipped) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(clipped, clipped));
    found.peak = static_cast<int64_t>(Most(wholePeak)) << (32 - bits);
    found.largest = Most(largest);
    found.nonFinite = _mm_movemask_pd(nonFinite) != 0;
    return found;
  }
};

// Channel 0's two quarters of the bits z and z + one frame give, as a pair.
inline uint64_t MonoPair(uint64_t z) {
  return (DitherMix(z) & 0xFFFFFFFFull) | DitherMix(z + kDitherFrameStep) << 32;
}

// The whole block through `pairs`. The dither's positions go up by a fixed
// step from frame to frame and from pair to pair (dither.h).
template <bool kGain, bool kDither, bool kExact, typename Out>
void Run(Converter<kGain, kDither, kExact, Out>& pairs, const float* in, Out* out, int64_t frames,
         int channels, int64_t f0) {
  const int64_t count = frames * channels;
  int64_t i = 0;
  const __m128d none = _mm_setzero_pd();
  if (!kDither) {
    for (; i + 3 < count; i += 4) pairs.Four(in + i, none, none, out + i);
    for (; i < count; ++i) pairs.One(in + i, none, out + i);
  } else if (channels == 2) {
    uint64_t z = DitherStart(0, f0);
    for (; i + 3 < count; i += 4, z += 2 * kDitherFrameStep) {
      __m128d d01, d23;
      DitherFour(DitherMix(z), DitherMix(z + kDitherFrameStep), &d01, &d23);
      pairs.Four(in + i, d01, d23, out + i);
    }
    if (i < count) pairs.Two(in + i, DitherPair(DitherMix(z)), out + i);
  } else if (channels > 2) {
    // Frame by frame, channels 2k and 2k + 1 side by side with the halves
    // of their pair's bits, an odd last channel alone.
    const int paired = channels & ~1;
    uint64_t start = DitherStart(0, f0);
    for (int64_t f = 0; f < frames; ++f, i += channels, start += kDitherFrameStep) {
      uint64_t z = start;
      for (int c = 0; c < paired; c += 2, z += kDitherGamma) {
        pairs.Two(in + i + c, DitherPair(DitherMix(z)), out + i + c);
      }
      if (paired < channels) pairs.One(in + i + paired, DitherOne(paired, f0 + f), out + i + paired);
    }
  } else {
    uint64_t z = DitherStart(0, f0);
    for (; i + 3 < count; i += 4, z += 4 * kDitherFrameStep) {
      __m128d d01, d23;
      DitherFour(MonoPair(z), MonoPair(z + 2 * kDitherFrameStep), &d01, &d23);
      pairs.Four(in + i, d01, d23, out + i);
    }
    for (; i + 1 < count; i += 2, z += 2 * kDitherFrameStep) {
      pairs.Two(in + i, DitherPair(MonoPair(z)), out + i);
    }
    if (i < count) pairs.One(in + i, DitherOne(0, f0 + i), out + i);
  }
}

template <bool kGain, bool kDither, typename Out>
PcmFindings Convert(const float* in, Out* out, int64_t frames, int channels, int64_t firstFrame,
                    double gain, int bits) {
  // The plain way rounds as RoundToWhole does only in the default rounding
  // mode.
  const bool nearest = (_mm_getcsr() & 0x6000) == 0;
  if (nearest) {
    Converter<kGain, kDither, false, Out> plain(gain, bits);
    Run(plain, in, out, frames, channels, firstFrame);
    PcmFindings found;
    if (plain.PlainFindings(gain, &found)) return found;
  }
  Converter<kGain, kDither, true, Out> exact(gain, bits);
  Run(exact, in, out, frames, channels, firstFrame);
  return exact.ExactFindings();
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
