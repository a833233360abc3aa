#include "engine/cascade.h"

namespace trieq {

namespace {

// kSections runners in series, as nested members rather than an array, so
// that the compiler keeps every coefficient and history value in a register.
template <int kSections>
struct Series {
  IirSection::Runner head;
  Series<kSections - 1> tail;

  explicit Series(IirSection* const* sections) : head(*sections[0]), tail(sections + 1) {}
  double Step(double x) { return tail.Step(head.Step(x)); }
  void StoreInto(IirSection* const* sections) const {
    head.StoreInto(*sections[0]);
    tail.StoreInto(sections + 1);
  }
};

template <>
struct Series<0> {
  explicit Series(IirSection* const*) {}
  double Step(double x) { return x; }
  void StoreInto(IirSection* const*) const {}
};

template <int kSections>
void OneChain(SectionChain& chain, int32_t frames) {
  Series<kSections> series(chain.sections);
  double* samples = chain.samples;
  for (int32_t i = 0; i < frames; ++i) samples[i] = series.Step(samples[i]);
  series.StoreInto(chain.sections);
}

template <int kSections>
void TwoChains(SectionChain& first, SectionChain& second, int32_t frames) {
  Series<kSections> a(first.sections);
  Series<kSections> b(second.sections);
  double* x = first.samples;
  double* y = second.samples;
  for (int32_t i = 0; i < frames; ++i) {
    x[i] = a.Step(x[i]);
    y[i] = b.Step(y[i]);
  }
  a.StoreInto(first.sections);
  b.StoreInto(second.sections);
}

}  // namespace

void ProcessChains(SectionChain* chains, int chainCount, int32_t frames) {
  if (frames <= 0) return;
  if (chainCount == 2) {
    switch (chains[0].count) {
      case 1: return TwoChains<1>(chains[0], chains[1], frames);
      case 2: return TwoChains<2>(chains[0], chains[1], frames);
      default: break;
    }
    // Two chains of three hold more state than the registers do: one at a
    // time is faster.
    ProcessChains(chains, 1, frames);
    ProcessChains(chains + 1, 1, frames);
    return;
  }
  switch (chains[0].count) {
    case 1: return OneChain<1>(chains[0], frames);
    case 2: return OneChain<2>(chains[0], frames);
    case 3: return OneChain<3>(chains[0], frames);
    default: return;
  }
}

}  // namespace trieq
