/* trieq: three-band equaliser, host interface.
 *
 * A host fills one FilterJob per stream and passes its address to
 * _StartFilter. Every callback runs inside that call, on the caller's thread.
 * Usable from C and C++.
 *
 * Per run the host sees: alloc three times (block buffer of channels * 16384
 * bytes, then two work buffers of 32768 bytes each); then, for every block of
 * at most kBlockFrames frames, read, progress, sweepFrequency (when set) and
 * write; then free three times, in the order the buffers were obtained.
 */
#ifndef TRIEQ_FILTER_JOB_H
#define TRIEQ_FILTER_JOB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TRIEQ_CALL __cdecl
#else
#define TRIEQ_CALL
#endif

#if defined(TRIEQ_BUILDING_LIBRARY)
#if defined(_WIN32)
#define TRIEQ_EXPORT __declspec(dllexport)
#else
#define TRIEQ_EXPORT __attribute__((visibility("default")))
#endif
#else
#define TRIEQ_EXPORT
#endif

/* kBlockFrames: the most frames in one block. The run cuts the stream into
 * blocks of kBlockFrames frames, the last one shorter, so the position a
 * sweep is asked for, the number of frames finished before the block (the
 * index of its first frame), is 0, kBlockFrames, 2 * kBlockFrames, ...
 * kMaxStreamFrames: the most frames in one stream, the largest totalFrames. */
enum { kBlockFrames = 4096, kMaxStreamFrames = 2147483647 };

/* Memory for one of the three stream buffers of a run. */
typedef void*(TRIEQ_CALL* FilterAllocFn)(int32_t byteCount);
/* Takes back a buffer that FilterAllocFn provided; never called with null. */
typedef void(TRIEQ_CALL* FilterFreeFn)(void* buffer);
/* Fraction of the stream finished before the current block; 0 first, never 1. */
typedef void(TRIEQ_CALL* FilterProgressFn)(void* context, float fraction);
/* Fills frameCount interleaved frames into buffer; returns the frames delivered. */
typedef int32_t(TRIEQ_CALL* FilterReadFn)(void* context, float* buffer, int32_t frameCount);
/* Takes frameCount filtered frames from buffer; returns the frames accepted. */
typedef int32_t(TRIEQ_CALL* FilterWriteFn)(void* context, float* buffer, int32_t frameCount);
/* Frequency in Hz for every enabled band during the block starting at position. */
typedef double(TRIEQ_CALL* FilterSweepFn)(void* context, int32_t position);

/* On 32-bit targets this is exactly 68 bytes; on 64-bit targets the same
 * fields in the same order at their natural alignment. */
typedef struct FilterJob {
  FilterAllocFn alloc;
  FilterFreeFn free;
  FilterProgressFn progress;
  FilterReadFn read;
  FilterWriteFn write;
  FilterSweepFn sweepFrequency; /* null: no sweep */
  int32_t totalFrames;          /* 0 .. kMaxStreamFrames */
  int16_t channels;             /* 1 = mono, 2 = interleaved stereo */
  int16_t reserved;             /* not read */
  uint32_t sampleRate;          /* Hz */
  float highShelfFreq;          /* Hz */
  int32_t highShelfGain;        /* whole dB, -24 .. 24; 0 switches the band off */
  float lowShelfFreq;           /* Hz */
  int32_t lowShelfGain;         /* whole dB, -24 .. 24; 0 switches the band off */
  float peakFreq;               /* Hz */
  int32_t peakGain;             /* whole dB, -24 .. 24; 0 switches the band off */
  int32_t peakQ;                /* sharpness 1 .. 18 */
  void* context;                /* the host's own value, passed back, never read */
} FilterJob;

/* Processes one whole stream. Returns when the stream is done, or after the
 * block in which read or write returned a count other than the one asked. */
TRIEQ_EXPORT void TRIEQ_CALL _StartFilter(const FilterJob* job);

#ifdef __cplusplus
}
#endif

#endif
