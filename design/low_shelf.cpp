// Low shelf: gain G at 0 Hz, 1 at half the sample rate, G at the corner wc.
// GB = G / sqrt(2) for every gain.
//
//            s^2 + (wc / Qz) s + G wc^2
//   H(s) = ------------------------------
//            s^2 + (wc / Qp) s + wc^2
//
// through s = (2 / T) (1 - z^-1) / (1 + z^-1), numerator and denominator both
// multiplied by Qp Qz T^2 (1 + z^-1)^2.
#include <cmath>

#include "design/bands.h"

namespace trieq {

ShelfPrototype LowShelfPrototype(const BandPoint& p) {
  const double wc = p.w1;
  const double wb = p.w2;
  const double G = p.gain;

  const double GB = G / std::sqrt(2.0);
  const double GB2 = GB * GB;
  const double G2 = G * G;

  const double K = (((G - 2.0) * G - 1.0) * GB) * GB - (G * G2) * 2.0;
  const double M = K * wb * wb * wc * wc + (1.0 - GB2) * wb * wb * wb * wb * G * G +
                   (G2 - GB2) * G * G * wc * wc * wc * wc;
  const double P = ((GB2 - G2) / M) * wb * wb * wc * wc;
  return CompleteShelf(G, GB, K, M, P);
}

int32_t LowShelfStep(const BandPoint& p, double* num, double* den) {
  const ShelfPrototype proto = LowShelfPrototype(p);
  if (!proto.Solvable()) return kNoRealSolution;
  const double T = p.samplePeriod;
  const double wc = p.w1;
  const double G = p.gain;
  const double Qp = proto.Qp;
  const double Qz = proto.Qz;

  num[0] = ((T * T * G * wc * wc + 4.0) * Qz + T * wc * 2.0) * Qp;
  num[1] = (T * T * G * wc * wc - 4.0) * Qz * Qp * 2.0;
  num[2] = ((T * T * G * wc * wc + 4.0) * Qz - T * wc * 2.0) * Qp;
  ShelfDenominator(T, wc, Qp, Qz, den);
  return kDesignOk;
}

int32_t DesignLowShelfCoeffs(double samplePeriod, double gainDb, double freq, double* num,
                             double* den) {
  int32_t settled;
  if (SettledByGain(gainDb, num, den, &settled)) return settled;
  return DesignBand(samplePeriod, gainDb, 0.8 * freq, freq, LowShelfStep, num, den);
}

}  // namespace trieq
