#include "audio_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "settings.h"

namespace trieq_cli {

namespace {

// The temporary file in progress, for the signal handler; empty when none.
char gTempPath[4096] = {0};
volatile sig_atomic_t gSignals = 0;

void OnSignal(int) {
  gSignals = gSignals + 1;
  if (gSignals == 1 && gTempPath[0] != '\0') return;  // the run stops after its block
  if (gTempPath[0] != '\0') unlink(gTempPath);
  const char message[] = "trieq: interrupted\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(2);
}

void RegisterTemp(const std::string& path) {
  // The first byte goes in last, so the handler never sees half a path.
  gTempPath[0] = '\0';
  if (path.size() + 1 > sizeof gTempPath) return;
  std::memcpy(gTempPath + 1, path.c_str() + 1, path.size());
  gTempPath[0] = path[0];
}

void UnregisterTemp() { gTempPath[0] = '\0'; }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

struct ExtensionFormat {
  const char* extension;
  int major;
  int defaultSubtype;  // when the input's type does not fit
};

constexpr ExtensionFormat kExtensions[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16},    {"wave", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
    {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},  {"aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},  {"aifc", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},     {"au", SF_FORMAT_AU, SF_FORMAT_PCM_16},
    {"snd", SF_FORMAT_AU, SF_FORMAT_PCM_16},     {"caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16},
    {"w64", SF_FORMAT_W64, SF_FORMAT_PCM_16},    {"rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
};

std::string MajorName(int format) {
  SF_FORMAT_INFO info;
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0) return "unknown";
  std::string name = info.name;
  const size_t paren = name.find(" (");
  return paren == std::string::npos ? name : name.substr(0, paren);
}

}  // namespace

const std::vector<SampleType>& SampleTypes() {
  static const std::vector<SampleType> types = {
      {"pcm8", SF_FORMAT_PCM_S8, "8-bit PCM"},       {"pcm16", SF_FORMAT_PCM_16, "16-bit PCM"},
      {"pcm24", SF_FORMAT_PCM_24, "24-bit PCM"},     {"pcm32", SF_FORMAT_PCM_32, "32-bit PCM"},
      {"float", SF_FORMAT_FLOAT, "32-bit float"},    {"double", SF_FORMAT_DOUBLE, "64-bit float"},
      {"vorbis", SF_FORMAT_VORBIS, "Vorbis"},        {"opus", SF_FORMAT_OPUS, "Opus"},
  };
  return types;
}

int ParseSampleType(const std::string& name) {
  std::string names;
  for (const SampleType& t : SampleTypes()) {
    if (name == t.name) return t.subtype;
    names += names.empty() ? "" : ", ";
    names += t.name;
  }
  throw UsageError("--type " + name + ": unknown sample type; accepted: " + names);
}

std::string DescribeFormat(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  for (const SampleType& t : SampleTypes()) {
    if (t.subtype == subtype) return MajorName(format) + " " + t.description;
  }
  SF_FORMAT_INFO info;
  info.format = subtype;
  std::string sub = "unknown";
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0) sub = info.name;
  return MajorName(format) + " " + sub;
}

int PcmBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

bool IsFloatFormat(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// ---------------------------------------------------------------- input

InputFile::InputFile(const std::string& path) {
  if (IsDirectory(path)) throw UsageError(path + ": is a directory, not an audio file");
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  if (file_ == nullptr) {
    throw UsageError(path + ": cannot read it as audio (" + sf_strerror(nullptr) +
                     "); accepted: any file libsndfile reads (WAV, FLAC, AIFF, Ogg, ...)");
  }
  bits_ = PcmBits(info_.format);
}

InputFile::~InputFile() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t InputFile::Read(float* buffer, int64_t frameCount) {
  if (bits_ == 0) return sf_readf_float(file_, buffer, frameCount);
  // Integers arrive left-justified in 32 bits; dividing by 2^31 is exact for
  // 8-, 16- and 24-bit samples, so a file with no band on comes back unchanged.
  const size_t count = static_cast<size_t>(frameCount * info_.channels);
  scratch_.resize(count);
  const int64_t frames = sf_readf_int(file_, scratch_.data(), frameCount);
  const size_t got = static_cast<size_t>(std::max<int64_t>(frames, 0) * info_.channels);
  for (size_t i = 0; i < got; ++i) {
    buffer[i] = static_cast<float>(static_cast<double>(scratch_[i]) * (1.0 / 2147483648.0));
  }
  return frames;
}

std::string InputFile::Error() const {
  return sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
}

// ---------------------------------------------------------------- output

OutputFile::OutputFile(const std::string& path, int format, int channels, int sampleRate)
    : path_(path), channels_(channels), bits_(PcmBits(format)), clip_(!IsFloatFormat(format)) {
  const int fd = CreateTempBeside(path, &tempPath_);
  RegisterTemp(tempPath_);

  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    close(fd);
    Discard();
    throw UsageError(path + ": libsndfile cannot write " + DescribeFormat(format) + " with " +
                     std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                     " Hz (" + reason + "); choose another --type or file extension");
  }
  // Values beyond full scale saturate in codecs that take floats.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::vector<double> peaks(static_cast<size_t>(channels));
  peakFromLibrary_ = sf_command(file_, SFC_GET_MAX_ALL_CHANNELS, peaks.data(),
                                static_cast<int>(peaks.size() * sizeof(double))) == SF_TRUE;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (file_ != nullptr) {
    sf_close(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    UnregisterTemp();
  }
}

int64_t OutputFile::Write(const float* buffer, int64_t frameCount) {
  const size_t count = static_cast<size_t>(frameCount * channels_);
  if (!peakFromLibrary_) {
    for (size_t i = 0; i < count; ++i) {
      peak_ = std::max(peak_, std::fabs(static_cast<double>(buffer[i])));
    }
  }
  if (bits_ != 0) {
    // Round to the file's own resolution, saturate, then left-justify.
    const double scale = std::ldexp(1.0, bits_ - 1);
    const double top = scale - 1.0;
    const double bottom = -scale;
    ints_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      double q = std::nearbyint(static_cast<double>(buffer[i]) * scale);
      if (q > top) {
        q = top;
        ++clipped_;
      } else if (q < bottom) {
        q = bottom;
        ++clipped_;
      } else if (std::isnan(q)) {
        q = 0.0;
      }
      ints_[i] = static_cast<int32_t>(static_cast<int64_t>(q) * (int64_t{1} << (32 - bits_)));
    }
    return sf_writef_int(file_, ints_.data(), frameCount);
  }
  if (!clip_) return sf_writef_float(file_, buffer, frameCount);
  floats_.assign(buffer, buffer + count);
  for (float& v : floats_) {
    if (v > 1.0f) {
      v = 1.0f;
      ++clipped_;
    } else if (v < -1.0f) {
      v = -1.0f;
      ++clipped_;
    }
  }
  return sf_writef_float(file_, floats_.data(), frameCount);
}

std::string OutputFile::Error() const {
  return file_ == nullptr || sf_error(file_) == SF_ERR_NO_ERROR ? "" : sf_strerror(file_);
}

void OutputFile::Commit(bool replace) {
  if (peakFromLibrary_) {
    // The largest magnitude per channel, NaNs passed over as Write does.
    std::vector<double> peaks(static_cast<size_t>(channels_));
    if (sf_command(file_, SFC_GET_MAX_ALL_CHANNELS, peaks.data(),
                   static_cast<int>(peaks.size() * sizeof(double))) == SF_TRUE) {
      for (double p : peaks) peak_ = std::max(peak_, p);
    }
  }
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    throw RunError(path_ + ": finishing the file failed (" + sf_error_number(closed) + ")");
  }
  if (replace) {
    if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
      throw RunError(path_ + ": cannot put the output in place: " + std::strerror(errno));
    }
  } else {
    // link() refuses to replace what exists, at the moment it acts.
    if (link(tempPath_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) {
        throw RunError(path_ + ": appeared while trieq ran; left alone (use -f to replace)");
      }
      if (PathExists(path_) || rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw RunError(path_ + ": cannot put the output in place: " + std::strerror(errno));
      }
    } else {
      unlink(tempPath_.c_str());
    }
  }
  tempPath_.clear();
  UnregisterTemp();
}

