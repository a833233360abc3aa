#include "audio/sample_formats.h"

#include <sndfile.h>

#include <cctype>
#include <iterator>

#include "base/errors.h"
#include "base/paths.h"

namespace trieq_cli {

namespace {

constexpr ExtensionFormat kExtensions[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16},    {"wave", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
    {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},  {"aif", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},  {"aifc", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true}, {"au", SF_FORMAT_AU, SF_FORMAT_PCM_16},
    {"snd", SF_FORMAT_AU, SF_FORMAT_PCM_16},     {"caf", SF_FORMAT_CAF, SF_FORMAT_PCM_16},
    {"w64", SF_FORMAT_W64, SF_FORMAT_PCM_16},    {"rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"raw", SF_FORMAT_RAW, SF_FORMAT_PCM_16},    {"pcm", SF_FORMAT_RAW, SF_FORMAT_PCM_16},
};

// Names are matched whatever their case, as OUT's extension is.
bool SameName(const std::string& typed, const char* name) {
  const std::string n(name);
  if (typed.size() != n.size()) return false;
  for (size_t i = 0; i < n.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(typed[i])) != n[i]) return false;
  }
  return true;
}

// The bit depths --type takes alone: the PCM types of that many bits.
struct BitDepth {
  const char* bits;
  int subtype;
};
constexpr BitDepth kBitDepths[] = {
    {"8", SF_FORMAT_PCM_S8}, {"16", SF_FORMAT_PCM_16}, {"24", SF_FORMAT_PCM_24}, {"32", SF_FORMAT_PCM_32}};

std::string MajorName(int format) {
  SF_FORMAT_INFO info;
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0) return "unknown";
  std::string name = info.name;
  const size_t paren = name.find(" (");
  return paren == std::string::npos ? name : name.substr(0, paren);
}

}  // namespace

const std::vector<ExtensionFormat>& Extensions() {
  static const std::vector<ExtensionFormat> extensions(std::begin(kExtensions),
                                                       std::end(kExtensions));
  return extensions;
}

std::string ExtensionNames() {
  std::string names;
  for (const ExtensionFormat& e : kExtensions) {
    names += names.empty() ? "" : ", ";
    names += e.extension;
  }
  return names;
}

