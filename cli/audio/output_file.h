// An audio file written through libsndfile to a temporary file beside the
// output, which becomes the output only when the whole stream is in it and
// on the disk; or, for standard output, a pipe or a device, written there
// as it goes, or once whole, and never replaced.
#ifndef TRIEQ_CLI_OUTPUT_FILE_H
#define TRIEQ_CLI_OUTPUT_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sample_sink.h"
#include "audio/sample_stats.h"
#include "files/all_tags.h"
#include "files/audio_tags.h"
#include "files/fd_sink.h"
#include "files/publish_group.h"
#include "files/stream_sink.h"

namespace trieq_cli {

// Whether OUT `path` in `format` is written as the audio comes: a
// destination that is not a regular file (standard output on a pipe, a
// FIFO, a device such as /dev/null) in a format whose header can say
// "length unknown" and whose samples all take the same room: WAV (plain or
// WAVE_FORMAT_EXTENSIBLE) and AU of
// PCM, float, u-law or A-law, and raw audio. Other formats need to seek
// back over what they wrote (FLAC's and MP3's length and seek tables, the
// sizes of AIFF, CAF, W64 and RF64; Ogg is put together whole as well).
bool WrittenAsItGoes(const std::string& path, int format);

// What happens to the equaliser's samples on their way into the file, in
// this order: each is multiplied by `gain` in double (its float widened
// first), then, for integer outputs, scaled to the output's steps, given the
// dither when `dither` is set and the output has 16 bits or fewer, rounded
// and clipped; float outputs get the product rounded to a float, and
// encoders that take floats (lossy ones) get that clipped at full scale.
struct OutputConversion {
  double gain = 1.0;    // 10^(dB/20)
  bool dither = false;  // TPDF dither (see dither.h) where the output allows it
};

// The output file: written as a hidden temporary beside `path`, which takes
// its place only in Commit. Destroying it uncommitted removes the temporary.
//
// "-" (standard output) and a `path` that is not a regular file (a FIFO, a
// character device) are destinations that cannot be renamed onto, opened
// for writing as they are. Where WrittenAsItGoes, the file goes there block
// by block, its header saying "length unknown" (see StreamSink); otherwise
// it is put together in an anonymous temporary (whose header libsndfile
// finishes by seeking back) and copied to the destination in Commit.
//
// libsndfile writes through our own descriptor calls, so that the system's
// first failure (a full disk, an I/O error) is kept, whatever the encoder
// does with it: some encoders (MP3) drop failed writes silently.
class OutputFile : public SampleSink {
 public:
  // Throws RunError when the temporary cannot be made or written (a full
  // disk), UsageError when libsndfile refuses the format for these channels
  // and rate.
  OutputFile(const std::string& path, int format, int channels, int sampleRate,
             const OutputConversion& conversion = OutputConversion());
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes frameCount interleaved frames, converted as OutputConversion says.
  // Integer formats get clipped samples, counted; returns the frames written,
  // 0 once writing has failed.
  int64_t Write(const float* buffer, int64_t frameCount) override;
  // Before the first Write: the text fields the format can hold (returns
  // how many it took) and the encoder's compression level, 0 (best quality)
  // to 1 (smallest file), as libsndfile takes it (returns false when the
  // encoder has none).
  int SetTags(const AudioTags& tags);
  bool SetCompressionLevel(double level);
  // Before the first Write: the broadcast-WAV chunk (false when the format
  // holds none). Before Commit: the tags beyond libsndfile's fields, which
  // Commit writes into the finished file before it is put in place. An
  // output written as it goes has gone when Commit comes, and TagLib cannot
  // rewrite a pipe: it carries the text fields its header took (SetTags)
  // and none of these.
  bool SetBroadcastChunk(const BroadcastChunk& chunk);
  void CarryAllTags(TagMap tags) { allTags_ = std::move(tags); }
  // After Commit: the keys of those tags that the format cannot hold.
  const std::vector<std::string>& DroppedTags() const { return droppedTags_; }
  // Before the first Write, for RF64: an ordinary WAV when the file ends
  // below 4 GiB (see OutputPlan).
  void DowngradeWhenSmall();
  // Before the first Write: the gain instead of the conversion's (a gain
  // found by measuring the stream; the dither stays as the conversion chose).
  void SetGain(double gain);
  // Finishes the file, has the system put it on the disk, and renames it
  // onto the output. Without `replace` an output that exists by now is left
  // alone. Throws RunError when any of it fails; the temporary goes.
  void Commit(bool replace);
  // Commit's first part, for outputs put in place in groups
  // (files/publish_group.h): finishes the file and hands over its temporary,
  // written but not yet flushed nor renamed. A destination written as it is
  // (as it goes, or copied now) has no temporary: the result is empty.
  // Throws RunError as Commit does.
  FinishedTemp Finish(bool replace);
  // Why writing failed, in plain words; "" while it has not.
  std::string Error() const override;
  // Whether part of the file has reached a destination written as it goes:
  // a failure from here on leaves it incomplete rather than unwritten.
  bool Sent() const { return streamed_ && stream_.sent > 0; }

  int64_t ClippedSamples() const { return clipped_; }
  // Whether the samples are dithered.
  bool Dithered() const { return dither_; }
  // What was handed to Write times the gain, before any clipping.
  const SampleStats& Stats() const { return stats_; }
  // The largest magnitude of the samples as the file holds them, full scale
  // 1: integers after the dither, the rounding and the clipping; floats
  // after the gain, clipped for the encoders that clip; NaN left out.
  double WrittenPeak() const;
  const std::string& TempPath() const { return tempPath_; }

 private:
  void Discard();
  const float* Scaled(const float* buffer, size_t count);
  int64_t WriteIntegers(const float* buffer, int64_t frameCount, int64_t firstFrame);

  void CopyToDestination();
  void WriteAllTags();
  void FinishStream();
  int SinkError() const { return streamed_ ? stream_.out.error : sink_.error; }

  std::string path_;
  std::string tempPath_;     // owned until Commit renames it: removed by Discard
  int tempSlot_ = -1;        // its slot for the signal handler
  bool direct_ = false;      // a destination written as it is (see above)
  FdSink sink_;              // fd owned: closed by Commit or Discard
  bool streamed_ = false;    // written as it goes, through stream_
  StreamSink stream_;        // fd owned unless standard output: closed by Commit or Discard
  SNDFILE* file_ = nullptr;  // owned: closed by Commit or Discard
  int channels_ = 0;
  int bits_ = 0;
  bool clip_ = false;
  double gain_ = 1.0;
  bool dither_ = false;  // TPDF dither (audio/dither.h) on the integers
  int64_t clipped_ = 0;
  int64_t intPeak_ = 0;  // the largest magnitude of the integers written, left-justified
  int64_t written_ = 0;  // frames handed to Write
  SampleStats stats_;
  TagMap allTags_;
  std::vector<std::string> droppedTags_;
  std::vector<int32_t> ints_;    // the integers of more than 16 bits
  std::vector<int16_t> shorts_;  // those of 16 bits or fewer
  std::vector<float> floats_;
};

}  // namespace trieq_cli

#endif
