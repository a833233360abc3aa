// What a run asks of memory once its files are open. The library calls
// trieq's read and write for every block from inside _StartFilter, and an
// exception may not pass through it: reading and writing a block must make
// no allocation that can throw. This binary counts them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "audio/input_file.h"
#include "audio/output_file.h"
#include "cli_harness.h"
#include "trieq/filter_job.h"

namespace {

bool gCounting = false;
long gThrowingAllocations = 0;

void* Allocate(std::size_t size) {
  if (gCounting) ++gThrowingAllocations;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// The non-throwing forms are not counted: the sink's buffer is made with one.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace trieq_cli {
namespace {

using cli_test::TempDir;

TEST(RunMemory, ABlockReadAndWrittenAllocatesNothingThatCanThrow) {
  struct Case {
    const char* name;
    int in, out;
    int channels;
    double gain;
    bool dither;
  } const cases[] = {
      {"16-bit to 16-bit, dithered, with gain", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 2.0, true},
      {"24-bit to FLAC, mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1,
       1.0, false},
      {"float to float, with gain", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2,
       0.5, false},
      {"float to Vorbis, clipped at full scale", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 1.0, false},
  };
  constexpr int kBlocks = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int64_t frames = int64_t{kBlocks} * kBlockFrames;
    cli_test::WriteAudio(dir / "in.wav", c.in, c.channels, 44100,
                         cli_test::TestSignal(c.channels, frames, 0.9, 5));
    InputFile in(dir / "in.wav");
    OutputConversion conversion;
    conversion.gain = c.gain;
    conversion.dither = c.dither;
    OutputFile out(dir / "out", c.out, c.channels, 44100, conversion);
    std::vector<float> block(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(c.channels));
    gThrowingAllocations = 0;
    gCounting = true;
    int64_t moved = 0;
    for (int b = 0; b < kBlocks; ++b) {
      const int64_t got = in.Read(block.data(), kBlockFrames);
      moved += out.Write(block.data(), got);
    }
    gCounting = false;
    EXPECT_EQ(moved, frames);
    EXPECT_EQ(gThrowingAllocations, 0);
  }
}

}  // namespace
}  // namespace trieq_cli
