// Each band's own step of the design procedure, and the analog prototype it
// solves for, exposed so that the intermediate quantities can be checked.
#ifndef TRIEQ_DESIGN_BANDS_H
#define TRIEQ_DESIGN_BANDS_H

#include <cmath>
#include <cstdint>

#include "design/band_design.h"

namespace trieq {

// Shelf prototype: GB is the bandwidth gain, P = Qz^2 solves the gain at the
// band frequency through K and M; Qp makes the gain G at the corner.
struct ShelfPrototype {
  double GB;
  double K;
  double M;
  double P;
  double Qp;
  double Qz;
  bool Solvable() const { return M != 0.0 && P > 0.0; }
};

// Peak prototype: a bell of height G = Qp / Qz through GB at the lower edge.
struct PeakPrototype {
  double GB;  // 0 where the bandwidth-gain rule sets none
  double Qp;
  double Qz;
  bool Solvable(double G) const { return GB > 1.0 && GB < G; }
};

// Completes a shelf prototype from its P: Qp makes the gain G at the corner,
// Qz = sqrt(P). Shared by both shelves.
inline ShelfPrototype CompleteShelf(double G, double GB, double K, double M, double P) {
  const double Qp = std::sqrt((G * G) / ((G - 1.0) * (G - 1.0) + 1.0 / P));
  const double Qz = std::sqrt(P);
  return ShelfPrototype{GB, K, M, P, Qp, Qz};
}

// The denominator both shelves share, (D0, D1, D2): s^2 + (wc / Qp) s + wc^2
// through the bilinear transform, multiplied by Qp Qz T^2 (1 + z^-1)^2.
inline void ShelfDenominator(double T, double wc, double Qp, double Qz, double* den) {
  den[0] = ((T * T * wc * wc + 4.0) * Qp + T * wc * 2.0) * Qz;
  den[1] = (T * T * wc * wc - 4.0) * Qz * Qp * 2.0;
  den[2] = ((T * T * wc * wc + 4.0) * Qp - T * wc * 2.0) * Qz;
}

// point.w1 = wc = w(1.43 freq), point.w2 = wb = w(freq).
ShelfPrototype HighShelfPrototype(const BandPoint& point);
int32_t HighShelfStep(const BandPoint& point, double* num, double* den);

// point.w1 = wc = w(0.8 freq), point.w2 = wb = w(freq).
ShelfPrototype LowShelfPrototype(const BandPoint& point);
int32_t LowShelfStep(const BandPoint& point, double* num, double* den);

// point.w1 = w0 = w(freq), point.w2 = wl = w(freq / sqrt(1/q + 1)).
PeakPrototype PeakBellPrototype(const BandPoint& point);
int32_t PeakStep(const BandPoint& point, double* num, double* den);

}  // namespace trieq

#endif
