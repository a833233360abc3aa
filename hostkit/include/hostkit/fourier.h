// The power in each bin of the discrete Fourier transform of a real signal (KISS FFT,
// from Debian's libkissfft-dev, in double precision).
#ifndef TRIEQ_HOSTKIT_FOURIER_H
#define TRIEQ_HOSTKIT_FOURIER_H

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace trieq_hostkit {

class FourierPower {
 public:
  explicit FourierPower(size_t size);
  ~FourierPower();
  FourierPower(const FourierPower&) = delete;
  FourierPower& operator=(const FourierPower&) = delete;

  size_t size() const { return size_; }

  // |X[k]|^2 for k = 0 .. size - 1, X[k] = sum x[n] e^(-2 pi j k n / size),
  // of the `size` samples at x.
  const std::vector<double>& Of(const double* x);

 private:
  struct Transform;
  size_t size_;
  std::unique_ptr<Transform> transform_;
  std::vector<std::complex<double>> in_;
  std::vector<std::complex<double>> out_;
  std::vector<double> power_;
};

}  // namespace trieq_hostkit

#endif
