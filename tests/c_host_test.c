/* A host written in C: the public header compiles as C, and a short stereo
 * job with all bands off comes back bit for bit. Prints the plain summary. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trieq/filter_job.h"

enum { kFrames = 5000 };

typedef struct Stream {
  float in[2 * kFrames];
  float out[2 * kFrames];
  int32_t at;
  int calls;
} Stream;

static void* TRIEQ_CALL Alloc(int32_t bytes) { return malloc((size_t)bytes); }
static void TRIEQ_CALL Free(void* p) { free(p); }
static void TRIEQ_CALL Progress(void* ctx, float fraction) {
  (void)fraction;
  ((Stream*)ctx)->calls++;
}
static int32_t TRIEQ_CALL Read(void* ctx, float* buffer, int32_t frames) {
  Stream* s = (Stream*)ctx;
  memcpy(buffer, s->in + 2 * s->at, sizeof(float) * 2 * (size_t)frames);
  return frames;
}
static int32_t TRIEQ_CALL Write(void* ctx, float* buffer, int32_t frames) {
  Stream* s = (Stream*)ctx;
  memcpy(s->out + 2 * s->at, buffer, sizeof(float) * 2 * (size_t)frames);
  s->at += frames;
  return frames;
}

int main(void) {
  static Stream s;
  FilterJob job;
  int i, failed = 0;
  uint32_t nan = 0x7fa00001u; /* a signalling NaN */
  for (i = 0; i < 2 * kFrames; ++i) s.in[i] = (float)(i % 97) * 0.01f - 0.4f;
  memcpy(&s.in[11], &nan, sizeof nan);
  memset(&job, 0, sizeof job);
  job.alloc = Alloc;
  job.free = Free;
  job.progress = Progress;
  job.read = Read;
  job.write = Write;
  job.totalFrames = kFrames;
  job.channels = 2;
  job.reserved = 0x5a5a;
  job.sampleRate = 48000;
  job.peakQ = 99; /* unused while every gain is 0 */
  job.context = &s;
  _StartFilter(&job);
  if (s.at != kFrames || s.calls != 2) failed = 1;
  if (memcmp(s.in, s.out, sizeof s.in) != 0) failed = 1;
  printf("%d passed, %d failed\n", failed ? 0 : 1, failed);
  return failed;
}
