// An audio file written through libsndfile to a temporary file beside the
// output, which becomes the output only when the whole stream is in it.
#ifndef TRIEQ_CLI_OUTPUT_FILE_H
#define TRIEQ_CLI_OUTPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trieq_cli {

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
  // Largest magnitude handed to Write, before any clipping.
  double Peak() const { return peak_; }
  const std::string& TempPath() const { return tempPath_; }

 private:
  void Discard();

  std::string path_;
  std::string tempPath_;   // owned until Commit renames it: removed by Discard
  SNDFILE* file_ = nullptr;  // owned: closed by Commit or Discard
  int channels_ = 0;
  int bits_ = 0;
  bool clip_ = false;
  int64_t clipped_ = 0;
  double peak_ = 0.0;
  std::vector<int32_t> ints_;
  std::vector<float> floats_;
};

}  // namespace trieq_cli

#endif
