#include "files/publish_group.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "base/paths.h"
#include "files/publish.h"
#include "files/temp_files.h"

namespace trieq_cli {

FinishedTemp::FinishedTemp(int fd, std::string tempPath, int slot, std::string path, bool replace)
    : fd_(fd),
      tempPath_(std::move(tempPath)),
      slot_(slot),
      path_(std::move(path)),
      replace_(replace) {
  // The writing out starts now and goes on while other files are made, so
  // that the flush before the rename finds little left to do. A hint only:
  // the flush is what counts.
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

FinishedTemp::~FinishedTemp() { Discard(); }

FinishedTemp::FinishedTemp(FinishedTemp&& other) noexcept { *this = std::move(other); }

FinishedTemp& FinishedTemp::operator=(FinishedTemp&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    tempPath_ = std::move(other.tempPath_);
    other.tempPath_.clear();
    slot_ = std::exchange(other.slot_, -1);
    path_ = std::move(other.path_);
    replace_ = other.replace_;
  }
  return *this;
}

void FinishedTemp::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    UnregisterTemp(slot_);
  }
  slot_ = -1;
}

std::vector<std::string> PublishGroup(std::vector<FinishedTemp>& group) {
  std::vector<std::string> errors(group.size());
  // 1. Every temporary on the disk: none is renamed before all of its bytes
  // are there. A descriptor that takes no flush (EINVAL) counts as flushed,
  // as in SyncAndClose.
  for (size_t i = 0; i < group.size(); ++i) {
    FinishedTemp& t = group[i];
    if (t.fd_ < 0) continue;
    int error = 0;
    if (fdatasync(t.fd_) != 0 && errno != EINVAL) error = errno;
    if (close(t.fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    t.fd_ = -1;
    if (error != 0) {
      errors[i] = t.path_ + ": writing failed: " + std::strerror(error) + "; not written";
    }
  }
  // 2. Each one onto its name.
  std::set<std::string> folders;
  for (size_t i = 0; i < group.size(); ++i) {
    FinishedTemp& t = group[i];
    if (!errors[i].empty() || t.tempPath_.empty()) continue;
    const Publish published = PlaceTemp(t.tempPath_, t.path_, t.replace_);
    if (published.outcome == Published::kAppeared) {
      errors[i] = t.path_ + ": appeared while trieq ran; left alone (use -f to replace)";
    } else if (published.outcome == Published::kFailed) {
      errors[i] = t.path_ + ": cannot put the output in place: " + std::strerror(published.error);
    } else {
      t.tempPath_.clear();
      UnregisterTemp(t.slot_);
      t.slot_ = -1;
      folders.insert(DirectoryOf(t.path_));
    }
  }
  // 3. The new names on the disk, one flush for each folder.
  for (const std::string& folder : folders) SyncFolder(folder);
  // What failed is removed.
  group.clear();
  return errors;
}

PublishQueue::PublishQueue(size_t most) : most_(most < 1 ? 1 : most) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Submit publishes each one itself.
  }
}

PublishQueue::~PublishQueue() {
  Finish();
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PublishQueue::Submit(FinishedTemp temp, Done done) {
  if (!thread_.joinable()) {
    std::vector<FinishedTemp> one;
    one.push_back(std::move(temp));
    done(PublishGroup(one)[0]);
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return inFlight_ < most_; });
  // Both made room for first, so that a lack of memory leaves them as they
  // were (and `temp`, still the caller's, is removed).
  waitingTemps_.reserve(waitingTemps_.size() + 1);
  waitingDone_.reserve(waitingDone_.size() + 1);
  waitingTemps_.push_back(std::move(temp));
  waitingDone_.push_back(std::move(done));
  ++inFlight_;
  changed_.notify_all();
}

void PublishQueue::Finish() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return inFlight_ == 0; });
}

void PublishQueue::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return ending_ || !waitingTemps_.empty(); });
    if (waitingTemps_.empty()) return;
    std::vector<FinishedTemp> group;
    std::vector<Done> done;
    group.swap(waitingTemps_);
    done.swap(waitingDone_);
    hold.unlock();
    const size_t count = group.size();
    std::vector<std::string> errors;
    try {
      errors = PublishGroup(group);
    } catch (const std::bad_alloc&) {
      // Whatever was not put in place is removed with `group`.
      group.clear();
      errors.clear();
    }
    for (size_t i = 0; i < count; ++i) {
      done[i](i < errors.size() ? errors[i] : "out of memory while putting the output in place");
    }
    hold.lock();
    inFlight_ -= count;
    changed_.notify_all();
  }
}

}  // namespace trieq_cli
