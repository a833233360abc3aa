// cr_math_sweep [COUNT [THREADS]]: CrAtan and CrExp10 against MPFR over
// arguments 0 to COUNT - 1 of cr_args.h (default 10^9 each), on THREADS
// threads (default: half the processors). Prints, per function, the
// arguments checked, the misrounded ones (the first few in full), how many
// the fast evaluation left to the accurate one, and the time taken. Exits 1
// on any misrounded result. Far too long for the suite: scripts/cr-math-sweep.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "cr_args.h"
#include "mpfr_reference.h"
#include "support/cr_math.h"
#include "support/cr_math_detail.h"

namespace {

using trieq_test::BitsOf;

struct Tally {
  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> misrounded{0};
  std::atomic<uint64_t> accurate{0};
};

std::mutex printLock;

void Report(const char* name, double x, double got, double want) {
  std::lock_guard<std::mutex> lock(printLock);
  std::printf("MISROUNDED %s(%a) = %a, MPFR %a\n", name, x, got, want);
}

constexpr uint64_t kChunk = 1 << 16;

void Work(uint64_t count, std::atomic<uint64_t>* next, Tally* atan, Tally* exp10) {
  trieq_test::UseDoubleExponents();
  trieq_test::MpfrReference ref;
  for (;;) {
    const uint64_t begin = next->fetch_add(kChunk);
    if (begin >= count) return;
    const uint64_t end = begin + kChunk < count ? begin + kChunk : count;
    uint64_t badA = 0, badE = 0, slowA = 0, slowE = 0;
    for (uint64_t i = begin; i < end; ++i) {
      double out;
      const double xa = trieq_test::AtanArgument(i);
      const double a = trieq::CrAtan(xa);
      const double wantA = ref.Atan(xa);
      if (BitsOf(a) != BitsOf(wantA)) {
        if (atan->misrounded.load() + badA < 20) Report("atan", xa, a, wantA);
        ++badA;
      }
      const double axa = xa < 0.0 ? -xa : xa;
      if (axa >= 0x1p-29 && axa <= 0x1p60 && !trieq::cr_detail::AtanFast(axa, &out)) ++slowA;

      const double xe = trieq_test::Exp10Argument(i);
      const double e = trieq::CrExp10(xe);
      const double wantE = ref.Exp10(xe);
      if (BitsOf(e) != BitsOf(wantE)) {
        if (exp10->misrounded.load() + badE < 20) Report("exp10", xe, e, wantE);
        ++badE;
      }
      const double axe = xe < 0.0 ? -xe : xe;
      if (axe >= 0x1p-56 && xe >= -324.0 && xe <= 309.0 &&
          !trieq::cr_detail::Exp10Fast(xe, &out)) {
        ++slowE;
      }
    }
    atan->checked += end - begin;
    exp10->checked += end - begin;
    atan->misrounded += badA;
    exp10->misrounded += badE;
    atan->accurate += slowA;
    exp10->accurate += slowE;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000u;
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                              : std::thread::hardware_concurrency() / 2;
  if (threads == 0) threads = 1;

  const auto start = std::chrono::steady_clock::now();
  std::atomic<uint64_t> next{0};
  Tally atan, exp10;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(Work, count, &next, &atan, &exp10);
  for (std::thread& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (const auto& [name, tally] : {std::pair<const char*, Tally*>{"atan", &atan},
                                    std::pair<const char*, Tally*>{"exp10", &exp10}}) {
    std::printf("%s: %" PRIu64 " arguments, %" PRIu64 " misrounded, %" PRIu64
                " left by the fast evaluation to the accurate one\n",
                name, tally->checked.load(), tally->misrounded.load(), tally->accurate.load());
  }
  std::printf("%.0f s on %u threads\n", seconds, threads);
  return atan.misrounded.load() + exp10.misrounded.load() == 0 ? 0 : 1;
}
