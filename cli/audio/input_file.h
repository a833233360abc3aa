// An audio file read through libsndfile, with exact integer-to-float
// conversion, and what libsndfile says of the file's health: a header that
// claims more audio than the file holds, and damage met while decoding.
#ifndef TRIEQ_CLI_INPUT_FILE_H
#define TRIEQ_CLI_INPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "files/all_tags.h"
#include "files/audio_tags.h"

namespace trieq_cli {

// What a file of raw samples, which has no header, cannot say of itself.
struct RawFormat {
  int rate = 0;
  int channels = 0;
  int subtype = 0;  // SF_FORMAT_PCM_16, ...; 0: the file is not raw
};

// An input file, open for reading until destroyed.
class InputFile {
 public:
  // Throws UsageError naming the file when libsndfile cannot read it. "-"
  // is standard input. With `raw` given, the file is read as raw samples of
  // that format in the machine's byte order, whatever it holds.
  explicit InputFile(const std::string& path, const RawFormat& raw = RawFormat());
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const SF_INFO& Info() const { return info_; }
  // Whether samples come as floats, which may be NaN or infinite; integers
  // are always finite.
  bool MayHoldNonFinite() const { return bits_ == 0; }
  // The frames the file's header promises; more than Info().frames when the
  // file was cut short (libsndfile then offers only what is there).
  int64_t ClaimedFrames() const { return claimedFrames_; }
  // Whether Info().frames is the length of the audio. A stream that cannot be
  // seeked (a pipe) has only its header's word for it, which writers that
  // cannot seek back fill with a placeholder (a data length of 2 GiB or
  // more; libsndfile's largest count for Ogg and MP3): such a stream is read
  // to its end instead. A real length on a pipe is held to, as in a file.
  bool LengthKnown() const { return lengthKnown_; }
  // The log says the file is cut short without a count of what is missing.
  bool Truncated() const { return truncated_; }
  // Fields of the header that contradict each other, in words; "" if none.
  const std::string& Contradiction() const { return contradiction_; }
  // A file that can be seeked whose length libsndfile could not find at its
  // end (an Ogg stream whose last page is cut off or damaged).
  bool LengthLost() const { return lengthLost_; }
  // Inconsistencies that leave the audio readable, in words, one each; the
  // MP3 decoder's own remarks among them.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The text fields (title, artist, ...) the file holds.
  AudioTags Tags() const { return ReadTags(file_); }
  // The broadcast-WAV chunk; null when the file has none.
  std::unique_ptr<BroadcastChunk> Broadcast() const { return ReadBroadcastChunk(file_); }
  // Every tag, through TagLib, for a file that can be read twice: a regular
  // file (standard input's too, and a FLAC stream kept whole); a pipe's
  // bytes are read once, by libsndfile, and only Tags() sees its tags.
  TagMap AllTags() const { return tagPath_.empty() ? TagMap() : ReadAllTags(tagPath_); }

  // Reads up to frameCount interleaved frames as floats in [-1, 1); returns the
  // frames read, fewer at the end of the data or on a read error.
  int64_t Read(float* buffer, int64_t frameCount);
  // Whether a frame follows what has been read (it is read, and lost).
  bool FrameFollows();
  // Why reading failed or the data was damaged, in plain words; "" while
  // nothing went wrong. Set by opening or by the first Read that met it.
  const std::string& Problem() const { return problem_; }

 private:
  void OpenStream(int fd, const std::string& name, bool raw);
  void CheckHealth();
  void CountMpegFrames();
  void ReadLog(const std::string& path);
  void TakeDecoderRemarks();

  SNDFILE* file_ = nullptr;       // owned: closed by the destructor
  SF_INFO info_{};
  int64_t claimedFrames_ = 0;
  bool lengthKnown_ = true;
  int bits_ = 0;                  // PCM bits, 0: read as float
  bool truncated_ = false;
  bool lengthLost_ = false;
  bool mpeg_ = false;
  int remarks_ = -1;              // owned: where the MP3 decoder's remarks go
  std::string tagPath_;  // where TagLib reads the file; "": nowhere
  int spooled_ = -1;              // a stream stored whole; owned by file_
  std::string contradiction_;
  std::vector<std::string> warnings_;
  std::string problem_;
  std::vector<int32_t> scratch_;  // integer samples of a PCM read
  std::vector<char> log_;         // libsndfile's log, fetched after each read
};

// Held by whoever writes to standard error while other threads may run:
// the MP3 decoder's remarks are taken from it under this lock.
std::mutex& StandardErrorLock();

// The MP3 decoder's remark `line` (as libmpg123 prints it) in our words.
std::string DecoderRemark(const std::string& line);

}  // namespace trieq_cli

#endif
