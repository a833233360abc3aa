/* A host built against an installed trieq, the way a host author builds one:
 * only <trieq/trieq.h> and the library, found through pkg-config or CMake's
 * find_package. Runs two short jobs through _StartFilter and checks them:
 * all bands off returns the input bit for bit across several blocks, and a
 * +6 dB low shelf lifts a constant signal by 10^(6/20), to within 0.01 dB
 * (the single-precision filter history rounds a little at 0 Hz). */
#include <trieq/trieq.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRate = 48000, kFrames = 3 * 4096 + 123, kDcFrames = kRate };

typedef struct Stream {
  const float* in;
  float* out;
  int32_t frames;
  int32_t at;
  int allocs;
  int frees;
} Stream;

static Stream* g_stream; /* for alloc and free, which get no context */

static void* TRIEQ_CALL Alloc(int32_t bytes) {
  g_stream->allocs++;
  return malloc((size_t)bytes);
}
static void TRIEQ_CALL Free(void* p) {
  g_stream->frees++;
  free(p);
}
static void TRIEQ_CALL Progress(void* ctx, float fraction) {
  (void)ctx;
  (void)fraction;
}
static int32_t TRIEQ_CALL Read(void* ctx, float* buffer, int32_t frames) {
  Stream* s = (Stream*)ctx;
  memcpy(buffer, s->in + s->at, sizeof(float) * (size_t)frames);
  return frames;
}
static int32_t TRIEQ_CALL Write(void* ctx, float* buffer, int32_t frames) {
  Stream* s = (Stream*)ctx;
  memcpy(s->out + s->at, buffer, sizeof(float) * (size_t)frames);
  s->at += frames;
  return frames;
}

/* One mono run of `frames` frames; 0 when every frame came back and the
 * three buffers were obtained and returned. */
static int Run(FilterJob* job, Stream* s) {
  job->alloc = Alloc;
  job->free = Free;
  job->progress = Progress;
  job->read = Read;
  job->write = Write;
  job->sweepFrequency = NULL;
  job->totalFrames = s->frames;
  job->channels = 1;
  job->sampleRate = kRate;
  job->context = s;
  g_stream = s;
  _StartFilter(job);
  if (s->at != s->frames || s->allocs != 3 || s->frees != 3) {
    fprintf(stderr, "run: %d of %d frames back, %d allocs, %d frees\n", (int)s->at,
            (int)s->frames, s->allocs, s->frees);
    return 1;
  }
  return 0;
}

int main(void) {
  static float in[kDcFrames];
  static float out[kDcFrames];
  FilterJob job;
  Stream s;
  int i;
  double expected, got;

  /* All bands off: bit for bit, a negative zero and a subnormal included. */
  for (i = 0; i < kFrames; ++i) in[i] = (float)((i * 37) % 101) * 0.013f - 0.6f;
  in[5] = -0.0f;
  in[4097] = 1e-40f;
  memset(&job, 0, sizeof job);
  memset(&s, 0, sizeof s);
  s.in = in;
  s.out = out;
  s.frames = kFrames;
  if (Run(&job, &s) != 0) return 1;
  if (memcmp(in, out, sizeof(float) * kFrames) != 0) {
    fprintf(stderr, "bypass: the output differs from the input\n");
    return 1;
  }

  /* +6 dB low shelf at 1 kHz: a constant settles at 10^(6/20) times itself. */
  for (i = 0; i < kDcFrames; ++i) in[i] = 0.25f;
  memset(&job, 0, sizeof job);
  memset(&s, 0, sizeof s);
  job.lowShelfFreq = 1000.0f;
  job.lowShelfGain = 6;
  s.in = in;
  s.out = out;
  s.frames = kDcFrames;
  if (Run(&job, &s) != 0) return 1;
  expected = 0.25 * pow(10.0, 6.0 / 20.0);
  got = out[kDcFrames - 1];
  if (fabs(got - expected) > 1e-3 * expected) {
    fprintf(stderr, "low shelf: a constant 0.25 became %.7f, not %.7f\n", got, expected);
    return 1;
  }
  printf("installed host: bypass bit for bit over %d frames; +6 dB low shelf: 0.25 -> %.6f\n",
         kFrames, got);
  return 0;
}
