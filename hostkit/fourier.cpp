#include "hostkit/fourier.h"

#include <kissfft.hh>

namespace trieq_hostkit {

struct FourierPower::Transform {
  explicit Transform(size_t size) : fft(size, false) {}
  kissfft<double> fft;
};

FourierPower::FourierPower(size_t size)
    : size_(size), transform_(new Transform(size)), in_(size), out_(size), power_(size) {}

FourierPower::~FourierPower() = default;

const std::vector<double>& FourierPower::Of(const double* x) {
  for (size_t i = 0; i < size_; ++i) in_[i] = x[i];
  transform_->fft.transform(in_.data(), out_.data());
  for (size_t k = 0; k < size_; ++k) power_[k] = std::norm(out_[k]);
  return power_;
}

}  // namespace trieq_hostkit
