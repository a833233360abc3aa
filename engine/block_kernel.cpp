// The only file of the library written with SSE2 intrinsics.
#include "engine/block_kernel.h"

#include <emmintrin.h>

namespace trieq {

namespace {

// Lane 0 is the first channel, lane 1 the second. For a mono block lane 1
// holds zero coefficients, zero history and zero input, and computes zeros.
__m128d Lanes(double first, double second) { return _mm_set_pd(second, first); }
double LaneOf(__m128d v, int lane) {
  return lane == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

}  // namespace

// One section of both channels, in lanes: its coefficients and its output
// history. A section's input history is its predecessor's output history (see
// Chained), so only the first stage keeps one of its own. Copied from the
// sections when a call starts, stepped in registers, handed back at the end.
struct KernelStage {
  // Coefficients.
  __m128d b0, b1, b2, a1, a2;
  // Output history, single-precision values held widened: y[n-1], y[n-2].
  __m128d y1, y2;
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
  // into step by two literal frames first. The two values of each side are
  // adjacent, so one comparison of 16 bytes compares their bits.
  static bool Chained(const IirSection* previous, const IirSection* next) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&next->inHistory_[1]));
    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&previous->outHistory_[0]));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(in, out)) == 0xFFFF;
  }

 private:
  static __m128d Coefficient(double first, double second) { return Lanes(first, second); }
  static __m128d History(double first, double second) {
    return Lanes(static_cast<float>(first), static_cast<float>(second));
  }
};

namespace {

// The pipeline's parts are always inlined, so that the chains stay in
// registers rather than behind a reference.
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

// The pipeline. Each section's recursion is a loop-carried chain (y1 through
// a multiply, two subtractions, the narrowing and the widening), and section
// k + 1 needs section k's output of the same frame. Stepped in series within
// a frame, the sections' latencies would add up; instead, in iteration t,
// section k works on frame t - kSkew k (kSkew = 4), with what section k - 1
// produced four iterations earlier, so that the stages of one iteration are independent
// and a result is not wanted until long after it was made:
//
//   iteration        0   1   2   3   4   5   6   7   8   9  ...  n-1  ...  n+7
//   first section    f0  f1  f2  f3  f4  f5  f6  f7  f8  f9      fn-1
//   second section                   f0  f1  f2  f3  f4  f5      fn-5 ...
//   third section                                    f0  f1      fn-9 ...  fn-1
//
// The skew has to cover the latency of one step of the chain, so that a stage
// does not wait for the one before it; beyond that it only lengthens the
// fill, the drain and the rings. `scripts/bench` prints the kernel's
// time per frame against the chain limit (docs/performance.md).
//
// Only the chains, each section's y1, stay in registers (eight XMM registers
// on 32-bit x86 hold them and the temporaries). Everything else lives in
// memory, in `Rings`, for the last kSlots frames: each section's narrowed
// output (its own y2 and the next section's x1 and x2), the block's widened
// input likewise, and each section's full double output (the next section's
// x). A section's narrowed output thus serves as its own history and as the
// next section's input history, and the last section's is the block's
// sample: each frame is widened once on load and narrowed once on store.
// Ring slots are frame & kMask; the steady loop is unrolled by kSlots so that
// every slot is a constant. The fill (the first kSkew (k - 1) iterations), the
// drain (the last as many) and the whole of a call shorter than the fill are
// unrolled too, each iteration with just the stages that have a frame, so
// that no stage tests at run time.
// Frames between one section and the next in an iteration.
constexpr int32_t kSkew = 4;

template <int kSections>
struct Rings {
  static constexpr int kSlots = 8;  // a power of two, at least kSkew + 3
  static constexpr int kMask = kSlots - 1;
  __m128d narrowed[kSections][kSlots];  // section k's y for frame f in [k][f & kMask]
  __m128d input[kSlots];                // the block's x for frame f in [f & kMask]
  __m128d full[kSections][kSlots];      // section k's y in double, for section k + 1
};

// The y1 of each section: the values on the chains.
struct Chains {
  __m128d first, second, third;
};

// One call's pipeline, a local of RunPipeline: it borrows the block, the
// stages (their coefficients are read in place) and the rings.
template <int kChannels, int kSections>
class Pipeline {
 public:
  TRIEQ_KERNEL_INLINE Pipeline(float* block, const KernelStage* stages, Rings<kSections>* rings)
      : block_(block), coefficients_(stages), rings_(rings) {
    for (int k = 0; k < kSections; ++k) {
      // Frame -1 in the last slot, frame -2 in the one before.
      rings->narrowed[k][kMask] = stages[k].y1;
      rings->narrowed[k][kMask - 1] = stages[k].y2;
    }
    rings->input[kMask] = stages[0].x1;
    rings->input[kMask - 1] = stages[0].x2;
  }

