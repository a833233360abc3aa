// What both fuzz harnesses share: reading the fuzz bytes, and failing loudly.
#ifndef TRIEQ_FUZZ_FUZZ_INPUT_H
#define TRIEQ_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trieq_fuzz {

// What the harness checks, in its report: "host contract", "streaming library".
extern const char* const kChecked;

[[noreturn]] inline void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "%s broken: %s (%ld, %ld)\n", kChecked, what, a, b);
  std::abort();
}

#define CHECK(cond, ...)                                \
  do {                                                  \
    if (!(cond)) trieq_fuzz::Fail(#cond, ##__VA_ARGS__); \
  } while (0)

// The fuzz bytes, little-endian; bytes past the end read as zero.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t b = U32();
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }
  size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
  bool Done() const { return at_ >= size_; }
  const uint8_t* Here() const { return data_ + at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace trieq_fuzz

#endif
