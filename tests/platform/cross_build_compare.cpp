// trieq_cross_compare NAME=FILE NAME=FILE...: holds the files that
// trieq_cross_jobs wrote in several builds against the first one's, record by
// record, and reports how many values differ and by how much.
//
// Fails (exit 1) when the builds do not agree where they must:
//   - an engine record (fixed coefficients) differs in any bit;
//   - a design record (coefficients the library designed: the jobs' designs,
//     the grid and the wide grid) differs in any bit: the designs' maths is
//     the library's own, correctly rounded, and the same in every build;
//   - a job differs although every design it made agrees bit for bit, which
//     leaves only the filter arithmetic to blame;
//   - a file is missing a record, or a record its length;
//   - the first file's wide grid holds fewer than 10^5 designs.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Record {
  std::string kind;
  std::string name;
  std::vector<uint64_t> bits;  // floats in the low 32 bits
};

struct Build {
  std::string name;
  std::vector<Record> records;
  std::map<std::string, size_t> index;  // "kind name" -> record
};

bool Load(const std::string& path, Build& build) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Record r;
    size_t count = 0;
    if (!(fields >> r.kind >> r.name >> count)) return false;
    r.bits.resize(count);
    for (uint64_t& b : r.bits) {
      std::string hex;
      if (!(fields >> hex)) return false;
      b = std::strtoull(hex.c_str(), nullptr, 16);
    }
    build.index[r.kind + " " + r.name] = build.records.size();
    build.records.push_back(std::move(r));
  }
  return !build.records.empty();
}

// Distance in units in the last place, on the ordered integer line of the
// format; a NaN against anything but the same NaN counts as infinitely far.
template <typename Uint>
double Ulps(Uint a, Uint b, bool aNaN, bool bNaN) {
  if (a == b) return 0.0;
  if (aNaN || bNaN) return INFINITY;
  const Uint sign = Uint(1) << (sizeof(Uint) * 8 - 1);
  const Uint ma = a & ~sign;
  const Uint mb = b & ~sign;
  // Magnitudes are below 2^(bits-1), so neither the sum nor the difference overflows.
  if ((a & sign) != (b & sign)) return static_cast<double>(ma + mb);
  return static_cast<double>(ma > mb ? ma - mb : mb - ma);
}