  TRIEQ_KERNEL_INLINE void Run(int32_t frames, KernelStage* stages) {
    // Three plain variables rather than an array, so that nothing of them
    // is ever in memory.
    Chains y1;
    y1.first = stages[0].y1;
    y1.second = kSections > 1 ? stages[1].y1 : _mm_setzero_pd();
    y1.third = kSections > 2 ? stages[2].y1 : _mm_setzero_pd();

    if (frames < kFill) {
      Short<1>(y1, frames);
    } else {
      Fill<0>(y1);
      int32_t t = kFill;
      while (Steady<0>(y1, t, frames)) {
      }
    }

    // Frame n - 1 is in slot (n - 1) & kMask, frame n - 2 in (n - 2) & kMask
    // (for a single frame, the history put into the last slot at the start).
    const int last = (frames - 1) & kMask, before = (frames - 2) & kMask;
    stages[0].y1 = y1.first;
    if (kSections > 1) stages[1].y1 = y1.second;
    if (kSections > 2) stages[2].y1 = y1.third;
    for (int k = 0; k < kSections; ++k) stages[k].y2 = rings_->narrowed[k][before];
    stages[0].x1 = rings_->input[last];
    stages[0].x2 = rings_->input[before];
  }

 private:
  static constexpr int kSlots = Rings<kSections>::kSlots;
  static constexpr int kMask = Rings<kSections>::kMask;

  // Iterations before the last section's first frame.
  static constexpr int32_t kFill = kSkew * (kSections - 1);

  // Fill iteration kT (below kFill, and frames is at least kFill): the
  // sections that have reached frame 0, those below kT / kSkew + 1.
  template <int kT>
  TRIEQ_KERNEL_INLINE void Fill(Chains& y1) {
    if constexpr (kT < kFill) {
      Iteration<kT & kMask, 0, kT / kSkew + 1>(y1, kT);
      Fill<kT + 1>(y1);
    }
  }

  // The steady iterations, every stage on, kSlots of them per pass: the pass
  // starts at iteration kFill + a multiple of kSlots, so that its kPos-th
  // iteration has a constant slot. When the first section has run out of
  // frames (t = frames), the drain follows from that slot and the pass says
  // that the run is over.
  template <int kPos>
  TRIEQ_KERNEL_INLINE bool Steady(Chains& y1, int32_t& t, int32_t frames) {
    constexpr int kSlot = (kFill + kPos) & kMask;
    if (t == frames) {
      Drain<kSlot, 0>(y1, t);
      return false;
    }
    Iteration<kSlot, 0, kSections>(y1, t);
    ++t;
    if constexpr (kPos + 1 < kSlots) {
      return Steady<kPos + 1>(y1, t, frames);
    } else {
      return true;
    }
  }

  // Drain iteration frames + kE (below frames + kFill) in slot kSlot + kE:
  // the sections still short of the last frame, those from kE / kSkew + 1 on.
  template <int kSlot, int kE>
  TRIEQ_KERNEL_INLINE void Drain(Chains& y1, int32_t frames) {
    if constexpr (kE < kFill) {
      Iteration<(kSlot + kE) & kMask, kE / kSkew + 1, kSections>(y1, frames + kE);
      Drain<kSlot, kE + 1>(y1, frames);
    }
  }

