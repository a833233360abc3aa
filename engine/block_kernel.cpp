// The only file of the library written with SSE2 intrinsics.
#include "engine/block_kernel.h"

#include <emmintrin.h>

#include <cstring>

namespace trieq {

namespace {

// Lane 0 is the first channel, lane 1 the second. For a mono block lane 1
// holds zero coefficients, zero history and zero input, and computes zeros.
__m128d Lanes(double first, double second) { return _mm_set_pd(second, first); }
double FirstLane(__m128d v) { return _mm_cvtsd_f64(v); }
double SecondLane(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// One section of both channels, in lanes: its coefficients and its output
// history. A section's input history is its predecessor's output history (see
// Chained), so only the first stage keeps one of its own. Copied from the
// sections when a call starts, stepped in registers, handed back at the end.
struct KernelStage {
  // Coefficients.
  __m128d b0, b1, b2, a1, a2;
  // Output history, single-precision values held widened: y[n-1], y[n-2],
  // and y[n-3], which the next section needs as its x2.
  __m128d y1, y2, y3;
  // Input history (first stage only): x[n-1], x[n-2].
  __m128d x1, x2;

  // `second` is null for a mono block. History is loaded as Process loads
  // it: narrowed (exact, it is a float already) and widened.
  void Load(const IirSection* first, const IirSection* second) {
    b0 = Coefficient(first->numCoeffs_[0], second ? second->numCoeffs_[0] : 0.0);
    b1 = Coefficient(first->numCoeffs_[1], second ? second->numCoeffs_[1] : 0.0);
    b2 = Coefficient(first->numCoeffs_[2], second ? second->numCoeffs_[2] : 0.0);
    a1 = Coefficient(first->denCoeffs_[0], second ? second->denCoeffs_[0] : 0.0);
    a2 = Coefficient(first->denCoeffs_[1], second ? second->denCoeffs_[1] : 0.0);
    x1 = History(first->inHistory_[1], second ? second->inHistory_[1] : 0.0);
    x2 = History(first->inHistory_[2], second ? second->inHistory_[2] : 0.0);
    y1 = History(first->outHistory_[0], second ? second->outHistory_[0] : 0.0);
    y2 = History(first->outHistory_[1], second ? second->outHistory_[1] : 0.0);
    y3 = _mm_setzero_pd();  // shifted out before anything reads it
  }

  // Hands the history back: inputs (x1, x2), outputs (y1, y2); the most
  // recent input is x1 again, as Process leaves it.
  static void Store(IirSection* s, double x1, double x2, double y1, double y2) {
    s->inHistory_[0] = x1;
    s->inHistory_[1] = x1;
    s->inHistory_[2] = x2;
    s->outHistory_[0] = y1;
    s->outHistory_[1] = y2;
  }

  // Whether section `next` of a channel remembers as its inputs exactly the
  // outputs `previous` remembers. The run keeps it so from the start: both
  // begin at zero, and every frame writes the same narrowed value into both
  // (previous's y, next's x). Sections put together otherwise are brought
  // into step by two literal frames first.
  static bool Chained(const IirSection* previous, const IirSection* next) {
    return SameBits(next->inHistory_[1], previous->outHistory_[0]) &&
           SameBits(next->inHistory_[2], previous->outHistory_[1]);
  }

 private:
  static __m128d Coefficient(double first, double second) { return Lanes(first, second); }
  static __m128d History(double first, double second) {
    return Lanes(static_cast<float>(first), static_cast<float>(second));
  }
};

namespace {

// The pipeline's parts are always inlined, so that the stages' values stay
// in registers rather than behind a reference.
#define TRIEQ_KERNEL_INLINE inline __attribute__((always_inline))

// A frame of one or two interleaved floats (upper lanes zero), and the low
// one or two floats of a vector stored back.
template <int kChannels>
TRIEQ_KERNEL_INLINE __m128 LoadFrame(const float* p) {
  if constexpr (kChannels == 1) {
    return _mm_load_ss(p);
  } else {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
}

template <int kChannels>
TRIEQ_KERNEL_INLINE void StoreFrame(float* p, __m128 v) {
  if constexpr (kChannels == 1) {
    _mm_store_ss(p, v);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
  }
}

// One frame of a section: y = ((((b0 x) + (b2 x2)) + (b1 x1)) - (a1 y1)) -
// (a2 y2) in double, exactly as IirSection::Process evaluates it, with x the
// full double input and x1, x2 the inputs before it, narrowed and widened.
// Returns y; `narrowed` receives y rounded to float, the new y1.
TRIEQ_KERNEL_INLINE __m128d Step(KernelStage& s, __m128d x, __m128d x1, __m128d x2,
                                 __m128& narrowed) {
  const __m128d forward =
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, x), _mm_mul_pd(s.b2, x2)), _mm_mul_pd(s.b1, x1));
  const __m128d y = _mm_sub_pd(_mm_sub_pd(forward, _mm_mul_pd(s.a1, s.y1)), _mm_mul_pd(s.a2, s.y2));
  s.y3 = s.y2;
  s.y2 = s.y1;
  narrowed = _mm_cvtpd_ps(y);
  s.y1 = _mm_cvtps_pd(narrowed);
  return y;
}

// The pipeline. Each section's recursion is a loop-carried chain (y1 through
// a multiply, two subtractions, the narrowing and the widening), and section
// k + 1 needs section k's output of the same frame. Stepped in series within
// a frame, the sections' latencies would add up; instead, in iteration t,
// section k works on frame t - k, with what section k - 1 produced in
// iteration t - 1, so that the stages of one iteration are independent and
// overlap:
//
//   iteration        0    1    2    3   ...  n-1    n    n+1
//   first section    f0   f1   f2   f3       fn-1
//   second section        f0   f1   f2       fn-2   fn-1
//   third section              f0   f1       fn-3   fn-2  fn-1
//
// The stages run last first, so that when section k + 1 takes frame f,
// section k has done f and not yet f + 1: its y1, y2, y3 are then frame f,
// f - 1 and f - 2 narrowed, which are section k + 1's x (narrowed), x1 and
// x2. One narrowing thus serves a section's own y1 and the next section's
// input history, and the last section's is the block's sample: each frame is
// widened once on load and narrowed once on store. Between stages, in1 and in2
// carry the full double output of one frame.
//
// The first and last kSections - 1 iterations (the ramps) test which stages
// have a frame; the iterations in between run every stage unconditionally.
template <int kChannels, int kSections>
__attribute__((noinline)) void Pipeline(float* block, KernelStage* stages, int32_t frames) {
  KernelStage s0 = stages[0];
  KernelStage s1 = kSections > 1 ? stages[1] : stages[0];
  KernelStage s2 = kSections > 2 ? stages[2] : stages[0];
  __m128d in1 = _mm_setzero_pd(), in2 = _mm_setzero_pd();

  auto iteration = [&](int32_t t, bool ramp) __attribute__((always_inline)) {
    __m128 narrowed;
    if constexpr (kSections == 3) {
      const int32_t f = t - 2;
      if (!ramp || (f >= 0 && f < frames)) {
        Step(s2, in2, s1.y2, s1.y3, narrowed);
        StoreFrame<kChannels>(block + f * kChannels, narrowed);
      }
    }
    if constexpr (kSections >= 2) {
      const int32_t f = t - 1;
      if (!ramp || (f >= 0 && f < frames)) {
        const __m128d y = Step(s1, in1, s0.y2, s0.y3, narrowed);
        if constexpr (kSections == 2) {
          StoreFrame<kChannels>(block + f * kChannels, narrowed);
        } else {
          in2 = y;
        }
      }
    }
    if (!ramp || t < frames) {
      const __m128d x = _mm_cvtps_pd(LoadFrame<kChannels>(block + t * kChannels));
      const __m128d y = Step(s0, x, s0.x1, s0.x2, narrowed);
      s0.x2 = s0.x1;
      s0.x1 = x;
      if constexpr (kSections == 1) {
        StoreFrame<kChannels>(block + t * kChannels, narrowed);
      } else {
        in1 = y;
      }
    }
  };

  constexpr int32_t kRamp = kSections - 1;
  int32_t t = 0;
  for (; t < kRamp && t < frames + kRamp; ++t) iteration(t, true);
  for (; t < frames; ++t) iteration(t, false);
  for (; t < frames + kRamp; ++t) iteration(t, true);

  stages[0] = s0;
  if (kSections > 1) stages[1] = s1;
  if (kSections > 2) stages[2] = s2;
}

template <int kChannels>
void RunPipeline(float* block, KernelStage* stages, int sectionCount, int32_t frames) {
  switch (sectionCount) {
    case 1: return Pipeline<kChannels, 1>(block, stages, frames);
    case 2: return Pipeline<kChannels, 2>(block, stages, frames);
    default: return Pipeline<kChannels, 3>(block, stages, frames);
  }
}

// The definition itself over the first `frames` (at most 2) frames.
void LiteralFrames(float* block, int channels,
                   IirSection* const (&sections)[kMaxKernelChannels][kMaxKernelSections],
                   int sectionCount, int32_t frames) {
  double work[kMaxKernelChannels][2];
  for (int c = 0; c < channels; ++c) {
    for (int32_t i = 0; i < frames; ++i) work[c][i] = block[i * channels + c];
  }
  for (int k = 0; k < sectionCount; ++k) {
    for (int c = 0; c < channels; ++c) sections[c][k]->Process(work[c], frames);
  }
  for (int c = 0; c < channels; ++c) {
    for (int32_t i = 0; i < frames; ++i) block[i * channels + c] = static_cast<float>(work[c][i]);
  }
}

}  // namespace

void FilterInterleaved(float* block, int channels,
                       IirSection* const (&sections)[kMaxKernelChannels][kMaxKernelSections],
                       int sectionCount, int32_t frames) {
  if (frames <= 0 || sectionCount <= 0 || sectionCount > kMaxKernelSections) return;
  if (channels != 1 && channels != 2) return;

  bool chained = true;
  for (int c = 0; c < channels; ++c) {
    for (int k = 1; k < sectionCount; ++k) {
      chained = chained && KernelStage::Chained(sections[c][k - 1], sections[c][k]);
    }
  }
  if (!chained) {
    // Two frames through every section put each one's input history in step
    // with its predecessor's output history.
    const int32_t first = frames < 2 ? frames : 2;
    LiteralFrames(block, channels, sections, sectionCount, first);
    block += first * channels;
    frames -= first;
    if (frames == 0) return;
  }

  KernelStage stages[kMaxKernelSections];
  for (int k = 0; k < sectionCount; ++k) {
    stages[k].Load(sections[0][k], channels == 2 ? sections[1][k] : nullptr);
  }
  if (channels == 2) {
    RunPipeline<2>(block, stages, sectionCount, frames);
  } else {
    RunPipeline<1>(block, stages, sectionCount, frames);
  }
  // Section k's inputs are section k - 1's outputs; the first section's are
  // the block's own.
  for (int c = 0; c < channels; ++c) {
    double (*lane)(__m128d) = c == 0 ? FirstLane : SecondLane;
    for (int k = 0; k < sectionCount; ++k) {
      const KernelStage& s = stages[k];
      const __m128d x1 = k == 0 ? s.x1 : stages[k - 1].y1;
      const __m128d x2 = k == 0 ? s.x2 : stages[k - 1].y2;
      KernelStage::Store(sections[c][k], lane(x1), lane(x2), lane(s.y1), lane(s.y2));
    }
  }
}

}  // namespace trieq
