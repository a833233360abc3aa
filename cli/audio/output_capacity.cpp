#include "audio/output_capacity.h"

#include <sndfile.h>

#include <cstdio>
#include <limits>

#include "audio/sample_formats.h"
#include "base/errors.h"

namespace trieq_cli {

namespace {

// The most bits one sample takes in the file, block headers included: the
// 4-bit ADPCM codecs spend under a bit a sample more on their headers, GSM
// 6.10 1.65 bits in all; DWVW puts a width code of up to the sample's own
// width before each difference.
int64_t MostBitsPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_GSM610: return 2;
    case SF_FORMAT_G723_24: return 3;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32: return 5;
    case SF_FORMAT_G723_40: return 6;
    case SF_FORMAT_DWVW_12: return 2 * 12 + 2;
    case SF_FORMAT_DWVW_16: return 2 * 16 + 2;
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_DWVW_N: return 2 * 32 + 2;
    default: return 8;  // 8-bit PCM, u-law, A-law
  }
}

// The most bytes of audio data `frames` take.
int64_t MostBytes(int format, int channels, int64_t frames) {
  return (frames * channels * MostBitsPerSample(format) + 7) / 8;
}

bool Valid(int format, int channels) {
  SF_INFO probe{};
  probe.channels = channels;
  probe.samplerate = 48000;
  probe.format = format;
  return sf_format_check(&probe) != 0;
}

bool IsWav(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

// The RF64 a WAV becomes, with the same samples; 0 when RF64 cannot hold them.
int Rf64For(int format, int channels) {
  const int rf64 = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
  return Valid(rf64, channels) ? rf64 : 0;
}

// "8.00 GiB"
std::string GiB(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
  return text;
}

}  // namespace

std::string FormatsThatHold(int format, int channels, int64_t frames) {
  std::string list;
  int seen[16] = {0};
  int count = 0;
  for (const ExtensionFormat& e : Extensions()) {
    bool again = false;
    for (int i = 0; i < count; ++i) again = again || seen[i] == e.major;
    // Raw samples hold any length, but not the rate or the channels: never
    // offered as a way out.
    if (again || e.namesEncoding || e.major == SF_FORMAT_RAW || count == 16) continue;
    seen[count++] = e.major;
    const int same = e.major | (format & SF_FORMAT_SUBMASK);
    if (!Valid(same, channels)) continue;
    if (MostFrames(same, channels) >= frames) {
      list += (list.empty() ? "" : ", ") + std::string(e.extension);
    } else if (IsWav(same) && Rf64For(same, channels) != 0) {
      list += (list.empty() ? "" : ", ") + std::string(e.extension) + " (written as RF64)";
    }
  }
  return list;
}

int64_t MostFrames(int format, int channels) {
  const int64_t none = std::numeric_limits<int64_t>::max();
  if (channels < 1) return none;
  switch (format & SF_FORMAT_TYPEMASK) {
    // RIFF and IFF: every chunk size, the file's own included, in 32 bits.
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_SVX:
      return kMost32BitBytes * 8 / (MostBitsPerSample(format) * channels);
    // The sample count is 21 bits (three 7-bit bytes).
    case SF_FORMAT_SDS: return (int64_t{1} << 21) - 1;
    default: return none;
  }
}

OutputPlan PlanOutput(int format, int channels, int64_t frames, const std::string& outName) {
  OutputPlan plan;
  plan.format = format;
  const int64_t most = MostFrames(format, channels);
  if (frames >= 0 && frames <= most) return plan;
  if (most == std::numeric_limits<int64_t>::max()) return plan;
  if (IsWav(format) && Rf64For(format, channels) != 0) {
    plan.format = Rf64For(format, channels);
    plan.downgradeWhenSmall = frames < 0;
    return plan;
  }
  if (frames < 0) return plan;
  const std::string what = DescribeFormat(format);
  const std::string major = what.substr(0, what.find(' '));
  const bool sds = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_SDS;
  const std::string amount =
      sds ? std::to_string(frames) + " frames of " + what
          : GiB(MostBytes(format, channels, frames)) + " of audio data (" +
                std::to_string(frames) + " frames of " + what +
                (channels == 1 ? ", mono)" : channels == 2 ? ", stereo)" : ")");
  const std::string holders = FormatsThatHold(format, channels, frames);
  throw UsageError(outName + ": " + amount + "; accepted in " + major + ": at most " +
                   (sds ? std::to_string(most) + " frames" : std::string("4 GiB")) +
                   (holders.empty() ? "; choose another --type"
                                    : "; formats that hold it: " + holders));
}

}  // namespace trieq_cli
