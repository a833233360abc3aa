// High shelf: gain 1 at 0 Hz, G at half the sample rate, G at the corner wc
// and the bandwidth gain GB at the band frequency wb.
//
//            G s^2 + (wc / Qz) s + wc^2
//   H(s) = ------------------------------
//              s^2 + (wc / Qp) s + wc^2
//
// through s = (2 / T) (1 - z^-1) / (1 + z^-1), numerator and denominator both
// multiplied by Qp Qz T^2 (1 + z^-1)^2.
#include <cmath>

#include "design/bands.h"

namespace trieq {

ShelfPrototype HighShelfPrototype(const BandPoint& p) {
  const double wc = p.w1;
  const double wb = p.w2;
  const double G = p.gain;

  // Within +-3 dB the band frequency keeps unity gain.
  double GB = 1.0;
  if (p.gainDb < -3.0) {
    GB = G / std::sqrt(2.0);
  } else if (p.gainDb > 3.0) {
    GB = G / std::sqrt(2.0);
  }
  const double GB2 = GB * GB;
  const double G2 = G * G;

  const double K = (((G + 2.0) * G - 1.0) * GB) * GB - (G * G2) * 2.0;
  const double M = K * wc * wc * wb * wb + (G2 - GB2) * G * G * wb * wb * wb * wb -
                   (GB2 - 1.0) * G * G * wc * wc * wc * wc;
  const double P = ((GB2 - G2) / M) * wc * wc * wb * wb;
  return CompleteShelf(G, GB, K, M, P);
}

int32_t HighShelfStep(const BandPoint& p, double* num, double* den) {
  const ShelfPrototype proto = HighShelfPrototype(p);
  if (!proto.Solvable()) return kNoRealSolution;
  const double T = p.samplePeriod;
  const double wc = p.w1;
  const double G = p.gain;
  const double Qp = proto.Qp;
  const double Qz = proto.Qz;

  num[0] = ((T * T * wc * wc + G * 4.0) * Qz + T * wc * 2.0) * Qp;
  num[1] = (T * T * wc * wc - G * 4.0) * Qz * Qp * 2.0;
  num[2] = ((G * 4.0 + T * T * wc * wc) * Qz - T * wc * 2.0) * Qp;
  ShelfDenominator(T, wc, Qp, Qz, den);
  return kDesignOk;
}

int32_t DesignHighShelfCoeffs(double samplePeriod, double gainDb, double freq, double* num,
                              double* den) {
  int32_t settled;
  if (SettledByGain(gainDb, num, den, &settled)) return settled;
  return DesignBand(samplePeriod, gainDb, 1.43 * freq, freq, HighShelfStep, num, den);
}

}  // namespace trieq
