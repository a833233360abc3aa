// The library's own elementary functions, correctly rounded: for every double
// argument the result is the double nearest the exact value (ties to even),
// with the C standard's results for +-0, infinities and NaN. Being the
// library's own code, compiled with the same SSE2 arithmetic everywhere, they
// give the same bits on every build and every host, whatever its C run-time.
// Pure functions: no state, no memory, safe on any thread.
#ifndef TRIEQ_SUPPORT_CR_MATH_H
#define TRIEQ_SUPPORT_CR_MATH_H

namespace trieq {

// Arc tangent, in radians: atan(+-0) = +-0, atan(+-inf) = +-pi/2 rounded.
double CrAtan(double x);

// 10 to the power x: 10^(+-0) = 1, 10^+inf = +inf, 10^-inf = +0; results
// beyond the largest double are +inf, results below half the smallest
// subnormal are +0, results between are rounded like any other.
double CrExp10(double x);

}  // namespace trieq

#endif
