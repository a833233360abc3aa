// Outputs put in place together: each one's whole content is first written
// to its temporary file (files/temp_files.h), then the group's temporaries
// are put on the disk, then renamed onto their names, then each folder is put
// on the disk once. Between the steps every name holds its old file or its
// new one whole, as with PublishTemp, at the cost of one flush of each file
// and one of each folder per group rather than one of each folder per file,
// and the flushes of one group run while the next group is being made.
#ifndef TRIEQ_CLI_PUBLISH_GROUP_H
#define TRIEQ_CLI_PUBLISH_GROUP_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trieq_cli {

// A temporary file whose content is complete (written to the system, not
// yet known to be on the disk), owned until it is put in place or removed:
// destroying it unpublished closes and removes it. Empty (fd < 0, no path)
// when there is nothing to put in place.
class FinishedTemp {
 public:
  FinishedTemp() = default;
  // Takes `fd` (open) and the registered temporary `tempPath` in `slot`,
  // which is to become `path`; starts the system writing it out.
  FinishedTemp(int fd, std::string tempPath, int slot, std::string path, bool replace);
  ~FinishedTemp();
  FinishedTemp(FinishedTemp&& other) noexcept;
  FinishedTemp& operator=(FinishedTemp&& other) noexcept;
  FinishedTemp(const FinishedTemp&) = delete;
  FinishedTemp& operator=(const FinishedTemp&) = delete;

  bool Empty() const { return fd_ < 0 && tempPath_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  friend std::vector<std::string> PublishGroup(std::vector<FinishedTemp>& group);
  void Discard();

  int fd_ = -1;
  std::string tempPath_;
  int slot_ = -1;
  std::string path_;
  bool replace_ = false;
};

// Puts every temporary of `group` in place: all flushed to the disk, then
// renamed (or linked, without replace: see PublishTemp), then each folder
// flushed once. Returns, for each, "" when it is in place or the message
// (naming its path) of why not; a temporary not put in place is removed.
// The group is left empty.
std::vector<std::string> PublishGroup(std::vector<FinishedTemp>& group);

// Publishes what is handed to it in groups, on a thread of its own: each
// group is whatever was handed over while the one before was being flushed.
// Without a thread to be had, each temporary is published as it comes.
class PublishQueue {
 public:
  // `done(error)` runs on the queue's thread once a temporary is in place
  // ("") or has failed (the message); at most `most` wait at once.
  using Done = std::function<void(const std::string& error)>;
  explicit PublishQueue(size_t most);
  // Waits for everything handed over.
  ~PublishQueue();
  PublishQueue(const PublishQueue&) = delete;
  PublishQueue& operator=(const PublishQueue&) = delete;

  // Hands `temp` over, waiting while `most` are waiting already. Each
  // `done` runs in the order handed over; an empty `temp` is only that
  // turn, for a caller that reports in order.
  void Submit(FinishedTemp temp, Done done);
  // Returns once everything handed over is done.
  void Finish();

 private:
  void Run();

  size_t most_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<FinishedTemp> waitingTemps_;  // handed over, not yet taken
  std::vector<Done> waitingDone_;           // theirs, in the same order
  size_t inFlight_ = 0;  // waiting or being published
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace trieq_cli

#endif
