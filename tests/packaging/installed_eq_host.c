/* A host built against an installed trieq_eq, the way a host author builds
 * one: only <trieq/trieq_eq.h> and the streaming library, found through
 * pkg-config trieq_eq or CMake's find_package(trieq COMPONENTS eq). Checks
 * that the library is the header's version; that with every band off a
 * stereo stream in uneven buffers comes back bit for bit; that a refused
 * gain is named; and that a +6 dB low shelf lifts a constant by 10^(6/20) in
 * the samples (to within 0.01 dB) and in the response at 0 Hz. */
#include <trieq/trieq_eq.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

enum { kRate = 48000, kChannels = 2, kFrames = kRate };

/* The stream through eq in buffers of 1, 2, ... 200 frames, cycling. */
static void InBuffers(trieq_eq* eq, float* samples, size_t frames) {
  size_t done = 0, n = 1;
  while (done < frames) {
    if (n > frames - done) n = frames - done;
    trieq_eq_process(eq, samples + done * kChannels, n);
    done += n;
    n = n % 200 + 1;
  }
}

int main(void) {
  static float in[kFrames * kChannels];
  static float out[kFrames * kChannels];
  trieq_eq* eq;
  double expected, got, db;
  int i;

  if (trieq_eq_version() / 10000 != TRIEQ_EQ_VERSION_MAJOR) {
    fprintf(stderr, "library version %d, header %d\n", trieq_eq_version(), TRIEQ_EQ_VERSION);
    return 1;
  }
  eq = trieq_eq_create(kRate, kChannels);
  if (eq == NULL) {
    fprintf(stderr, "trieq_eq_create refused 48000 Hz, 2 channels\n");
    return 1;
  }

  /* Every band off: bit for bit, a negative zero and a subnormal included. */
  for (i = 0; i < kFrames * kChannels; ++i) in[i] = (float)((i * 37) % 101) * 0.013f - 0.6f;
  in[5] = -0.0f;
  in[4097] = 1e-40f;
  memcpy(out, in, sizeof in);
  InBuffers(eq, out, kFrames);
  if (memcmp(in, out, sizeof in) != 0) {
    fprintf(stderr, "bypass: the output differs from the input\n");
    return 1;
  }

  if (trieq_eq_set_low_shelf(eq, 1000.0, 30.0) != TRIEQ_EQ_GAIN_OUT_OF_RANGE ||
      trieq_eq_set_low_shelf(eq, 1000.0, 6.0) != TRIEQ_EQ_OK) {
    fprintf(stderr, "low shelf: +30 dB not refused as out of range, or +6 dB refused\n");
    return 1;
  }
  /* +6 dB low shelf at 1 kHz: a constant settles at 10^(6/20) times itself. */
  for (i = 0; i < kFrames * kChannels; ++i) out[i] = 0.25f;
  InBuffers(eq, out, kFrames);
  expected = 0.25 * pow(10.0, 6.0 / 20.0);
  for (i = 0; i < kChannels; ++i) {
    got = out[(kFrames - 1) * kChannels + i];
    if (fabs(got - expected) > 1e-3 * expected) {
      fprintf(stderr, "low shelf: a constant 0.25 became %.7f, not %.7f\n", got, expected);
      return 1;
    }
  }
  db = trieq_eq_response_db(eq, 0.0);
  if (fabs(db - 6.0) > 1e-6) {
    fprintf(stderr, "low shelf: the response at 0 Hz is %.9f dB, not 6\n", db);
    return 1;
  }
  trieq_eq_destroy(eq);
  printf("installed streaming host: trieq_eq %d, bypass bit for bit; +6 dB low shelf: "
         "0.25 -> %.6f, %.6f dB at 0 Hz\n", trieq_eq_version(), got, db);
  return 0;
}