const std::vector<SampleType>& SampleTypes() {
  // Every encoding libsndfile writes in one container or another; which
  // container takes which is libsndfile's to say (sf_format_check).
  static const std::vector<SampleType> types = {
      {"pcm8", SF_FORMAT_PCM_S8, "8-bit PCM"},
      {"u8", SF_FORMAT_PCM_U8, "8-bit unsigned PCM"},
      {"pcm16", SF_FORMAT_PCM_16, "16-bit PCM"},
      {"pcm24", SF_FORMAT_PCM_24, "24-bit PCM"},
      {"pcm32", SF_FORMAT_PCM_32, "32-bit PCM"},
      {"float", SF_FORMAT_FLOAT, "32-bit float"},
      {"double", SF_FORMAT_DOUBLE, "64-bit float"},
      {"ulaw", SF_FORMAT_ULAW, "u-law"},
      {"alaw", SF_FORMAT_ALAW, "A-law"},
      {"ima-adpcm", SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
      {"ms-adpcm", SF_FORMAT_MS_ADPCM, "Microsoft ADPCM"},
      {"gsm610", SF_FORMAT_GSM610, "GSM 6.10"},
      {"g721", SF_FORMAT_G721_32, "G.721 32 kbit/s ADPCM"},
      {"g723-24", SF_FORMAT_G723_24, "G.723 24 kbit/s ADPCM"},
      {"g723-40", SF_FORMAT_G723_40, "G.723 40 kbit/s ADPCM"},
      {"dwvw12", SF_FORMAT_DWVW_12, "12-bit DWVW"},
      {"dwvw16", SF_FORMAT_DWVW_16, "16-bit DWVW"},
      {"dwvw24", SF_FORMAT_DWVW_24, "24-bit DWVW"},
      {"vox-adpcm", SF_FORMAT_VOX_ADPCM, "OKI/Dialogic ADPCM"},
      {"nms-adpcm16", SF_FORMAT_NMS_ADPCM_16, "16 kbit/s NMS ADPCM"},
      {"nms-adpcm24", SF_FORMAT_NMS_ADPCM_24, "24 kbit/s NMS ADPCM"},
      {"nms-adpcm32", SF_FORMAT_NMS_ADPCM_32, "32 kbit/s NMS ADPCM"},
      {"alac16", SF_FORMAT_ALAC_16, "16-bit ALAC"},
      {"alac20", SF_FORMAT_ALAC_20, "20-bit ALAC"},
      {"alac24", SF_FORMAT_ALAC_24, "24-bit ALAC"},
      {"alac32", SF_FORMAT_ALAC_32, "32-bit ALAC"},
      {"vorbis", SF_FORMAT_VORBIS, "Vorbis"},
      {"opus", SF_FORMAT_OPUS, "Opus"},
      {"mp3", SF_FORMAT_MPEG_LAYER_III, "MP3"},
  };
  return types;
}

std::string SampleTypeNames() {
  std::string names;
  for (const SampleType& t : SampleTypes()) {
    names += names.empty() ? "" : ", ";
    names += t.name;
  }
  return names;
}

int ParseSampleType(const std::string& name) {
  for (const SampleType& t : SampleTypes()) {
    if (SameName(name, t.name)) return t.subtype;
  }
  for (const BitDepth& d : kBitDepths) {
    if (name == d.bits) return d.subtype;
  }
  throw UsageError("--type " + name + ": unknown sample type; accepted: " + SampleTypeNames() +
                   ", or 8, 16, 24, 32 for PCM of that many bits");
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

bool TakesQuality(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
         subtype == SF_FORMAT_MPEG_LAYER_III;
}

std::string ContainerName(const std::string& name) {
  for (const ExtensionFormat& e : kExtensions) {
    if (SameName(name, e.extension)) return e.extension;
  }
  throw UsageError("--format " + name + ": unknown format; accepted: " + ExtensionNames());
}

bool IsFloatFormat(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

bool ContainerHolds(int format, int subtype, int channels) {
  SF_INFO probe{};
  probe.channels = channels;
  probe.samplerate = 48000;
  probe.format = (format & SF_FORMAT_TYPEMASK) | subtype;
  return sf_format_check(&probe) != 0;
}

int ChooseOutputFormat(int inputFormat, const std::string& outPath, int typeOption, int channels,
                       const std::string& container) {
  int major = inputFormat & SF_FORMAT_TYPEMASK;
  int fallback = SF_FORMAT_PCM_16;
  // --format, else OUT's extension; no extension at all ("-", a device)
  // keeps the input's container.
  const std::string extension = !container.empty() ? container : ExtensionOf(outPath);
  if (!extension.empty()) {
    const ExtensionFormat* found = nullptr;
    for (const ExtensionFormat& e : kExtensions) {
      if (extension == e.extension) found = &e;
    }
    if (found == nullptr) {
      throw UsageError(container.empty()
                           ? outPath + ": unknown extension ." + extension +
                                 "; accepted: " + ExtensionNames() + " (or name one with --format)"
                           : "--format " + container + ": unknown format; accepted: " +
                                 ExtensionNames());
    }
    // ".wav" for a WAVEX or RF64 input keeps the input's own flavour.
    const bool sameFamily = found->major == SF_FORMAT_WAV &&
                            (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64);
    if (!sameFamily) major = found->major;
    fallback = found->defaultSubtype;
    if (found->namesEncoding && typeOption == 0) return major | fallback;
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
    int format = major | typeOption;
    // "pcm8" is 8-bit PCM as the container stores it: WAV holds it unsigned.
    if (typeOption == SF_FORMAT_PCM_S8 && !valid(format) && valid(major | SF_FORMAT_PCM_U8)) {
      format = major | SF_FORMAT_PCM_U8;
    }
    if (!valid(format)) {
      throw UsageError("--type: " + MajorName(major) + " files cannot hold " +
                       DescribeFormat(format).substr(MajorName(major).size() + 1) +
                       " samples; choose another --type or file extension");
    }
    return format;
  }
  const int subtype = inputFormat & SF_FORMAT_SUBMASK;
  // libsndfile's check passes MP3 inside WAV, which it reads but cannot write.
  const bool mpeg = subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
                    subtype == SF_FORMAT_MPEG_LAYER_III;
  const int same = major | subtype;
  if (!mpeg || major == SF_FORMAT_MPEG) {
    if (valid(same | endian)) return same | endian;
    if (valid(same)) return same;
  }
  if (valid(major | fallback)) return major | fallback;
  throw UsageError(outPath + ": no sample type of " + MajorName(major) +
                   " files fits this input; choose one with --type");
}

}  // namespace trieq_cli
