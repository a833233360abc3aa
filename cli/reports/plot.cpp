#include "reports/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "equaliser/equaliser_host.h"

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

const char* ColumnName(const ResponseCurve& c) {
  if (c.total) return "total_db";
  switch (c.band) {
    case BandKind::kLowShelf: return "low_shelf_db";
    case BandKind::kHighShelf: return "high_shelf_db";
    case BandKind::kPeak: break;
  }
  return "peak_db";
}

std::string FrequencyLabel(double hz) {
  if (hz >= 1000.0) return Fmt("%gk", hz / 1000.0);
  return Fmt("%g", hz);
}

const char* CurveColour(const ResponseCurve& c) {
  if (c.total) return "#1a1a1a";
  switch (c.band) {
    case BandKind::kLowShelf: return "#1f77b4";
    case BandKind::kHighShelf: return "#d62728";
    case BandKind::kPeak: break;
  }
  return "#2ca02c";
}

}  // namespace

std::string ResponseCsv(const Response& r) {
  std::ostringstream out;
  out << "frequency_hz";
  for (const ResponseCurve& c : r.curves) out << "," << ColumnName(c);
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

namespace {

// The picture, and where the plot lies in it.
constexpr double kWidth = 960;
constexpr double kHeight = 560;
constexpr double kLeft = 72;
constexpr double kTop = 56;
constexpr double kPlotW = kWidth - kLeft - 28;
constexpr double kPlotH = kHeight - kTop - 64;

// The plot's two scales.
struct PlotFrame {
  double fLow = 10.0;
  double fHigh = 0.0;  // half the sample rate
  double step = 0.0;   // between the gain lines, dB
  double range = 0.0;  // the gain axis runs from -range to +range dB

  double X(double f) const {
    return kLeft + kPlotW * (std::log10(f) - std::log10(fLow)) / (std::log10(fHigh) - std::log10(fLow));
  }
  double Y(double db) const { return kTop + kPlotH * (range - db) / (2.0 * range); }
};

// The frame for `r`: the gain axis wide enough for every curve above fLow.
PlotFrame FrameFor(const Response& r) {
  PlotFrame p;
  p.fHigh = r.sampleRate / 2.0;
  double maxAbs = 0.0;
  for (const ResponseCurve& c : r.curves) {
    for (size_t i = 0; i < c.db.size(); ++i) {
      if (r.frequencies[i] >= p.fLow) maxAbs = std::max(maxAbs, std::fabs(c.db[i]));
    }
  }
  p.step = maxAbs <= 10.5 ? 3.0 : maxAbs <= 22.0 ? 6.0 : 12.0;
  p.range = std::max(6.0, std::ceil((maxAbs + 0.75) / p.step) * p.step);
  return p;
}

void DrawHeader(std::ostream& s, const Response& r) {
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
    << "\" viewBox=\"0 0 " << kWidth << " " << kHeight << "\" font-family=\"sans-serif\">\n"
    << "<title>trieq response</title>\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  s << "<text x=\"" << kLeft << "\" y=\"32\" font-size=\"18\" fill=\"#1a1a1a\">"
    << "Equaliser response at " << r.sampleRate << " Hz</text>\n";
}

// Grid: 1-2-5 decades labelled, the other multiples faint.
void DrawGrid(std::ostream& s, const PlotFrame& p) {
  s << "<g stroke-width=\"1\">\n";
  for (double decade = 1.0; decade <= p.fHigh; decade *= 10.0) {
    for (int m = 1; m <= 9; ++m) {
      const double f = decade * m;
      if (f < p.fLow || f > p.fHigh) continue;
      const bool major = m == 1 || m == 2 || m == 5;
      s << "<line x1=\"" << Fmt("%.2f", p.X(f)) << "\" y1=\"" << kTop << "\" x2=\""
        << Fmt("%.2f", p.X(f)) << "\" y2=\"" << kTop + kPlotH << "\" stroke=\""
        << (major ? "#d0d0d0" : "#ececec") << "\"/>\n";
    }
  }
  for (double db = -p.range; db <= p.range + 1e-9; db += p.step) {
    s << "<line x1=\"" << kLeft << "\" y1=\"" << Fmt("%.2f", p.Y(db)) << "\" x2=\""
      << kLeft + kPlotW << "\" y2=\"" << Fmt("%.2f", p.Y(db)) << "\" stroke=\""
      << (db == 0.0 ? "#8c8c8c" : "#d0d0d0") << "\"/>\n";
  }
  s << "</g>\n";
}

// The tick labels, the axis titles and the plot's border.
void DrawAxes(std::ostream& s, const PlotFrame& p) {
  s << "<g font-size=\"13\" fill=\"#333333\">\n";
  for (double decade = 1.0; decade <= p.fHigh; decade *= 10.0) {
    for (int m : {1, 2, 5}) {
      const double f = decade * m;
      if (f < p.fLow || f > p.fHigh) continue;
      s << "<text x=\"" << Fmt("%.2f", p.X(f)) << "\" y=\"" << kTop + kPlotH + 20
        << "\" text-anchor=\"middle\">" << FrequencyLabel(f) << "</text>\n";
    }
  }
  for (double db = -p.range; db <= p.range + 1e-9; db += p.step) {
    s << "<text x=\"" << kLeft - 8 << "\" y=\"" << Fmt("%.2f", p.Y(db) + 4.5)
      << "\" text-anchor=\"end\">" << (db == 0.0 ? std::string("0") : Fmt("%+g", db)) << "</text>\n";
  }
  s << "</g>\n";
  s << "<text x=\"" << kLeft + kPlotW / 2 << "\" y=\"" << kHeight - 18
    << "\" font-size=\"14\" text-anchor=\"middle\" fill=\"#1a1a1a\">Frequency (Hz)</text>\n";
  s << "<text transform=\"translate(20 " << kTop + kPlotH / 2
    << ") rotate(-90)\" font-size=\"14\" text-anchor=\"middle\" fill=\"#1a1a1a\">Gain (dB)</text>\n";
  s << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kPlotW << "\" height=\""
    << kPlotH << "\" fill=\"none\" stroke=\"#8c8c8c\"/>\n";
}

// Curves: the total thick and underneath, the bands thin and dashed on top,
// so that neither hides the other.
void DrawCurves(std::ostream& s, const PlotFrame& p, const Response& r) {
  s << "<g fill=\"none\" stroke-linejoin=\"round\">\n";
  for (int pass = 0; pass < 2; ++pass) {
    for (const ResponseCurve& c : r.curves) {
      if (c.total != (pass == 0)) continue;
      s << "<polyline stroke=\"" << CurveColour(c) << "\" stroke-width=\"" << (c.total ? 3.0 : 1.8)
        << "\"" << (c.total ? " stroke-opacity=\"0.8\"" : "")
        << (c.total ? "" : " stroke-dasharray=\"6 3\"") << " points=\"";
      for (size_t i = 0; i < r.frequencies.size(); ++i) {
        if (r.frequencies[i] < p.fLow) continue;
        s << Fmt("%.2f", p.X(r.frequencies[i])) << "," << Fmt("%.2f", p.Y(c.db[i])) << " ";
      }
      s << "\"><title>" << Escape(c.label) << "</title></polyline>\n";
    }
  }
  s << "</g>\n";
}

// The legend's box: its size, and of the plot's four inner corners the one
// where it covers the fewest points of the curves (the first on a tie: top
// right, top left, bottom right, bottom left).
struct LegendBox {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

LegendBox PlaceLegend(const PlotFrame& p, const Response& r) {
  LegendBox box;
  size_t longest = 0;
  for (const ResponseCurve& c : r.curves) longest = std::max(longest, c.label.size());
  box.w = 44 + 7.4 * static_cast<double>(longest);
  box.h = 12 + 20.0 * static_cast<double>(r.curves.size());
  size_t fewest = static_cast<size_t>(-1);
  const double corners[4][2] = {{kLeft + kPlotW - box.w - 10, kTop + 10},
                                {kLeft + 10, kTop + 10},
                                {kLeft + kPlotW - box.w - 10, kTop + kPlotH - box.h - 10},
                                {kLeft + 10, kTop + kPlotH - box.h - 10}};
  for (const auto& corner : corners) {
    size_t covered = 0;
    for (const ResponseCurve& c : r.curves) {
      for (size_t i = 0; i < r.frequencies.size(); ++i) {
        if (r.frequencies[i] < p.fLow) continue;
        const double px = p.X(r.frequencies[i]);
        const double py = p.Y(c.db[i]);
        if (px >= corner[0] - 6 && px <= corner[0] + box.w + 6 && py >= corner[1] - 6 &&
            py <= corner[1] + box.h + 6) {
          ++covered;
        }
      }
    }
    if (covered < fewest) {
      fewest = covered;
      box.x = corner[0];
      box.y = corner[1];
    }
  }
  return box;
}

void DrawLegend(std::ostream& s, const LegendBox& box, const Response& r) {
  s << "<g font-size=\"13\" fill=\"#1a1a1a\">\n"
    << "<rect x=\"" << box.x << "\" y=\"" << box.y << "\" width=\"" << box.w << "\" height=\""
    << box.h << "\" fill=\"#ffffff\" fill-opacity=\"0.9\" stroke=\"#c0c0c0\"/>\n";
  for (size_t i = 0; i < r.curves.size(); ++i) {
    const ResponseCurve& c = r.curves[i];
    const double ly = box.y + 16 + 20.0 * static_cast<double>(i);
    s << "<line x1=\"" << box.x + 8 << "\" y1=\"" << ly << "\" x2=\"" << box.x + 34 << "\" y2=\""
      << ly << "\" stroke=\"" << CurveColour(c) << "\" stroke-width=\"" << (c.total ? 2.6 : 1.6)
      << "\"" << (c.total ? "" : " stroke-dasharray=\"6 3\"") << "/>\n";
    s << "<text x=\"" << box.x + 40 << "\" y=\"" << ly + 4.5 << "\">" << Escape(c.label)
      << "</text>\n";
  }
  s << "</g>\n";
}

}  // namespace

std::string ResponseSvg(const Response& r) {
  const PlotFrame frame = FrameFor(r);
  std::ostringstream s;
  DrawHeader(s, r);
  DrawGrid(s, frame);
  DrawAxes(s, frame);
  DrawCurves(s, frame, r);
  DrawLegend(s, PlaceLegend(frame, r), r);
  s << "</svg>\n";
  return s.str();
}

}  // namespace trieq_cli
