/* trieq_eq: the three-band equaliser for hosts that hand it buffers.
 *
 *   #include <trieq/trieq_eq.h>
 *
 * and link with -ltrieq_eq (pkg-config trieq_eq, or CMake's trieq::trieq_eq).
 * The same sections and designs as _StartFilter (trieq.h), kept alive between
 * calls: a host makes an equaliser once, sets its bands when it likes and
 * pushes audio through it in buffers of any length. Usable from C and C++.
 *
 * Thread rule: one equaliser, one thread at a time. Calls on one equaliser
 * must not overlap (a host that sets bands from a user-interface thread while
 * its audio thread processes serialises the two itself); different
 * equalisers are independent.
 *
 * Real time: trieq_eq_process, the trieq_eq_set_* calls, trieq_eq_reset and
 * the queries allocate nothing, take no lock, make no system call and never
 * wait. Only trieq_eq_create and trieq_eq_destroy allocate and free.
 *
 * Floating point: every call computes with IEEE doubles rounded to nearest,
 * without flush-to-zero or denormals-are-zero, whatever the host has set; the
 * host's settings (MXCSR, and the x87 control word and flags) are as they
 * were when the call returns.
 *
 * Exactness:
 *  - with the same settings, a stream gives the same bits however it is cut
 *    into calls of trieq_eq_process;
 *  - a stream processed in calls of 4096 frames, with the bands set before
 *    the first call and again between calls wherever a sweep of _StartFilter
 *    re-designs them, gives exactly the bits _StartFilter gives for that job
 *    (whole-number gains and sharpness, frequencies that are floats, every
 *    band's first design accepted);
 *  - on every build (32-bit and 64-bit, Linux and Windows) the same bits. */
#ifndef TRIEQ_TRIEQ_EQ_H
#define TRIEQ_TRIEQ_EQ_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TRIEQ_EQ_CALL __cdecl
#else
#define TRIEQ_EQ_CALL
#endif

#if defined(TRIEQ_BUILDING_LIBRARY)
#if defined(_WIN32)
#define TRIEQ_EQ_EXPORT __declspec(dllexport)
#else
#define TRIEQ_EQ_EXPORT __attribute__((visibility("default")))
#endif
#else
#define TRIEQ_EQ_EXPORT
#endif

/* The version of the header; trieq_eq_version gives the library's, in the
 * same form: major * 10000 + minor * 100 + patch. */
#define TRIEQ_EQ_VERSION_MAJOR 0
#define TRIEQ_EQ_VERSION_MINOR 1
#define TRIEQ_EQ_VERSION_PATCH 0
#define TRIEQ_EQ_VERSION \
  (TRIEQ_EQ_VERSION_MAJOR * 10000 + TRIEQ_EQ_VERSION_MINOR * 100 + TRIEQ_EQ_VERSION_PATCH)

/* Channels an equaliser can have: 1 to TRIEQ_EQ_MAX_CHANNELS. */
#define TRIEQ_EQ_MAX_CHANNELS 64

typedef struct trieq_eq trieq_eq;

/* What a trieq_eq_set_* call did. On anything but TRIEQ_EQ_OK the band is
 * exactly as it was before the call: its switch, its coefficients and its
 * history. */
typedef enum trieq_eq_result {
  TRIEQ_EQ_OK = 0,                    /* designed and loaded, or switched off */
  TRIEQ_EQ_GAIN_OUT_OF_RANGE = 1,     /* gain below -24 dB or above +24 dB */
  TRIEQ_EQ_SHARPNESS_OUT_OF_RANGE = 2,/* peak sharpness below 1 or above 18 */
  TRIEQ_EQ_FREQUENCY_OUT_OF_RANGE = 3,/* frequency not a finite number above 0 */
  TRIEQ_EQ_NO_SOLUTION = 4,           /* no finite, stable design at this
                                         frequency and sample rate */
  TRIEQ_EQ_INVALID_ARGUMENT = 5       /* null equaliser, or a NaN argument */
} trieq_eq_result;

/* Makes an equaliser for `channels` interleaved channels (1 to 64) at
 * sample_rate Hz (finite, above 0), every band off and every history zero.
 * Returns null for other arguments or when memory runs out. */
TRIEQ_EQ_EXPORT trieq_eq* TRIEQ_EQ_CALL trieq_eq_create(double sample_rate, int channels);
/* Frees everything of eq; null does nothing. */
TRIEQ_EQ_EXPORT void TRIEQ_EQ_CALL trieq_eq_destroy(trieq_eq* eq);

/* Designs a band for every channel (all channels share the settings; each
 * keeps its own history). Gain in dB, -24 to 24, fractions accepted; a gain
 * of 0 switches the band off (nothing else is examined, except for NaN).
 * Whole-number gains and sharpness give exactly _StartFilter's designs. The
 * bands run in the order low shelf, high shelf, peak. Re-designing a band
 * that is on keeps its history; a band switched on from off starts from zero
 * history on every channel, as in a new equaliser. */
TRIEQ_EQ_EXPORT trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_low_shelf(trieq_eq* eq, double freq_hz,
                                                                      double gain_db);
TRIEQ_EQ_EXPORT trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_high_shelf(trieq_eq* eq, double freq_hz,
                                                                       double gain_db);
/* sharpness (q) 1 to 18, fractions accepted: the lower band edge lies at
 * freq_hz / sqrt(1 / sharpness + 1). */
TRIEQ_EQ_EXPORT trieq_eq_result TRIEQ_EQ_CALL trieq_eq_set_peak(trieq_eq* eq, double freq_hz,
                                                                 double gain_db, double sharpness);

/* Filters `frames` interleaved frames in place (frames * channels floats);
 * the history runs on from the previous call. With every band off the
 * samples are left untouched. Null eq or samples, or 0 frames, do nothing. */
TRIEQ_EQ_EXPORT void TRIEQ_EQ_CALL trieq_eq_process(trieq_eq* eq, float* samples, size_t frames);

/* Clears every channel's history in every band, as if just made; the bands'
 * settings stay. */
TRIEQ_EQ_EXPORT void TRIEQ_EQ_CALL trieq_eq_reset(trieq_eq* eq);

/* The response the loaded coefficients of the bands that are on realise at
 * freq_hz: H(e^{jw}), w = 2 pi freq_hz / sample_rate, the product over the
 * bands. trieq_eq_response writes its real and imaginary parts (either
 * pointer may be null) and returns 0, or returns -1 for a null eq or a
 * non-finite frequency; trieq_eq_response_db returns 20 log10 |H| (NaN for
 * a null eq or non-finite frequency, -infinity at a zero). Both are computed
 * with the library's own arithmetic in double, the same bits on every
 * build: good to about 1e-15 relative away from 0 Hz, about 1e-10 near 0 Hz,
 * where a shelf's denominator is the difference of nearly equal terms. */
TRIEQ_EQ_EXPORT int TRIEQ_EQ_CALL trieq_eq_response(const trieq_eq* eq, double freq_hz,
                                                    double* real, double* imag);
TRIEQ_EQ_EXPORT double TRIEQ_EQ_CALL trieq_eq_response_db(const trieq_eq* eq, double freq_hz);

/* The library's version, major * 10000 + minor * 100 + patch; compare with
 * TRIEQ_EQ_VERSION (a host built against 0.1 runs with any 0.x). */
TRIEQ_EQ_EXPORT int TRIEQ_EQ_CALL trieq_eq_version(void);

#ifdef __cplusplus
}
#endif

#endif
