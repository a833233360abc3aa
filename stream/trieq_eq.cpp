// The streaming library's C entries. Each one that computes runs under the
// library's floating-point environment (support/fp_env.h) and gives the
// host's back on return; none throws.
#include "trieq/trieq_eq.h"

#include <cmath>

#include "design/band_design.h"
#include "stream/response.h"
#include "stream/stream_eq.h"
#include "support/fp_env.h"

// A trieq_eq* is the address of a StreamEq, never dereferenced as anything else.
namespace {
trieq::StreamEq* Inner(trieq_eq* eq) { return reinterpret_cast<trieq::StreamEq*>(eq); }
const trieq::StreamEq* Inner(const trieq_eq* eq) {
  return reinterpret_cast<const trieq::StreamEq*>(eq);
}
}  // namespace

// Hosts built with older compilers may call with the stack aligned to only 4
// bytes; the kernel keeps SSE2 values on it.
#if defined(__i386__)
#define TRIEQ_EQ_REALIGN __attribute__((force_align_arg_pointer))
#else
#define TRIEQ_EQ_REALIGN
#endif
#define TRIEQ_EQ_ENTRY extern "C" TRIEQ_EQ_EXPORT TRIEQ_EQ_REALIGN

static_assert(trieq::StreamEq::kMaxChannels == TRIEQ_EQ_MAX_CHANNELS, "one channel limit");

namespace {

trieq_eq_result FromDesign(int32_t result) {
  switch (result) {
    case trieq::kDesignOk: return TRIEQ_EQ_OK;
    case trieq::kGainOutOfRange: return TRIEQ_EQ_GAIN_OUT_OF_RANGE;
    case trieq::kSharpnessOutOfRange: return TRIEQ_EQ_SHARPNESS_OUT_OF_RANGE;
    case trieq::kFrequencyOutOfRange: return TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE;
    case trieq::kNoRealSolution: return TRIEQ_EQ_NO_SOLUTION;
    default: return TRIEQ_EQ_INVALID_ARGUMENT;  // a sample period the designs refuse
  }
}

trieq_eq_result Set(trieq_eq* eq, trieq::Band band, double freq, double gainDb, double q) {
  if (eq == nullptr || std::isnan(freq) || std::isnan(gainDb) || std::isnan(q)) {
    return TRIEQ_EQ_INVALID_ARGUMENT;
  }
  trieq::FpEnvironment env;
  return FromDesign(Inner(eq)->Design(band, gainDb, freq, q));
}

}  // namespace

TRIEQ_EQ_ENTRY trieq_eq* TRIEQ_EQ_CALL trieq_eq_create(double sample_rate, int channels) {
  trieq::FpEnvironment env;
  return reinterpret_cast<trieq_eq*>(trieq::StreamEq::Create(sample_rate, channels));
}

TRIEQ_EQ_ENTRY void TRIEQ_EQ_CALL trieq_eq_destroy(trieq_eq* eq) {
  trieq::StreamEq::Destroy(Inner(eq));
}

TRIEQ_EQ_ENTRY trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_low_shelf(trieq_eq* eq, double freq_hz,
                                                                    double gain_db) {
  return Set(eq, trieq::Band::kLowShelf, freq_hz, gain_db, 0.0);
}

TRIEQ_EQ_ENTRY trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_high_shelf(trieq_eq* eq, double freq_hz,
                                                                     double gain_db) {
  return Set(eq, trieq::Band::kHighShelf, freq_hz, gain_db, 0.0);
}

TRIEQ_EQ_ENTRY trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_peak(trieq_eq* eq, double freq_hz,
                                                               double gain_db, double sharpness) {
  return Set(eq, trieq::Band::kPeak, freq_hz, gain_db, sharpness);
}

TRIEQ_EQ_ENTRY void TRIEQ_EQ_CALL trieq_eq_process(trieq_eq* eq, float* samples, size_t frames) {
  if (eq == nullptr || samples == nullptr || frames == 0) return;
  // The filtering is SSE2 code alone (the block kernel, and the sections'
  // Process for the frames that bring a cascade into step).
  trieq::SseEnvironment env;
  Inner(eq)->Process(samples, frames);
}

TRIEQ_EQ_ENTRY void TRIEQ_EQ_CALL trieq_eq_reset(trieq_eq* eq) {
  if (eq != nullptr) Inner(eq)->ClearHistory();
}

TRIEQ_EQ_ENTRY int TRIEQ_EQ_CALL trieq_eq_response(const trieq_eq* eq, double freq_hz,
                                                  double* real, double* imag) {
  if (eq == nullptr || !std::isfinite(freq_hz)) return -1;
  trieq::FpEnvironment env;
  const trieq::Complex h = trieq::StreamResponse(*Inner(eq), freq_hz);
  if (real != nullptr) *real = h.re;
  if (imag != nullptr) *imag = h.im;
  return 0;
}

TRIEQ_EQ_ENTRY double TRIEQ_EQ_CALL trieq_eq_response_db(const trieq_eq* eq, double freq_hz) {
  if (eq == nullptr || !std::isfinite(freq_hz)) return __builtin_nan("");
  volatile double db = 0.0;
  {
    // Given back before the value is returned: on 32-bit x86 it goes back on
    // the x87 stack, which giving the host's x87 flags back through an
    // environment image would mark empty.
    trieq::FpEnvironment env;
    const trieq::Complex h = trieq::StreamResponse(*Inner(eq), freq_hz);
    db = trieq::PowerToDb(h.re * h.re + h.im * h.im);
  }
  return db;
}

TRIEQ_EQ_ENTRY int TRIEQ_EQ_CALL trieq_eq_version(void) { return TRIEQ_EQ_VERSION; }