int ChooseOutputFormat(int inputFormat, const std::string& outPath, int typeOption, int channels) {
  int major = inputFormat & SF_FORMAT_TYPEMASK;
  int fallback = SF_FORMAT_PCM_16;
  const std::string extension = ExtensionOf(outPath);
  for (const ExtensionFormat& e : kExtensions) {
    if (extension == e.extension) {
      // ".wav" for a WAVEX or RF64 input keeps the input's own flavour.
      const bool sameFamily = e.major == SF_FORMAT_WAV &&
                              (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64);
      if (!sameFamily) major = e.major;
      fallback = e.defaultSubtype;
      break;
    }
  }
  const int endian = inputFormat & SF_FORMAT_ENDMASK;
  SF_INFO probe{};
  probe.channels = channels;
  probe.samplerate = 48000;
  auto valid = [&](int format) {
    probe.format = format;
    return sf_format_check(&probe) != 0;
  };
  if (typeOption != 0) {
    const int format = major | typeOption;
    if (!valid(format)) {
      throw UsageError("--type: " + MajorName(major) + " files cannot hold " +
                       DescribeFormat(format).substr(MajorName(major).size() + 1) +
                       " samples; choose another --type or file extension");
    }
    return format;
  }
  const int same = major | (inputFormat & SF_FORMAT_SUBMASK);
  if (valid(same | endian)) return same | endian;
  if (valid(same)) return same;
  if (valid(major | fallback)) return major | fallback;
  throw UsageError(outPath + ": no sample type of " + MajorName(major) +
                   " files fits this input; choose one with --type");
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PathExists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int CreateTempBeside(const std::string& path, std::string* tempPath) {
  const std::string dir = DirectoryOf(path);
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string pattern = dir + "/." + base + ".trieq-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw RunError(path + ": cannot create a file in " + dir + ": " + std::strerror(errno));
  }
  *tempPath = name.data();
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read blocked on a pipe or slow device returns at once.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool Interrupted() { return gSignals != 0; }

}  // namespace trieq_cli
