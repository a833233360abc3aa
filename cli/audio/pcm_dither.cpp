#include "audio/pcm_dither.h"

#include <emmintrin.h>

#include "audio/dither.h"
#include "audio/sample_conversion.h"

namespace trieq_cli {

namespace {

// Two samples at once, the lanes in the order of `in`: each step is the
// scalar ToPcm's, in the same order and rounding (SSE2 arithmetic on
// doubles is IEEE's, as the scalar code's is), so the bits are the same.
// The clipping is branch-free: min and max against the limits, with the
// operands in the order that lets a NaN through, then NaN masked to 0.
struct PairConverter {
  __m128d gain, scale, top, bottom, shifter;
  __m128i shift;

  PairConverter(double g, int bits) {
    const double s = static_cast<double>(int64_t{1} << (bits - 1));
    gain = _mm_set1_pd(g);
    scale = _mm_set1_pd(s);
    top = _mm_set1_pd(s - 1.0);
    bottom = _mm_set1_pd(-s);
    shifter = _mm_set1_pd(6755399441055744.0);  // RoundToWhole's 1.5 * 2^52
    shift = _mm_cvtsi32_si128(32 - bits);
  }

  // in[0], in[1] with dither d into out[0], out[1]; returns how many
  // saturated (0 to 2).
  int Convert(const float* in, __m128d d, int32_t* out) const {
    const __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    const __m128d v = _mm_mul_pd(_mm_cvtps_pd(pair), gain);
    __m128d q = _mm_add_pd(_mm_mul_pd(v, scale), d);
    q = _mm_sub_pd(_mm_add_pd(q, shifter), shifter);
    const int over = _mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(q, top), _mm_cmplt_pd(q, bottom)));
    // MINPD and MAXPD give their second operand when either is NaN.
    const __m128d limited = _mm_max_pd(bottom, _mm_min_pd(top, q));
    const __m128d whole = _mm_and_pd(limited, _mm_cmpord_pd(q, q));
    const __m128i ints = _mm_sll_epi32(_mm_cvtpd_epi32(whole), shift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), ints);
    return (over & 1) + (over >> 1);
  }
};

}  // namespace

int64_t ToPcmDithered(const float* in, int32_t* out, int64_t frames, int channels,
                      int64_t firstFrame, double gain, int bits) {
  const PairConverter pairs(gain, bits);
  int64_t clipped = 0;
  if (channels == 2) {
    for (int64_t f = 0; f < frames; ++f) {
      const int64_t frame = firstFrame + f;
      const __m128d d = _mm_set_pd(DitherAt(1, frame), DitherAt(0, frame));
      clipped += pairs.Convert(in + 2 * f, d, out + 2 * f);
    }
    return clipped;
  }
  int64_t f = 0;
  for (; f + 1 < frames; f += 2) {
    const int64_t frame = firstFrame + f;
    const __m128d d = _mm_set_pd(DitherAt(0, frame + 1), DitherAt(0, frame));
    clipped += pairs.Convert(in + f, d, out + f);
  }
  if (f < frames) {
    bool c = false;
    out[f] = ToPcm(static_cast<double>(in[f]) * gain, bits, DitherAt(0, firstFrame + f), &c);
    clipped += c ? 1 : 0;
  }
  return clipped;
}

}  // namespace trieq_cli