  // A call of kN frames, fewer than kFill: all kN + kFill iterations
  // unrolled, each with the sections that have a frame in it, those whose
  // frame t - kSkew k lies in [0, kN).
  template <int kN>
  TRIEQ_KERNEL_INLINE void Short(Chains& y1, int32_t frames) {
    if constexpr (kN < kFill) {
      if (frames == kN) return ShortIterations<kN, 0>(y1);
      Short<kN + 1>(y1, frames);
    }
  }
  template <int kN, int kT>
  TRIEQ_KERNEL_INLINE void ShortIterations(Chains& y1) {
    if constexpr (kT < kN + kFill) {
      constexpr int kFirst = kT < kN ? 0 : (kT - kN) / kSkew + 1;
      constexpr int kEnd = kT / kSkew + 1 < kSections ? kT / kSkew + 1 : kSections;
      Iteration<kT & kMask, kFirst, kEnd>(y1, kT);
      ShortIterations<kN, kT + 1>(y1);
    }
  }

  // Iteration t (kSlot = t & kMask): sections kFirst to kEnd - 1, the last
  // first. When section k + 1 takes frame f it reads section k's slots
  // of frames f - 2 to f, and section k has written up to f + kSkew - 1; it
  // writes f + kSkew after that, into a slot that none of frames f - 2 to
  // f + kSkew - 1 occupies (kSlots is at least kSkew + 3).
  // Then the compiler is told that memory may have changed, so that it keeps
  // the rings in memory instead of taking registers for them.
  template <int kSlot, int kFirst, int kEnd>
  TRIEQ_KERNEL_INLINE void Iteration(Chains& y1, int32_t t) {
    if constexpr (kEnd - kFirst > 1) {
      Interleaved<kSlot, kFirst, kEnd>(y1, t);
    } else {
      if constexpr (kFirst <= 2 && 2 < kEnd) Stage<2, kSlot>(y1.third, t);
      if constexpr (kFirst <= 1 && 1 < kEnd) Stage<1, kSlot>(y1.second, t);
      if constexpr (kFirst == 0) Stage<0, kSlot>(y1.first, t);
      __asm__ __volatile__("" : : : "memory");
    }
  }

