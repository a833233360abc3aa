#include "app/progress_bar.h"

#include <cstdio>

namespace trieq_cli {

void ProgressBar::ShowTime(double done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  std::fprintf(stderr, "\r%.1f s done", done);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Show(double fraction) {
  if (!enabled_) return;
  // At most ten redraws a second, and the end always.
  const auto now = std::chrono::steady_clock::now();
  const int permille = static_cast<int>(fraction * 1000.0);
  if (permille == shown_) return;
  if (drawn_ && fraction < 1.0 && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  shown_ = permille;
  lastDraw_ = now;
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(fraction * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %5.1f%%  %.1f / %.1f s", bar, fraction * 100.0,
               fraction * seconds_, seconds_);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace trieq_cli
