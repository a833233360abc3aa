// The two evaluations behind CrAtan and CrExp10, open to the tests. The
// callers in cr_math.cpp have already dealt with NaN, infinities and the
// arguments whose result is known without evaluation; each function states
// the arguments it takes.
#ifndef TRIEQ_SUPPORT_CR_MATH_DETAIL_H
#define TRIEQ_SUPPORT_CR_MATH_DETAIL_H

namespace trieq {
namespace cr_detail {

// Quick evaluations (mostly double) and fast ones (double-double), each
// followed by a rounding test: return true and store the correctly rounded
// result in *out when the test decides it, false (leaving *out alone)
// otherwise. The quick 10^x also leaves results below 2^-1021 open.
// AtanQuick and AtanFast: 2^-29 <= x <= 2^60.
bool AtanQuick(double x, double* out);
// Exp10Quick and Exp10Fast: 2^-56 <= |x|, -324 <= x <= 309.
bool Exp10Quick(double x, double* out);
// AtanFast: 2^-29 <= x <= 2^60.
bool AtanFast(double x, double* out);
// Exp10Fast: 2^-56 <= |x|, -324 <= x <= 309.
bool Exp10Fast(double x, double* out);

// Multiple-precision evaluations (Ziv's strategy: the precision grows until
// the rounding is decided), for the arguments the fast tests leave open.
// Same argument ranges as the fast ones; Exp10Accurate also needs x not to be
// a whole number from 0 to 23 (their powers of ten are exact or halfway
// between two doubles, so no precision decides them). firstLevel skips the
// lower precisions (0 to kAccurateLevels - 1), so that the tests reach each.
constexpr int kAccurateLevels = 5;
double AtanAccurate(double x, int firstLevel = 0);
double Exp10Accurate(double x, int firstLevel = 0);

}  // namespace cr_detail
}  // namespace trieq

#endif
