#include "equaliser/channel_groups.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/errors.h"

namespace trieq_cli {

namespace {

// The jobs' meeting point. Each block is one step for every job: a step is
// complete when every job has arrived at it, and the last to arrive does the
// step's work on the shared stream for all of them. A job that has ended
// (its run returned) is gone; a step that a job will never reach, or one
// asked with another count, is broken, and every job gets 0 from it and from
// every later step, which ends every run at that block.
class Lockstep {
 public:
  Lockstep(StreamIo& io, int channels, int jobs)
      : io_(io),
        channels_(channels),
        jobs_(jobs),
        in_(static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels)),
        out_(in_.size()) {}

  // The next block of all channels into the shared input; returns what the
  // stream delivered, after every job has asked for `frames`.
  int32_t Read(int32_t frames) {
    return Step(frames, [this](int32_t n) { return io_.Read(in_.data(), n); });
  }
  // The shared output (every job's channels put in first) to the stream;
  // returns what it accepted.
  int32_t Write(int32_t frames) {
    return Step(frames, [this](int32_t n) { return io_.Write(out_.data(), n); });
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    ++gone_;
    if (arrived_ > 0) Break();
  }

  const float* In() const { return in_.data(); }
  float* Out() { return out_.data(); }
  int Channels() const { return channels_; }
  StreamIo& Io() { return io_; }

 private:
  template <typename Work>
  int32_t Step(int32_t frames, Work work) {
    std::unique_lock<std::mutex> hold(lock_);
    if (broken_ || gone_ > 0 || frames < 0 || frames > kBlockFrames ||
        (arrived_ > 0 && frames != frames_)) {
      Break();
      return 0;
    }
    frames_ = frames;
    if (++arrived_ == jobs_) {
      result_ = work(frames);
      arrived_ = 0;
      ++generation_;
      done_.notify_all();
      return result_;
    }
    const uint64_t step = generation_;
    done_.wait(hold, [&] { return generation_ != step || broken_; });
    return generation_ != step ? result_ : 0;
  }

  void Break() {
    broken_ = true;
    done_.notify_all();
  }

  StreamIo& io_;
  const int channels_;
  const int jobs_;
  std::vector<float> in_;
  std::vector<float> out_;
  std::mutex lock_;
  std::condition_variable done_;
  int arrived_ = 0;
  int gone_ = 0;
  int32_t frames_ = 0;
  int32_t result_ = 0;
  uint64_t generation_ = 0;
  bool broken_ = false;
};

// One job's side of the shared stream: its channels taken out of each block
// read, and put back into each block written. The first job alone reports
// progress (every job is at the same block).
class GroupIo : public StreamIo {
 public:
  GroupIo(Lockstep& step, ChannelGroup group, bool reports)
      : step_(step), group_(group), reports_(reports) {}

  int32_t Read(float* buffer, int32_t frameCount) noexcept override {
    const int32_t got = step_.Read(frameCount);
    const int all = step_.Channels();
    const float* in = step_.In();
    for (int32_t f = 0; f < got; ++f) {
      for (int c = 0; c < group_.count; ++c) {
        buffer[f * group_.count + c] = in[static_cast<size_t>(f) * all + group_.first + c];
      }
    }
    return got;
  }

  int32_t Write(const float* buffer, int32_t frameCount) noexcept override {
    const int all = step_.Channels();
    float* out = step_.Out();
    for (int32_t f = 0; f < frameCount && f < kBlockFrames; ++f) {
      for (int c = 0; c < group_.count; ++c) {
        out[static_cast<size_t>(f) * all + group_.first + c] = buffer[f * group_.count + c];
      }
    }
    return step_.Write(frameCount);
  }

  void Progress(float fraction) noexcept override {
    if (reports_) step_.Io().Progress(fraction);
  }

 private:
  Lockstep& step_;
  ChannelGroup group_;
  bool reports_;
};

}  // namespace

std::vector<ChannelGroup> ChannelGroups(int channels) {
  std::vector<ChannelGroup> groups;
  for (int first = 0; first < channels; first += 2) {
    groups.push_back({first, channels - first >= 2 ? 2 : 1});
  }
  return groups;
}

bool RunByChannelGroups(const EqSettings& eq, uint32_t sampleRate, int channels,
                        int32_t totalFrames, StreamIo& io) {
  if (channels <= 2) {
    return RunEqualiser(eq, sampleRate, static_cast<int16_t>(channels), totalFrames, io);
  }
  const std::vector<ChannelGroup> groups = ChannelGroups(channels);
  const size_t jobs = groups.size();
  Lockstep step(io, channels, static_cast<int>(jobs));
  std::vector<GroupIo> ios;
  ios.reserve(jobs);
  for (size_t j = 0; j < jobs; ++j) ios.emplace_back(step, groups[j], j == 0);
  // Each job's result, written by its own thread only.
  std::unique_ptr<bool[]> ran(new bool[jobs]());
  const auto run = [&](size_t j) {
    ran[j] = RunEqualiser(eq, sampleRate, static_cast<int16_t>(groups[j].count), totalFrames,
                          ios[j]);
    step.Leave();
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  std::string failed;
  for (size_t j = 1; j < jobs && failed.empty(); ++j) {
    try {
      threads.emplace_back(run, j);
    } catch (const std::system_error& e) {
      failed = e.what();
    }
  }
  if (failed.empty()) {
    run(0);
  } else {
    // The jobs never started are gone: those waiting for them stop.
    for (size_t j = threads.size() + 1; j <= jobs; ++j) step.Leave();
  }
  for (std::thread& t : threads) t.join();
  if (!failed.empty()) {
    throw RunError("cannot start a thread for channels " + std::to_string(2 * threads.size() + 3) +
                   " and on (" + failed + ")");
  }
  for (size_t j = 0; j < jobs; ++j) {
    if (!ran[j]) return false;
  }
  return true;
}

}  // namespace trieq_cli
