// trieq._trieq: the Python binding of the streaming library (trieq_eq.h) and
// of _StartFilter (filter_job.h). Nothing of the library is changed here: the
// equaliser is a trieq_eq, the one-shot call fills a FilterJob and calls
// _StartFilter, so the bits are the C library's.
//
// Every filtering call runs with the GIL released. Python callables handed
// to the one-shot call (sweep, progress) take the GIL back inside the
// callback; a Python exception there is kept, the run is ended at the next
// read and the exception is raised once _StartFilter has returned (nothing
// throws through the C library).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <pybind11/complex.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trieq/filter_job.h"
#include "trieq/trieq_eq.h"

namespace py = pybind11;

namespace {

using Freqs = py::array_t<double, py::array::c_style | py::array::forcecast>;

const char* ResultName(trieq_eq_result r) {
  switch (r) {
    case TRIEQ_EQ_OK: return "OK";
    case TRIEQ_EQ_GAIN_OUT_OF_RANGE: return "GAIN_OUT_OF_RANGE";
    case TRIEQ_EQ_SHARPNESS_OUT_OF_RANGE: return "SHARPNESS_OUT_OF_RANGE";
    case TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE: return "FREQUENCY_OUT_OF_RANGE";
    case TRIEQ_EQ_NO_SOLUTION: return "NO_SOLUTION";
    case TRIEQ_EQ_INVALID_ARGUMENT: return "INVALID_ARGUMENT";
  }
  return "UNKNOWN";
}

// Raises trieq.DesignError(band, result) for anything but TRIEQ_EQ_OK.
void Check(trieq_eq_result r, const char* band) {
  if (r == TRIEQ_EQ_OK) return;
  py::object cls = py::module_::import("trieq._errors").attr("DesignError");
  PyErr_SetObject(cls.ptr(), py::make_tuple(band, static_cast<int>(r)).ptr());
  throw py::error_already_set();
}

// The samples of a process call: float32, native byte order, writeable, of
// one or two dimensions; anything else is refused with what would be taken.
void CheckSamples(const py::array& a, const char* what) {
  if (!py::isinstance<py::array_t<float>>(a) ||
      !a.dtype().is(py::dtype::of<float>()) ||
      a.dtype().byteorder() == '>') {
    throw py::type_error(std::string(what) + ": samples must be float32 (native byte order), got " +
                         std::string(py::str(a.dtype())) +
                         "; convert with numpy.asarray(x, dtype=numpy.float32)");
  }
  if (a.ndim() < 1 || a.ndim() > 2) {
    throw py::value_error(std::string(what) + ": samples must have 1 dimension (mono) or 2 "
                          "(frames and channels), got " + std::to_string(a.ndim()));
  }
  if (!a.writeable()) {
    throw py::value_error(std::string(what) + ": samples are read-only; they are filtered in "
                          "place (pass a writeable array, e.g. x.copy())");
  }
}

std::string StridesText(const py::array& a) {
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    if (i) s += ", ";
    s += std::to_string(a.strides(i));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

class Equaliser {
 public:
  Equaliser(double sample_rate, int channels, bool channels_first)
      : rate_(sample_rate), channels_(channels), channels_first_(channels_first) {
    if (!(std::isfinite(sample_rate) && sample_rate > 0)) {
      throw py::value_error("sample_rate must be a finite number above 0, got " +
                            std::to_string(sample_rate));
    }
    if (channels < 1 || channels > TRIEQ_EQ_MAX_CHANNELS) {
      throw py::value_error("channels must be 1 to " + std::to_string(TRIEQ_EQ_MAX_CHANNELS) +
                            ", got " + std::to_string(channels));
    }
    // Channels first: each channel's row is filtered alone by its own mono
    // equaliser, which is what a multichannel one makes of that channel.
    const int count = channels_first ? channels : 1;
    const int each = channels_first ? 1 : channels;
    for (int i = 0; i < count; ++i) {
      trieq_eq* eq = trieq_eq_create(sample_rate, each);
      if (eq == nullptr) throw std::bad_alloc();
      eqs_.emplace_back(eq, &trieq_eq_destroy);
    }
  }

  void SetLowShelf(double freq, double gain) {
    Guard g(*this);
    SetAll("low_shelf", [&](trieq_eq* eq) { return trieq_eq_set_low_shelf(eq, freq, gain); });
  }
  void SetHighShelf(double freq, double gain) {
    Guard g(*this);
    SetAll("high_shelf", [&](trieq_eq* eq) { return trieq_eq_set_high_shelf(eq, freq, gain); });
  }
  void SetPeak(double freq, double gain, double sharpness) {
    Guard g(*this);
    SetAll("peak", [&](trieq_eq* eq) { return trieq_eq_set_peak(eq, freq, gain, sharpness); });
  }
  void Reset() {
    Guard g(*this);
    for (auto& eq : eqs_) trieq_eq_reset(eq.get());
  }

  py::array Process(py::array samples) {
    CheckSamples(samples, "Equaliser.process");
    const auto item = static_cast<py::ssize_t>(sizeof(float));
    size_t frames = 0;
    py::ssize_t row_stride = 0;
    if (samples.ndim() == 1) {
      if (channels_ != 1) {
        throw py::value_error("Equaliser.process: a 1-dimensional array is mono; this equaliser "
                              "has " + std::to_string(channels_) + " channels");
      }
      if (samples.strides(0) != item && samples.shape(0) > 1) {
        throw py::value_error("Equaliser.process: samples must be contiguous, got strides " +
                              StridesText(samples) + "; use numpy.ascontiguousarray(x)");
      }
      frames = static_cast<size_t>(samples.shape(0));
    } else {
      const int axis = channels_first_ ? 0 : 1;
      if (samples.shape(axis) != channels_) {
        throw py::value_error(std::string("Equaliser.process: expected shape ") +
                              (channels_first_ ? "(" + std::to_string(channels_) + ", frames)"
                                               : "(frames, " + std::to_string(channels_) + ")") +
                              " for layout '" + Layout() + "', got (" +
                              std::to_string(samples.shape(0)) + ", " +
                              std::to_string(samples.shape(1)) + ")");
      }
      frames = static_cast<size_t>(samples.shape(1 - axis));
      bool ok;
      if (channels_first_) {
        // Each channel's row contiguous; the rows may lie anywhere.
        ok = samples.strides(1) == item || frames <= 1;
        row_stride = samples.strides(0);
      } else {
        // Interleaved frames: every channel of a frame side by side, frames
        // one after another.
        // No frames: nothing is touched, whatever the strides (numpy gives
        // a fresh empty array strides of 0).
        ok = frames == 0 || ((samples.strides(1) == item || channels_ == 1) &&
                             (samples.strides(0) == item * channels_ || frames <= 1));
      }
      if (!ok) {
        throw py::value_error(
            std::string("Equaliser.process: layout '") + Layout() + "' needs " +
            (channels_first_ ? "each channel's samples contiguous (strides (any, 4))"
                             : "interleaved frames (C-contiguous, strides (" +
                                   std::to_string(4 * channels_) + ", 4))") +
            ", got strides " + StridesText(samples) +
            (channels_first_ ? "; a (frames, channels) array is the layout 'channels_last'"
                             : "; a transposed array is the layout 'channels_first', or "
                               "copy it with numpy.ascontiguousarray(x)"));
      }
    }
    auto* data = static_cast<char*>(samples.mutable_data());
    Guard g(*this);
    {
      py::gil_scoped_release release;
      if (channels_first_) {
        for (size_t c = 0; c < eqs_.size(); ++c) {
          trieq_eq_process(eqs_[c].get(),
                           reinterpret_cast<float*>(data + static_cast<py::ssize_t>(c) * row_stride),
                           frames);
        }
      } else {
        trieq_eq_process(eqs_[0].get(), reinterpret_cast<float*>(data), frames);
      }
    }
    return samples;
  }

  py::array_t<double> ResponseDb(const Freqs& freqs) const {
    py::array_t<double> out(freqs.request().shape);
    double* o = out.mutable_data();
    const double* f = freqs.data();
    const auto n = freqs.size();
    for (py::ssize_t i = 0; i < n; ++i) o[i] = trieq_eq_response_db(eqs_[0].get(), f[i]);
    return out;
  }

  py::array_t<std::complex<double>> Response(
      const Freqs& freqs) const {
    py::array_t<std::complex<double>> out(freqs.request().shape);
    auto* o = out.mutable_data();
    const double* f = freqs.data();
    const auto n = freqs.size();
    for (py::ssize_t i = 0; i < n; ++i) {
      double re = std::numeric_limits<double>::quiet_NaN();
      double im = re;
      trieq_eq_response(eqs_[0].get(), f[i], &re, &im);
      o[i] = {re, im};
    }
    return out;
  }

  double rate() const { return rate_; }
  int channels() const { return channels_; }
  const char* Layout() const { return channels_first_ ? "channels_first" : "channels_last"; }

 private:
  // One equaliser, one thread at a time (the library's rule): a call that
  // finds another under way is refused rather than left to overlap.
  struct Guard {
    explicit Guard(Equaliser& e) : eq(e) {
      if (eq.busy_.exchange(true)) {
        throw py::value_error("Equaliser: in use by another thread; one equaliser serves one "
                              "thread at a time (make one per thread)");
      }
    }
    ~Guard() { eq.busy_.store(false); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Equaliser& eq;
  };

  template <typename Set>
  void SetAll(const char* band, Set set) {
    // Every channel's equaliser takes the same settings, so the first one's
    // result is every one's.
    for (auto& eq : eqs_) Check(set(eq.get()), band);
  }

  double rate_;
  int channels_;
  bool channels_first_;
  std::vector<std::unique_ptr<trieq_eq, void (*)(trieq_eq*)>> eqs_;
  std::atomic<bool> busy_{false};
};

// The host of one _StartFilter run: reads from one array, writes to another,
// calls the Python sweep and progress callables with the GIL taken back.
struct OneShot {
  const float* in = nullptr;
  float* out = nullptr;
  int32_t channels = 1;
  int32_t total = 0;
  int32_t read_pos = 0;
  int32_t write_pos = 0;
  py::object sweep;
  py::object progress;
  std::optional<py::error_already_set> error;

  static void* TRIEQ_CALL Alloc(int32_t bytes) {
    return bytes > 0 ? std::malloc(static_cast<size_t>(bytes)) : nullptr;
  }
  static void TRIEQ_CALL Free(void* p) { std::free(p); }
  static int32_t TRIEQ_CALL Read(void* ctx, float* buffer, int32_t frames) {
    auto* s = static_cast<OneShot*>(ctx);
    if (s->error) return 0;
    const int32_t n = std::min(frames, s->total - s->read_pos);
    std::memcpy(buffer, s->in + static_cast<size_t>(s->read_pos) * static_cast<size_t>(s->channels),
                static_cast<size_t>(n) * static_cast<size_t>(s->channels) * sizeof(float));
    s->read_pos += n;
    return n;
  }
  static int32_t TRIEQ_CALL Write(void* ctx, float* buffer, int32_t frames) {
    auto* s = static_cast<OneShot*>(ctx);
    std::memcpy(s->out + static_cast<size_t>(s->write_pos) * static_cast<size_t>(s->channels),
                buffer, static_cast<size_t>(frames) * static_cast<size_t>(s->channels) * sizeof(float));
    s->write_pos += frames;
    return frames;
  }
  static void TRIEQ_CALL Progress(void* ctx, float fraction) {
    auto* s = static_cast<OneShot*>(ctx);
    if (s->progress.is_none() || s->error) return;
    py::gil_scoped_acquire gil;
    try {
      s->progress(fraction);
    } catch (py::error_already_set& e) {
      s->error = std::move(e);
    }
  }
  static double TRIEQ_CALL Sweep(void* ctx, int32_t position) {
    auto* s = static_cast<OneShot*>(ctx);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (s->error) return nan;
    py::gil_scoped_acquire gil;
    try {
      return py::cast<double>(s->sweep(position));
    } catch (py::error_already_set& e) {
      s->error = std::move(e);
    } catch (py::cast_error&) {
      PyErr_SetString(PyExc_TypeError, "start_filter: the sweep must return a number");
      s->error.emplace();
    }
    return nan;
  }
};

py::array StartFilter(py::array samples, uint32_t sample_rate, float low_freq, int32_t low_gain,
                      float high_freq, int32_t high_gain, float peak_freq, int32_t peak_gain,
                      int32_t peak_q, py::object sweep, py::object progress, py::object out_obj) {
  if (!py::isinstance<py::array_t<float>>(samples) || !samples.dtype().is(py::dtype::of<float>()) ||
      samples.dtype().byteorder() == '>') {
    throw py::type_error("start_filter: samples must be float32 (native byte order), got " +
                         std::string(py::str(samples.dtype())));
  }
  if (samples.ndim() < 1 || samples.ndim() > 2) {
    throw py::value_error("start_filter: samples must be (frames,) or (frames, channels)");
  }
  const py::ssize_t frames = samples.shape(0);
  const py::ssize_t channels = samples.ndim() == 2 ? samples.shape(1) : 1;
  if (channels != 1 && channels != 2) {
    throw py::value_error("start_filter: the record takes 1 or 2 channels, got " +
                          std::to_string(channels));
  }
  if (frames > kMaxStreamFrames) {
    throw py::value_error("start_filter: at most 2147483647 frames in one stream");
  }
  if (!(samples.flags() & py::array::c_style)) {
    throw py::value_error("start_filter: samples must be interleaved frames (C-contiguous), got "
                          "strides " + StridesText(samples) + "; use numpy.ascontiguousarray(x)");
  }
  py::array out;
  if (out_obj.is_none()) {
    out = py::array(samples.dtype(), std::vector<py::ssize_t>(samples.shape(), samples.shape() + samples.ndim()));
  } else {
    if (!py::isinstance<py::array>(out_obj)) {
      throw py::type_error(std::string("start_filter: out must be a numpy array, got ") +
                           Py_TYPE(out_obj.ptr())->tp_name);
    }
    out = py::reinterpret_borrow<py::array>(out_obj);
    CheckSamples(out, "start_filter: out");
    if (!(out.flags() & py::array::c_style) || out.ndim() != samples.ndim() ||
        out.shape(0) != frames || (out.ndim() == 2 && out.shape(1) != channels)) {
      throw py::value_error("start_filter: out must be a C-contiguous float32 array of the "
                            "samples' shape");
    }
  }
  OneShot host;
  host.in = static_cast<const float*>(samples.data());
  host.out = static_cast<float*>(out.mutable_data());
  host.channels = static_cast<int32_t>(channels);
  host.total = static_cast<int32_t>(frames);
  host.sweep = sweep;
  host.progress = progress;

  FilterJob job{};
  job.alloc = &OneShot::Alloc;
  job.free = &OneShot::Free;
  job.progress = &OneShot::Progress;
  job.read = &OneShot::Read;
  job.write = &OneShot::Write;
  job.sweepFrequency = sweep.is_none() ? nullptr : &OneShot::Sweep;
  job.totalFrames = host.total;
  job.channels = static_cast<int16_t>(channels);
  job.sampleRate = sample_rate;
  job.lowShelfFreq = low_freq;
  job.lowShelfGain = low_gain;
  job.highShelfFreq = high_freq;
  job.highShelfGain = high_gain;
  job.peakFreq = peak_freq;
  job.peakGain = peak_gain;
  job.peakQ = peak_q;
  job.context = &host;
  {
    py::gil_scoped_release release;
    _StartFilter(&job);
  }
  if (host.error) throw std::move(*host.error);
  if (host.write_pos != host.total) {
    throw std::bad_alloc();  // the library's own memory ran out: no block was read
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_trieq, m) {
  m.doc() = "The C core of trieq: the streaming equaliser and _StartFilter.";
  m.attr("library_version") = trieq_eq_version();
  m.attr("BLOCK_FRAMES") = static_cast<int>(kBlockFrames);
  m.attr("MAX_CHANNELS") = TRIEQ_EQ_MAX_CHANNELS;

  py::class_<Equaliser>(m, "_Equaliser")
      .def(py::init<double, int, bool>(), py::arg("sample_rate"), py::arg("channels"),
           py::arg("channels_first"))
      .def("set_low_shelf", &Equaliser::SetLowShelf, py::arg("freq_hz"), py::arg("gain_db"))
      .def("set_high_shelf", &Equaliser::SetHighShelf, py::arg("freq_hz"), py::arg("gain_db"))
      .def("set_peak", &Equaliser::SetPeak, py::arg("freq_hz"), py::arg("gain_db"),
           py::arg("sharpness"))
      .def("reset", &Equaliser::Reset)
      .def("process", &Equaliser::Process, py::arg("samples"))
      .def("response_db", &Equaliser::ResponseDb, py::arg("freqs_hz"))
      .def("response", &Equaliser::Response, py::arg("freqs_hz"))
      .def_property_readonly("sample_rate", &Equaliser::rate)
      .def_property_readonly("channels", &Equaliser::channels)
      .def_property_readonly("layout", &Equaliser::Layout);

  m.def("_start_filter", &StartFilter, py::arg("samples"), py::arg("sample_rate"),
        py::arg("low_freq"), py::arg("low_gain"), py::arg("high_freq"), py::arg("high_gain"),
        py::arg("peak_freq"), py::arg("peak_gain"), py::arg("peak_q"), py::arg("sweep"),
        py::arg("progress"), py::arg("out"));
  m.def("_result_name", [](int r) { return ResultName(static_cast<trieq_eq_result>(r)); });
}
