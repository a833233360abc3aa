// trieq_platform_maths_grid FILE: makes the wide grid of design_grid.h with
// the C run-time's atan and pow (see platform_maths.cpp) and holds it against
// the library's own designs in FILE, a trieq_cross_jobs file of any build.
// Prints how many coefficients differ and by how many ULPs: the places where
// the platform's maths is not correctly rounded. A report: exits 0 unless
// FILE cannot be read or lacks the grid.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "design_grid.h"

int main(int argc, char** argv) {
  using namespace trieq_test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: trieq_platform_maths_grid FILE\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::map<std::string, std::vector<uint64_t>> own;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, name;
    size_t count = 0;
    if (!(fields >> kind >> name >> count) || kind != "design" || name.compare(0, 5, "wide/")) {
      continue;
    }
    std::vector<uint64_t>& bits = own[name.substr(4)];
    bits.resize(count);
    for (uint64_t& b : bits) {
      std::string hex;
      fields >> hex;
      b = std::strtoull(hex.c_str(), nullptr, 16);
    }
  }

  const std::vector<GridRecord> platform = MakeDesignGrid();
  size_t designs = 0, coefficients = 0, differing = 0, designsDiffering = 0;
  uint64_t maxUlps = 0;
  std::map<uint64_t, size_t> histogram;  // ULPs -> coefficients
  for (const GridRecord& r : platform) {
    const std::string key = r.name.substr(r.name.find('/'));
    auto found = own.find(key);
    if (found == own.end() || found->second.size() != r.coefficients.size()) {
      std::fprintf(stderr, "trieq_platform_maths_grid: %s missing or of another length in %s\n",
                   key.c_str(), argv[1]);
      return 2;
    }
    for (size_t d = 0; d < r.coefficients.size() / 5; ++d) {
      bool any = false;
      for (size_t c = 5 * d; c < 5 * d + 5; ++c) {
        const uint64_t a = BitsOf(r.coefficients[c]);
        const uint64_t b = found->second[c];
        ++coefficients;
        if (a == b) continue;
        any = true;
        ++differing;
        // Same sign in practice; the ordered distance otherwise.
        const uint64_t sign = uint64_t{1} << 63;
        const uint64_t ulps = (a & sign) == (b & sign)
                                  ? (a > b ? a - b : b - a)
                                  : (a & ~sign) + (b & ~sign);
        ++histogram[ulps];
        if (ulps > maxUlps) maxUlps = ulps;
      }
      ++designs;
      if (any) ++designsDiffering;
    }
  }
  std::printf("wide grid with the C run-time's atan and pow against the library's own:\n");
  std::printf("  designs: %zu of %zu differ\n", designsDiffering, designs);
  std::printf("  coefficients: %zu of %zu differ, max %" PRIu64 " ULPs\n", differing,
              coefficients, maxUlps);
  for (const auto& [ulps, count] : histogram) {
    std::printf("    %3" PRIu64 " ULPs: %zu\n", ulps, count);
  }
  return 0;
}
