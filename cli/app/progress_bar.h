// The progress bar of `trieq process` on standard error, redrawn only when it
// changes and at most ten times a second.
#ifndef TRIEQ_CLI_PROGRESS_BAR_H
#define TRIEQ_CLI_PROGRESS_BAR_H

#include <chrono>

namespace trieq_cli {

class ProgressBar {
 public:
  // `seconds`: the length of the stream, for the bar's "done / of" figures.
  ProgressBar(bool enabled, double seconds) : enabled_(enabled), seconds_(seconds) {}
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // A stream of unknown length: the audio time done.
  void ShowTime(double done);
  // The fraction done; the end (1.0) is always drawn.
  void Show(double fraction);
  // Removes the bar from the terminal's line.
  void Clear();

 private:
  bool enabled_;
  double seconds_;
  int shown_ = -1;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace trieq_cli

#endif
