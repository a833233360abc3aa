// Audio files through libsndfile: reading with exact integer-to-float
// conversion, and writing through a temporary file that becomes the output
// only when the whole stream is in it.
#ifndef TRIEQ_CLI_AUDIO_FILE_H
#define TRIEQ_CLI_AUDIO_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trieq_cli {

// The sample types the --type option names.
struct SampleType {
  const char* name;  // "pcm16"
  int subtype;       // SF_FORMAT_PCM_16
  const char* description;
};
const std::vector<SampleType>& SampleTypes();
// Throws UsageError for an unknown name.
int ParseSampleType(const std::string& name);

// "WAV 16-bit PCM".
std::string DescribeFormat(int format);

// Bits of a PCM subtype (8, 16, 24, 32); 0 for any other.
int PcmBits(int format);
// Whether samples of this format are stored as floats (no clipping applies).
bool IsFloatFormat(int format);

// An input file, open for reading until destroyed.
class InputFile {
 public:
  // Throws UsageError naming the file when libsndfile cannot read it.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const SF_INFO& Info() const { return info_; }
  // Reads up to frameCount interleaved frames as floats in [-1, 1); returns the
  // frames read, fewer at the end of the data or on a read error.
  int64_t Read(float* buffer, int64_t frameCount);
  // libsndfile's last error for this file, or "" when there is none.
  std::string Error() const;

 private:
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  int bits_ = 0;                 // PCM bits, 0: read as float
  std::vector<int32_t> scratch_;  // integer samples of a PCM read
};

// The output file: written as a hidden temporary beside `path`, which takes
// its place only in Commit. Destroying it uncommitted removes the temporary.
class OutputFile {
 public:
  // Throws RunError when the temporary cannot be made, UsageError when
  // libsndfile refuses the format for these channels and rate.
  OutputFile(const std::string& path, int format, int channels, int sampleRate);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes frameCount interleaved frames. Integer formats get clipped samples,
  // counted; returns the frames written.
  int64_t Write(const float* buffer, int64_t frameCount);
  // Finishes the file and renames it onto the output. Without `replace` an
  // output that exists by now is left alone and RunError is thrown.
  void Commit(bool replace);
  std::string Error() const;

  int64_t ClippedSamples() const { return clipped_; }
  // Largest magnitude handed to Write, before any clipping; complete once
  // Commit has run.
  double Peak() const { return peak_; }
  const std::string& TempPath() const { return tempPath_; }

 private:
  void Discard();

  std::string path_;
  std::string tempPath_;
  SNDFILE* file_ = nullptr;
  int channels_ = 0;
  int bits_ = 0;
  bool clip_ = false;
  int64_t clipped_ = 0;
  double peak_ = 0.0;
  // Float formats with a PEAK chunk: libsndfile measures every sample as it
  // writes, and Commit takes the peak from it instead of Write measuring too.
  bool peakFromLibrary_ = false;
  std::vector<int32_t> ints_;
  std::vector<float> floats_;
};

// The output format for OUT: the major format its extension names (".flac",
// ".aiff", ".ogg", ...) or else the input's; the sample type from `typeOption`
// (0: none given) or else the input's when the major format can hold it, or
// that format's usual one. Throws UsageError when the combination is not one
// libsndfile writes.
int ChooseOutputFormat(int inputFormat, const std::string& outPath, int typeOption, int channels);

// Paths: whether both name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
std::string DirectoryOf(const std::string& path);

// Creates a hidden temporary file beside `path` (in its folder, so that it can
// be renamed over it), with the permissions an ordinary new file would get.
// Stores its name in `tempPath` and returns its descriptor; throws RunError,
// naming `path`, when the folder takes no new file.
int CreateTempBeside(const std::string& path, std::string* tempPath);

// Removes the temporary file of the current output when SIGINT, SIGTERM or
// SIGHUP arrives a second time; the first only raises Interrupted().
void InstallSignalHandlers();
bool Interrupted();

}  // namespace trieq_cli

#endif
