#include "plugins/core/eq_plugin.h"

#include <cstring>
#include <new>

#include "support/cr_math.h"

namespace trieq_plugin {

const ParamInfo kParams[kParamCount] = {
    {"low_freq", "Low shelf frequency", "Hz", 20.0, 20000.0, 100.0, true},
    {"low_gain", "Low shelf gain", "dB", -24.0, 24.0, 0.0, false},
    {"high_freq", "High shelf frequency", "Hz", 20.0, 20000.0, 8000.0, true},
    {"high_gain", "High shelf gain", "dB", -24.0, 24.0, 0.0, false},
    {"peak_freq", "Peak frequency", "Hz", 20.0, 20000.0, 1000.0, true},
    {"peak_gain", "Peak gain", "dB", -24.0, 24.0, 0.0, false},
    {"peak_q", "Peak sharpness", "", 1.0, 18.0, 2.0, false},
};

double ClampParam(int id, double value) {
  const ParamInfo& p = kParams[id];
  if (value != value) return p.def;
  if (value < p.min) return p.min;
  if (value > p.max) return p.max;
  return value;
}

double ToPlain(int id, double normalised) {
  const ParamInfo& p = kParams[id];
  if (normalised != normalised) return p.def;
  if (normalised <= 0.0) return p.min;
  if (normalised >= 1.0) return p.max;
  if (p.logarithmic) return ClampParam(id, p.min * trieq::CrExp10(3.0 * normalised));
  return p.min + (p.max - p.min) * normalised;
}

double ToNormalised(int id, double plain) {
  const ParamInfo& p = kParams[id];
  const double v = ClampParam(id, plain);
  if (!p.logarithmic) return (v - p.min) / (p.max - p.min);
  // The inverse of ToPlain by bisection: the largest n whose plain value is
  // at most v, so that ToPlain(ToNormalised(v)) is v or lies a few units in
  // the last place below it (the normalised scale has fewer steps there than
  // the plain one has doubles).
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (ToPlain(id, mid) <= v) lo = mid; else hi = mid;
  }
  return ToPlain(id, hi) == v ? hi : lo;
}

namespace {

constexpr char kStateHeader[] = "trieq-plugin-state 1\n";
constexpr char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Stereo, the plugins' common case, copied by loops of a fixed stride that
// the compiler turns into vector shuffles; the scratch buffer never overlaps
// the host's buffers.
void Interleave2(const float* __restrict l, const float* __restrict r, float* __restrict lr,
                 std::uint32_t n) {
  for (std::uint32_t f = 0; f < n; ++f) {
    lr[2 * f] = l[f];
    lr[2 * f + 1] = r[f];
  }
}

void Deinterleave2(const float* __restrict lr, float* __restrict l, float* __restrict r, std::uint32_t n) {
  for (std::uint32_t f = 0; f < n; ++f) {
    l[f] = lr[2 * f];
    r[f] = lr[2 * f + 1];
  }
}

}  // namespace

std::size_t WriteState(const double values[kParamCount], char* out, std::size_t cap) {
  std::size_t n = 0;
  auto put = [&](const char* s, std::size_t len) {
    if (n + len > cap) return false;
    std::memcpy(out + n, s, len);
    n += len;
    return true;
  };
  if (!put(kStateHeader, sizeof kStateHeader - 1)) return 0;
  for (int id = 0; id < kParamCount; ++id) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[id], sizeof bits);
    char line[16 + 2];
    for (int d = 0; d < 16; ++d) line[d] = kHex[(bits >> (60 - 4 * d)) & 0xF];
    line[16] = '\n';
    if (!put(kParams[id].symbol, std::strlen(kParams[id].symbol)) || !put("=", 1) ||
        !put(line, 17)) {
      return 0;
    }
  }
  return n;
}

bool ReadState(const char* text, std::size_t length, double values[kParamCount]) {
  const std::size_t header = sizeof kStateHeader - 1;
  if (length < header || std::memcmp(text, kStateHeader, header) != 0) return false;
  double read[kParamCount];
  bool seen[kParamCount] = {};
  std::size_t pos = header;
  while (pos < length) {
    const char* line = text + pos;
    const char* end = static_cast<const char*>(std::memchr(line, '\n', length - pos));
    if (end == nullptr) return false;
    const char* eq = static_cast<const char*>(std::memchr(line, '=', static_cast<std::size_t>(end - line)));
    if (eq == nullptr || end - eq != 17) return false;
    int id = 0;
    const std::size_t key = static_cast<std::size_t>(eq - line);
    while (id < kParamCount &&
           (std::strlen(kParams[id].symbol) != key || std::memcmp(kParams[id].symbol, line, key) != 0)) {
      ++id;
    }
    if (id == kParamCount || seen[id]) return false;
    std::uint64_t bits = 0;
    for (int d = 1; d <= 16; ++d) {
      const int h = HexDigit(eq[d]);
      if (h < 0) return false;
      bits = (bits << 4) | static_cast<std::uint64_t>(h);
    }
    std::memcpy(&read[id], &bits, sizeof bits);
    if (!(read[id] >= kParams[id].min && read[id] <= kParams[id].max)) return false;
    seen[id] = true;
    pos = static_cast<std::size_t>(end - text) + 1;
  }
  for (bool s : seen) {
    if (!s) return false;
  }
  std::memcpy(values, read, sizeof read);
  return true;
}

