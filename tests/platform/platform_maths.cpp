// The designs' arc tangent and 10^x taken from the C run-time instead of the
// library's own: linked into trieq_platform_maths_grid ahead of the library's
// archive, these definitions replace support/cr_math.cpp's there.
#include <cmath>

#include "support/cr_math.h"

namespace trieq {

double CrAtan(double x) { return std::atan(x); }
double CrExp10(double x) { return std::pow(10.0, x); }

}  // namespace trieq