  // Iteration's work for sections kFirst to kEnd - 1 (two or three of
  // them), with the chains' steps issued one operation for all sections at
  // a time (the multiplies by a1, the subtractions, the a2 y2 terms, the
  // narrowings, the widenings), each group held together by Keep. The
  // chains' operations share the processor's add and conversion pipes;
  // grouped so, the chains go through them side by side instead of one
  // section's step queueing behind another's. Each section's arithmetic is
  // the same, in the same order, as in Stage. Sections a, b and c are kFirst,
  // kFirst + 1 and kFirst + 2 (c's values stay unused for two sections).
  template <int kSlot, int kFirst, int kEnd>
  TRIEQ_KERNEL_INLINE void Interleaved(Chains& chains, int32_t t) {
    constexpr int kCount = kEnd - kFirst;
    constexpr int kA = kFirst, kB = kFirst + 1, kC = kFirst + 2;
    static_assert(kCount == 2 || kCount == 3, "two or three sections side by side");
    __m128d& ya = ChainOf<kA>(chains);
    __m128d& yb = ChainOf<kB>(chains);
    __m128d& yc = ChainOf<kC < kSections ? kC : kB>(chains);
    __m128d sa, sb, sc, ma, mb, mc;
    __m128 na, nb, nc;
    if constexpr (kCount > 2) sc = Forward<kC, kSlot>(t);
    sb = Forward<kB, kSlot>(t);
    sa = Forward<kA, kSlot>(t);
    if constexpr (kCount > 2) mc = _mm_mul_pd(coefficients_[kC].a1, yc);
    mb = _mm_mul_pd(coefficients_[kB].a1, yb);
    ma = _mm_mul_pd(coefficients_[kA].a1, ya);
    Keep<kCount>(ma, mb, mc);
    if constexpr (kCount > 2) sc = _mm_sub_pd(sc, mc);
    sb = _mm_sub_pd(sb, mb);
    sa = _mm_sub_pd(sa, ma);
    Keep<kCount>(sa, sb, sc);
    // One a2 y2 product live at a time: eight XMM registers on 32-bit x86.
    if constexpr (kCount > 2) sc = _mm_sub_pd(sc, _mm_mul_pd(coefficients_[kC].a2, Older<kC, kSlot>()));
    sb = _mm_sub_pd(sb, _mm_mul_pd(coefficients_[kB].a2, Older<kB, kSlot>()));
    sa = _mm_sub_pd(sa, _mm_mul_pd(coefficients_[kA].a2, Older<kA, kSlot>()));
    Keep<kCount>(sa, sb, sc);
    if constexpr (kCount > 2) nc = _mm_cvtpd_ps(sc);
    nb = _mm_cvtpd_ps(sb);
    na = _mm_cvtpd_ps(sa);
    Keep<kCount>(na, nb, nc);
    if constexpr (kCount > 2) yc = _mm_cvtps_pd(nc);
    yb = _mm_cvtps_pd(nb);
    ya = _mm_cvtps_pd(na);
    Keep<kCount>(ya, yb, yc);
    if constexpr (kCount > 2) Results<kC, kSlot>(t, sc, nc, yc);
    Results<kB, kSlot>(t, sb, nb, yb);
    Results<kA, kSlot>(t, sa, na, ya);
    __asm__ __volatile__("" : : : "memory");
  }

  // Emits nothing; the compiler must take the first kCount values as
  // changed here, so it computes them all before and none of their uses
  // before.
  template <int kCount, typename V>
  static TRIEQ_KERNEL_INLINE void Keep(V& a, V& b, V& c) {
    if constexpr (kCount > 2) {
      __asm__("" : "+x"(a), "+x"(b), "+x"(c));
    } else {
      __asm__("" : "+x"(a), "+x"(b));
    }
  }

  template <int kStage>
  static TRIEQ_KERNEL_INLINE __m128d& ChainOf(Chains& chains) {
    if constexpr (kStage == 0) {
      return chains.first;
    } else if constexpr (kStage == 1) {
      return chains.second;
    } else {
      return chains.third;
    }
  }

  // Section kStage on frame t - kSkew * kStage:
  // y = ((((b0 x) + (b2 x2)) + (b1 x1)) - (a1 y1)) - (a2 y2) in double, exactly
  // as IirSection::Process evaluates it.
  template <int kStage, int kSlot>
  TRIEQ_KERNEL_INLINE void Stage(__m128d& y1, int32_t t) {
    const __m128d forward = Forward<kStage, kSlot>(t);
    const __m128d y = _mm_sub_pd(_mm_sub_pd(forward, _mm_mul_pd(coefficients_[kStage].a1, y1)),
                                 _mm_mul_pd(coefficients_[kStage].a2, Older<kStage, kSlot>()));
    const __m128 narrowed = _mm_cvtpd_ps(y);
    y1 = _mm_cvtps_pd(narrowed);
    Results<kStage, kSlot>(t, y, narrowed, y1);
  }

  // This frame's slot, the frame before's and the one before that's.
  template <int kStage, int kSlot>
  static constexpr int kSlotOf = (kSlot - kSkew * kStage + 2 * kSlots) & kMask;
  template <int kStage, int kSlot>
  static constexpr int kBefore = (kSlotOf<kStage, kSlot> + kMask) & kMask;
  template <int kStage, int kSlot>
  static constexpr int kTwoBefore = (kSlotOf<kStage, kSlot> + kMask - 1) & kMask;

