// Correctly rounded references from MPFR, subnormals included.
#ifndef TRIEQ_TESTS_MATHS_MPFR_REFERENCE_H
#define TRIEQ_TESTS_MATHS_MPFR_REFERENCE_H

#include <mpfr.h>

namespace trieq_test {

// Call once per thread: the exponent range of IEEE doubles.
inline void UseDoubleExponents() {
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
}

class MpfrReference {
 public:
  MpfrReference() {
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~MpfrReference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  MpfrReference(const MpfrReference&) = delete;
  MpfrReference& operator=(const MpfrReference&) = delete;

  double Atan(double x) { return Round(x, mpfr_atan); }
  double Exp10(double x) { return Round(x, mpfr_exp10); }

 private:
  double Round(double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    const int inexact = f(y_, x_, MPFR_RNDN);
    mpfr_subnormalize(y_, inexact, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

  mpfr_t x_;
  mpfr_t y_;
};

}  // namespace trieq_test

#endif
