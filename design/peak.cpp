// Peak (bell) around the centre w0, of height G; the bell passes GB at the
// lower band edge wl, which the sharpness q sets: fl = freq / sqrt(1/q + 1).
//
//            s^2 + (w0 / Qz) s + w0^2
//   H(s) = ----------------------------,   Qz = Qp / G
//            s^2 + (w0 / Qp) s + w0^2
//
// through s = (2 / T) (1 - z^-1) / (1 + z^-1), numerator and denominator first
// multiplied by Qz Qp, then through by T^2 (1 + z^-1)^2.
#include <cmath>

#include "design/bands.h"

namespace trieq {

namespace {

// Bandwidth gain by the signed gain, first matching row wins. Returns 0 where
// the rule sets none (fractions strictly between -2 and 2 other than +-1).
double PeakBandwidthGain(double gainDb, double G) {
  if (gainDb < -3.0) return G / std::sqrt(2.0);
  if (gainDb > 3.0) return G / std::sqrt(2.0);
  if (gainDb <= -2.0) return 1.2;
  if (gainDb >= 2.0) return 1.2;
  if (gainDb == -1.0) return 1.1;
  if (gainDb == 1.0) return 1.1;
  return 0.0;
}

}  // namespace

PeakPrototype PeakBellPrototype(const BandPoint& p) {
  const double w0 = p.w1;
  const double wl = p.w2;
  const double G = p.gain;
  const double GB = PeakBandwidthGain(p.gainDb, G);
  const double Qp = std::sqrt(G * G - GB * GB) / ((w0 * w0 - wl * wl) * std::sqrt(GB * GB - 1.0)) *
                    w0 * wl;
  const double Qz = Qp / G;
  return PeakPrototype{GB, Qp, Qz};
}

int32_t PeakStep(const BandPoint& p, double* num, double* den) {
  const PeakPrototype proto = PeakBellPrototype(p);
  // The bell through GB at wl exists only for 1 < GB < G.
  if (!proto.Solvable(p.gain)) return kNoRealSolution;
  const double T = p.samplePeriod;
  const double w0 = p.w1;
  const double Qp = proto.Qp;
  const double Qz = proto.Qz;
  const double u = ((T * T) * w0) * w0;
  const double v = (T * w0) * 2.0;

  num[0] = ((u + 4.0) * Qz + v) * Qp;
  num[1] = (u - 4.0) * Qz * Qp * 2.0;
  num[2] = ((u + 4.0) * Qz - v) * Qp;
  den[0] = ((u + 4.0) * Qp + v) * Qz;
  den[1] = (u - 4.0) * Qz * Qp * 2.0;
  den[2] = ((u + 4.0) * Qp - v) * Qz;
  return kDesignOk;
}

int32_t DesignPeakCoeffs(double samplePeriod, double gainDb, double freq, double q, double* num,
                         double* den) {
  int32_t settled;
  if (SettledByGain(gainDb, num, den, &settled)) return settled;
  // The peak's own check: its sharpness.
  if (q > 18.0 || q < 1.0 || std::isnan(q)) return kSharpnessOutOfRange;
  const double lowerEdge = freq / std::sqrt(1.0 / q + 1.0);  // fl
  return DesignBand(samplePeriod, gainDb, freq, lowerEdge, PeakStep, num, den);
}

}  // namespace trieq