  // Section kStage's ((b0 x) + (b2 x2)) + (b1 x1) for its frame; the first
  // section widens the block's sample and keeps it in the input ring.
  template <int kStage, int kSlot>
  TRIEQ_KERNEL_INLINE __m128d Forward(int32_t t) {
    constexpr int j = kSlotOf<kStage, kSlot>, j1 = kBefore<kStage, kSlot>,
                  j2 = kTwoBefore<kStage, kSlot>;
    const KernelStage& s = coefficients_[kStage];
    Rings<kSections>& r = *rings_;
    __m128d x, x1, x2;
    if constexpr (kStage == 0) {
      x = _mm_cvtps_pd(LoadFrame<kChannels>(block_ + t * kChannels));
      r.input[j] = x;
      x1 = r.input[j1];
      x2 = r.input[j2];
    } else {
      x = r.full[kStage - 1][j];
      x1 = r.narrowed[kStage - 1][j1];
      x2 = r.narrowed[kStage - 1][j2];
    }
    return AddInOrder(AddInOrder(_mm_mul_pd(s.b0, x), _mm_mul_pd(s.b2, x2)), _mm_mul_pd(s.b1, x1));
  }

  // a + b with a as the first operand of ADDPD, always: where both are NaN
  // the result is a's. The compiler may swap the operands of _mm_add_pd (the
  // sum is the same number either way), and would then pick the other NaN
  // in one instantiation or build and not in another; here an input NaN and
  // one made from an infinity can meet.
  static TRIEQ_KERNEL_INLINE __m128d AddInOrder(__m128d a, __m128d b) {
    __asm__("addpd %1, %0" : "+x"(a) : "x"(b));
    return a;
  }

  // Section kStage's y2: its narrowed output two frames back.
  template <int kStage, int kSlot>
  TRIEQ_KERNEL_INLINE __m128d Older() const {
    return rings_->narrowed[kStage][kTwoBefore<kStage, kSlot>];
  }

  // Section kStage's output y (narrowed, and widened again as y1) put where
  // the next section, its own next frames and the block find it.
  template <int kStage, int kSlot>
  TRIEQ_KERNEL_INLINE void Results(int32_t t, __m128d y, __m128 narrowed, __m128d y1) {
    constexpr int j = kSlotOf<kStage, kSlot>;
    Rings<kSections>& r = *rings_;
    r.narrowed[kStage][j] = y1;
    if constexpr (kStage + 1 < kSections) {
      r.full[kStage][j] = y;
    } else {
      StoreFrame<kChannels>(block_ + (t - kSkew * kStage) * kChannels, narrowed);
    }
  }

  float* const block_;
  const KernelStage* const coefficients_;  // kSections of them (their history is not used here)
  Rings<kSections>* const rings_;
};

template <int kChannels, int kSections>
__attribute__((noinline)) void RunPipeline(float* block, KernelStage* stages, int32_t frames) {
  Rings<kSections> rings;
  // The rings' address escapes, so that they are memory to the compiler.
  Rings<kSections>* const escaped = &rings;
  __asm__ __volatile__("" : : "r"(escaped) : "memory");
  Pipeline<kChannels, kSections> pipeline(block, stages, escaped);
  pipeline.Run(frames, stages);
}

template <int kChannels>
void RunPipeline(float* block, KernelStage* stages, int sectionCount, int32_t frames) {
  switch (sectionCount) {
    case 1: return RunPipeline<kChannels, 1>(block, stages, frames);
    case 2: return RunPipeline<kChannels, 2>(block, stages, frames);
    default: return RunPipeline<kChannels, 3>(block, stages, frames);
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
    for (int k = 0; k < sectionCount; ++k) {
      const KernelStage& s = stages[k];
      const __m128d x1 = k == 0 ? s.x1 : stages[k - 1].y1;
      const __m128d x2 = k == 0 ? s.x2 : stages[k - 1].y2;
      KernelStage::Store(sections[c][k], LaneOf(x1, c), LaneOf(x2, c), LaneOf(s.y1, c),
                         LaneOf(s.y2, c));
    }
  }
}

}  // namespace trieq
