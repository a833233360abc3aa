// An audio file read through libsndfile, with exact integer-to-float
// conversion.
#ifndef TRIEQ_CLI_INPUT_FILE_H
#define TRIEQ_CLI_INPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trieq_cli {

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
  SNDFILE* file_ = nullptr;       // owned: closed by the destructor
  SF_INFO info_{};
  int bits_ = 0;                  // PCM bits, 0: read as float
  std::vector<int32_t> scratch_;  // integer samples of a PCM read
};

}  // namespace trieq_cli

#endif