Engine::Engine() {
  for (int id = 0; id < kParamCount; ++id) values_[id] = kParams[id].def;
}

Engine::~Engine() { Deactivate(); }

bool Engine::Activate(double sample_rate, int channels) {
  Deactivate();
  if (channels < 1 || channels > TRIEQ_EQ_MAX_CHANNELS) return false;
  if (channels > 1) {
    scratch_ = new (std::nothrow) float[static_cast<std::size_t>(kChunk) * static_cast<std::size_t>(channels)];
    if (scratch_ == nullptr) return false;
  }
  eq_ = trieq_eq_create(sample_rate, channels);
  if (eq_ == nullptr) {
    Deactivate();
    return false;
  }
  channels_ = channels;
  Design(kLowFreq);
  Design(kHighFreq);
  Design(kPeakFreq);
  return true;
}

void Engine::Deactivate() {
  trieq_eq_destroy(eq_);
  eq_ = nullptr;
  delete[] scratch_;
  scratch_ = nullptr;
  channels_ = 0;
}

void Engine::Design(int id) {
  if (eq_ == nullptr) return;
  switch (id) {
    case kLowFreq:
    case kLowGain:
      trieq_eq_set_low_shelf(eq_, values_[kLowFreq], values_[kLowGain]);
      break;
    case kHighFreq:
    case kHighGain:
      trieq_eq_set_high_shelf(eq_, values_[kHighFreq], values_[kHighGain]);
      break;
    default:
      trieq_eq_set_peak(eq_, values_[kPeakFreq], values_[kPeakGain], values_[kPeakSharpness]);
      break;
  }
}

void Engine::Set(int id, double value) {
  if (id < 0 || id >= kParamCount) return;
  values_[id] = ClampParam(id, value);
  Design(id);
}

double Engine::Get(int id) const {
  // Only the posting thread writes pending_; it stays as posted until the
  // audio thread has applied it (TakePending empties the slot last).
  if (pending_state_.load(std::memory_order_acquire) != 0) return ClampParam(id, pending_[id]);
  return values_[id];
}

void Engine::SetAll(const double values[kParamCount]) {
  for (int id = 0; id < kParamCount; ++id) values_[id] = ClampParam(id, values[id]);
  Design(kLowFreq);
  Design(kHighFreq);
  Design(kPeakFreq);
}

void Engine::Run(const float* const* in, float* const* out, std::uint32_t offset, std::uint32_t frames) {
  if (eq_ == nullptr || frames == 0) return;
  const std::size_t ch = static_cast<std::size_t>(channels_);
  if (ch == 1) {
    float* o = out[0] + offset;
    const float* i = in[0] + offset;
    if (i != o) std::memmove(o, i, frames * sizeof(float));
    trieq_eq_process(eq_, o, frames);
    return;
  }
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = frames - done < kChunk ? frames - done : kChunk;
    const std::size_t at = static_cast<std::size_t>(offset) + done;
    if (ch == 2) {
      Interleave2(in[0] + at, in[1] + at, scratch_, n);
      trieq_eq_process(eq_, scratch_, n);
      Deinterleave2(scratch_, out[0] + at, out[1] + at, n);
    } else {
      for (std::size_t c = 0; c < ch; ++c) {
        const float* src = in[c] + at;
        for (std::uint32_t f = 0; f < n; ++f) scratch_[f * ch + c] = src[f];
      }
      trieq_eq_process(eq_, scratch_, n);
      for (std::size_t c = 0; c < ch; ++c) {
        float* dst = out[c] + at;
        for (std::uint32_t f = 0; f < n; ++f) dst[f] = scratch_[f * ch + c];
      }
    }
    done += n;
  }
}

void Engine::Reset() {
  if (eq_ != nullptr) trieq_eq_reset(eq_);
}

void Engine::Post(const double values[kParamCount]) {
  for (;;) {
    int expected = pending_state_.load(std::memory_order_relaxed);
    if (expected == 3) continue;  // the audio thread is applying it; it takes a moment
    if (pending_state_.compare_exchange_weak(expected, 2, std::memory_order_acquire)) break;
  }
  std::memcpy(pending_, values, sizeof pending_);
  pending_state_.store(1, std::memory_order_release);
}

void Engine::TakePending() {
  // A plain load first: the locked exchange only when something was posted.
  if (pending_state_.load(std::memory_order_relaxed) != 1) return;
  int expected = 1;
  if (!pending_state_.compare_exchange_strong(expected, 3, std::memory_order_acquire)) return;
  SetAll(pending_);
  pending_state_.store(0, std::memory_order_release);
}

}  // namespace trieq_plugin
