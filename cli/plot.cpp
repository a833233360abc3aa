#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "equaliser_host.h"

namespace trieq_cli {

namespace {

std::string Fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ColumnName(const std::string& label, bool total) {
  // "low shelf 100 Hz +6 dB" -> "low_shelf_db", "peak ..." -> "peak_db"
  if (total) return "total_db";
  if (label.rfind("low shelf", 0) == 0) return "low_shelf_db";
  if (label.rfind("high shelf", 0) == 0) return "high_shelf_db";
  return "peak_db";
}

std::string FrequencyLabel(double hz) {
  if (hz >= 1000.0) return Fmt("%gk", hz / 1000.0);
  return Fmt("%g", hz);
}

const char* CurveColour(const ResponseCurve& c) {
  if (c.total) return "#1a1a1a";
  if (c.label.rfind("low shelf", 0) == 0) return "#1f77b4";
  if (c.label.rfind("high shelf", 0) == 0) return "#d62728";
  return "#2ca02c";
}

}  // namespace

std::string ResponseCsv(const Response& r) {
  std::ostringstream out;
  out << "frequency_hz";
  for (const ResponseCurve& c : r.curves) out << "," << ColumnName(c.label, c.total);
  out << "\n";
  for (size_t i = 0; i < r.frequencies.size(); ++i) {
    out << Fmt("%.10g", r.frequencies[i]);
    for (const ResponseCurve& c : r.curves) out << "," << Fmt("%.6f", c.db[i]);
    out << "\n";
  }
  return out.str();
}

std::vector<double> OctaveFrequencies(uint32_t sampleRate) {
  static const double kOctaves[] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::vector<double> f;
  for (double o : kOctaves) {
    if (o < sampleRate / 2.0) f.push_back(o);
  }
  return f;
}

std::string ResponseTable(const Response& r, std::vector<double> rows) {
  std::ostringstream out;
  out << "       Hz ";
  for (const ResponseCurve& c : r.curves) out << "  " << c.label;
  out << "\n";
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (double f : rows) {
    // The measured frequency itself, else the nearest on a log axis.
    size_t best = 0;
    for (size_t i = 0; i < r.frequencies.size(); ++i) {
      if (r.frequencies[i] == f) {
        best = i;
        break;
      }
      if (f > 0.0 && r.frequencies[i] > 0.0 &&
          (r.frequencies[best] <= 0.0 ||
           std::fabs(std::log(r.frequencies[i] / f)) < std::fabs(std::log(r.frequencies[best] / f)))) {
        best = i;
      }
    }
    out << Fmt("%9.1f ", r.frequencies[best]);
    for (const ResponseCurve& c : r.curves) {
      const double db = std::fabs(c.db[best]) < 0.005 ? 0.0 : c.db[best];  // no "-0.00"
      const std::string v = Fmt("%+.2f dB", db);
      const size_t width = std::max(c.label.size(), v.size());
      out << "  " << std::string(width - v.size(), ' ') << v;
    }
    out << "\n";
  }
  return out.str();
}

std::string ResponseSvg(const Response& r) {
  const double width = 960;
  const double height = 560;
  const double left = 72;
  const double right = 28;
  const double top = 56;
  const double bottom = 64;
  const double plotW = width - left - right;
  const double plotH = height - top - bottom;

  const double fLow = 10.0;
  const double fHigh = r.sampleRate / 2.0;
  double maxAbs = 0.0;
  for (const ResponseCurve& c : r.curves) {
    for (size_t i = 0; i < c.db.size(); ++i) {
      if (r.frequencies[i] >= fLow) maxAbs = std::max(maxAbs, std::fabs(c.db[i]));
    }
  }
  const double step = maxAbs <= 10.5 ? 3.0 : maxAbs <= 22.0 ? 6.0 : 12.0;
  const double range = std::max(6.0, std::ceil((maxAbs + 0.75) / step) * step);

  auto x = [&](double f) {
    return left + plotW * (std::log10(f) - std::log10(fLow)) / (std::log10(fHigh) - std::log10(fLow));
  };
  auto y = [&](double db) { return top + plotH * (range - db) / (2.0 * range); };

  std::ostringstream s;
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
    << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\">\n"
    << "<title>trieq response</title>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s << "<text x=\"" << left << "\" y=\"32\" font-size=\"18\" fill=\"#1a1a1a\">"
    << "Equaliser response at " << r.sampleRate << " Hz</text>\n";

  // Grid: 1-2-5 decades labelled, the other multiples faint.
  s << "<g stroke-width=\"1\">\n";
  for (double decade = 1.0; decade <= fHigh; decade *= 10.0) {
    for (int m = 1; m <= 9; ++m) {
      const double f = decade * m;
      if (f < fLow || f > fHigh) continue;
      const bool major = m == 1 || m == 2 || m == 5;
      s << "<line x1=\"" << Fmt("%.2f", x(f)) << "\" y1=\"" << top << "\" x2=\""
        << Fmt("%.2f", x(f)) << "\" y2=\"" << top + plotH << "\" stroke=\""
        << (major ? "#d0d0d0" : "#ececec") << "\"/>\n";
    }
  }
  for (double db = -range; db <= range + 1e-9; db += step) {
    s << "<line x1=\"" << left << "\" y1=\"" << Fmt("%.2f", y(db)) << "\" x2=\"" << left + plotW
      << "\" y2=\"" << Fmt("%.2f", y(db)) << "\" stroke=\"" << (db == 0.0 ? "#8c8c8c" : "#d0d0d0")
      << "\"/>\n";
  }
  s << "</g>\n";

  // Tick labels.
  s << "<g font-size=\"13\" fill=\"#333333\">\n";
  for (double decade = 1.0; decade <= fHigh; decade *= 10.0) {
    for (int m : {1, 2, 5}) {
      const double f = decade * m;
      if (f < fLow || f > fHigh) continue;
      s << "<text x=\"" << Fmt("%.2f", x(f)) << "\" y=\"" << top + plotH + 20
        << "\" text-anchor=\"middle\">" << FrequencyLabel(f) << "</text>\n";
    }
  }
  for (double db = -range; db <= range + 1e-9; db += step) {
    s << "<text x=\"" << left - 8 << "\" y=\"" << Fmt("%.2f", y(db) + 4.5)
      << "\" text-anchor=\"end\">" << (db == 0.0 ? std::string("0") : Fmt("%+g", db)) << "</text>\n";
  }
  s << "</g>\n";
  s << "<text x=\"" << left + plotW / 2 << "\" y=\"" << height - 18
    << "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#1a1a1a\">Frequency (Hz)</text>\n";
  s << "<text transform=\"translate(20 " << top + plotH / 2
    << ") rotate(-90)\" font-size=\"14\" text-anchor=\"middle\" fill=\"#1a1a1a\">Gain (dB)</text>\n";
  s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plotW << "\" height=\"" << plotH
    << "\" fill=\"none\" stroke=\"#8c8c8c\"/>\n";

  // Curves: the bands thin, the total on top.
  s << "<g fill=\"none\" stroke-linejoin=\"round\">\n";
  // The total underneath, the bands on top, so that neither hides the other.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ResponseCurve& c : r.curves) {
      if (c.total != (pass == 0)) continue;
      s << "<polyline stroke=\"" << CurveColour(c) << "\" stroke-width=\"" << (c.total ? 3.0 : 1.8)
        << "\"" << (c.total ? " stroke-opacity=\"0.8\"" : "") << (c.total ? "" : " stroke-dasharray=\"6 3\"") << " points=\"";
      for (size_t i = 0; i < r.frequencies.size(); ++i) {
        if (r.frequencies[i] < fLow) continue;
        s << Fmt("%.2f", x(r.frequencies[i])) << "," << Fmt("%.2f", y(c.db[i])) << " ";
      }
      s << "\"><title>" << Escape(c.label) << "</title></polyline>\n";
    }
  }
  s << "</g>\n";

  // Legend, top right inside the plot.
  size_t longest = 0;
  for (const ResponseCurve& c : r.curves) longest = std::max(longest, c.label.size());
  const double boxW = 44 + 7.4 * static_cast<double>(longest);
  const double boxH = 12 + 20.0 * static_cast<double>(r.curves.size());
  // The corner where the legend covers the fewest points of the curves.
  double boxX = 0.0;
  double boxY = 0.0;
  size_t fewest = static_cast<size_t>(-1);
  const double corners[4][2] = {{left + plotW - boxW - 10, top + 10},
                                {left + 10, top + 10},
                                {left + plotW - boxW - 10, top + plotH - boxH - 10},
                                {left + 10, top + plotH - boxH - 10}};
  for (const auto& corner : corners) {
    size_t covered = 0;
    for (const ResponseCurve& c : r.curves) {
      for (size_t i = 0; i < r.frequencies.size(); ++i) {
        if (r.frequencies[i] < fLow) continue;
        const double px = x(r.frequencies[i]);
        const double py = y(c.db[i]);
        if (px >= corner[0] - 6 && px <= corner[0] + boxW + 6 && py >= corner[1] - 6 &&
            py <= corner[1] + boxH + 6) {
          ++covered;
        }
      }
    }
    if (covered < fewest) {
      fewest = covered;
      boxX = corner[0];
      boxY = corner[1];
    }
  }
  s << "<g font-size=\"13\" fill=\"#1a1a1a\">\n"
    << "<rect x=\"" << boxX << "\" y=\"" << boxY << "\" width=\"" << boxW << "\" height=\"" << boxH
    << "\" fill=\"#ffffff\" fill-opacity=\"0.9\" stroke=\"#c0c0c0\"/>\n";
  for (size_t i = 0; i < r.curves.size(); ++i) {
    const ResponseCurve& c = r.curves[i];
    const double ly = boxY + 16 + 20.0 * static_cast<double>(i);
    s << "<line x1=\"" << boxX + 8 << "\" y1=\"" << ly << "\" x2=\"" << boxX + 34 << "\" y2=\"" << ly
      << "\" stroke=\"" << CurveColour(c) << "\" stroke-width=\"" << (c.total ? 2.6 : 1.6) << "\""
      << (c.total ? "" : " stroke-dasharray=\"6 3\"") << "/>\n";
    s << "<text x=\"" << boxX + 40 << "\" y=\"" << ly + 4.5 << "\">" << Escape(c.label)
      << "</text>\n";
  }
  s << "</g>\n</svg>\n";
  return s.str();
}

}  // namespace trieq_cli