float AsFloat(uint64_t bits) {
  const uint32_t b = static_cast<uint32_t>(bits);
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
double AsDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

struct Difference {
  size_t differing = 0;
  double maxUlps = 0.0;
  double maxAbs = 0.0;  // largest |a - b| among finite pairs
};

Difference Compare(const Record& a, const Record& b) {
  Difference d;
  const bool isFloat = a.kind == "job";
  for (size_t i = 0; i < a.bits.size(); ++i) {
    if (a.bits[i] == b.bits[i]) continue;
    ++d.differing;
    double ulps;
    double va;
    double vb;
    if (isFloat) {
      va = AsFloat(a.bits[i]);
      vb = AsFloat(b.bits[i]);
      ulps = Ulps<uint32_t>(static_cast<uint32_t>(a.bits[i]), static_cast<uint32_t>(b.bits[i]),
                            std::isnan(va), std::isnan(vb));
    } else {
      va = AsDouble(a.bits[i]);
      vb = AsDouble(b.bits[i]);
      ulps = Ulps<uint64_t>(a.bits[i], b.bits[i], std::isnan(va), std::isnan(vb));
    }
    if (ulps > d.maxUlps) d.maxUlps = ulps;
    if (std::isfinite(va) && std::isfinite(vb) && std::fabs(va - vb) > d.maxAbs) {
      d.maxAbs = std::fabs(va - vb);
    }
  }
  return d;
}

constexpr size_t kDesignLinesShown = 12;

std::string JobOf(const std::string& designName) {
  return designName.substr(0, designName.find('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: trieq_cross_compare NAME=FILE NAME=FILE...\n");
    return 2;
  }
  std::vector<Build> builds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    Build b;
    b.name = eq == std::string::npos ? arg : arg.substr(0, eq);
    const std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
    if (!Load(path, b)) {
      std::fprintf(stderr, "trieq_cross_compare: cannot read %s\n", path.c_str());
      return 2;
    }
    builds.push_back(std::move(b));
  }

  const Build& ref = builds[0];
  int failures = 0;
  // The wide grid must be there, and wide: at least 10^5 designs of five
  // coefficients each.
  size_t wideDesigns = 0;
  for (const Record& r : ref.records) {
    if (r.kind == "design" && r.name.compare(0, 5, "wide/") == 0) wideDesigns += r.bits.size() / 5;
  }
  std::printf("wide grid in %s: %zu designs%s\n", ref.name.c_str(), wideDesigns,
              wideDesigns < 100000 ? "  FAIL: fewer than 100000" : "");
  if (wideDesigns < 100000) ++failures;
  std::printf("cross-build comparison against %s: values differing (of all), max ULPs, max |difference|\n",
              ref.name.c_str());
  for (size_t k = 1; k < builds.size(); ++k) {
    const Build& other = builds[k];
    std::printf("\n%s vs %s\n", other.name.c_str(), ref.name.c_str());
    std::map<std::string, bool> jobDesignsAgree;
    size_t designs = 0;
    size_t designsDiffering = 0;
    size_t coefficients = 0;
    size_t coefficientsDiffering = 0;
    double designMaxUlps = 0.0;
    for (const Record& r : ref.records) {
      auto found = other.index.find(r.kind + " " + r.name);
      if (found == other.index.end()) {
        std::printf("  FAIL %s %s: missing\n", r.kind.c_str(), r.name.c_str());
        ++failures;
        continue;
      }
      const Record& o = other.records[found->second];
      if (o.bits.size() != r.bits.size()) {
        std::printf("  FAIL %s %s: %zu values, not %zu\n", r.kind.c_str(), r.name.c_str(),
                    o.bits.size(), r.bits.size());
        ++failures;
        continue;
      }
      const Difference d = Compare(r, o);
      if (r.kind == "engine") {
        std::printf("  %-6s %-22s %8zu of %-7zu %s\n", r.kind.c_str(), r.name.c_str(), d.differing,
                    r.bits.size(), d.differing == 0 ? "identical" : "FAIL: filter arithmetic differs");
        if (d.differing != 0) ++failures;
      } else if (r.kind == "design") {
        ++designs;
        coefficients += r.bits.size();
        coefficientsDiffering += d.differing;
        if (jobDesignsAgree.count(JobOf(r.name)) == 0) jobDesignsAgree[JobOf(r.name)] = true;
        if (d.differing != 0) {
          ++designsDiffering;
          ++failures;
          jobDesignsAgree[JobOf(r.name)] = false;
          if (d.maxUlps > designMaxUlps) designMaxUlps = d.maxUlps;
          if (designsDiffering <= kDesignLinesShown) {
            std::printf("  FAIL design %-29s %zu of %zu coefficients, max %.0f ULPs\n", r.name.c_str(),
                        d.differing, r.bits.size(), d.maxUlps);
          }
        }
      } else if (r.kind == "job") {
        const bool designsAgree = jobDesignsAgree.count(r.name) == 0 || jobDesignsAgree[r.name];
        const bool fail = designsAgree && d.differing != 0;
        char diff[64] = "";
        if (d.differing != 0) {
          std::snprintf(diff, sizeof diff, "max %.0f ULPs, %.1f dBFS", d.maxUlps,
                        d.maxAbs > 0 ? 20.0 * std::log10(d.maxAbs) : -INFINITY);
        }
        std::printf("  job    %-22s %8zu of %-7zu %-30s designs %s%s\n", r.name.c_str(),
                    d.differing, r.bits.size(), diff, designsAgree ? "agree" : "differ",
                    fail ? "  FAIL: filter arithmetic differs" : "");
        if (fail) ++failures;
      }
    }
    if (designsDiffering > kDesignLinesShown) {
      std::printf("  (%zu more designs differ)\n", designsDiffering - kDesignLinesShown);
    }
    std::printf("  design records: %zu of %zu differ; coefficients: %zu of %zu differ, max %.0f ULPs%s\n",
                designsDiffering, designs, coefficientsDiffering, coefficients, designMaxUlps,
                designsDiffering != 0 ? "  FAIL: designs differ" : "");

    if (other.records.size() != ref.records.size()) {
      std::printf("  FAIL: %zu records, not %zu\n", other.records.size(), ref.records.size());
      ++failures;
    }
  }
  std::printf("\n%s\n", failures == 0 ? "builds agree where they must" : "BUILDS DISAGREE");
  return failures == 0 ? 0 : 1;
}
