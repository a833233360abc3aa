#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "app/summary.h"
#include "app/summary_json.h"
#include "audio/input_file.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/paths.h"
#include "files/temp_files.h"

namespace trieq_cli {

namespace {

// What became of one input.
struct FileResult {
  int status = kExitOk;
  std::string error;  // the message, when status is not kExitOk
  ProcessSummary summary;
  ProcessOptions options;
};

void CheckBatchOptions(const BatchOptions& options) {
  if (!IsDirectory(options.dir)) {
    throw UsageError("-o " + options.dir +
                     (PathExists(options.dir) ? ": not a directory" : ": does not exist") +
                     "; the outputs of many files go into a directory that exists");
  }
  for (const std::string& in : options.inputs) {
    if (in == "-") throw UsageError("IN -: standard input cannot be one of many inputs");
  }
}

// The input that `out` would write over (by device and inode, so through
// links too); count when none.
size_t InputAt(const std::string& out, const std::vector<FileId>& inputs) {
  const FileId id = IdOfPath(out);
  for (size_t j = 0; j < inputs.size(); ++j) {
    if (id.Is(inputs[j])) return j;
  }
  return inputs.size();
}

// Each input's options and output, all planned before any runs. An output
// that is one of the inputs, that file's own or another's, is refused, with
// or without -f. Two inputs of the same name would write the same output:
// the first keeps it, the others are refused.
std::vector<FileResult> PlanFiles(const BatchOptions& options, int jobs) {
  const size_t count = options.inputs.size();
  std::vector<FileResult> results(count);
  std::vector<FileId> inputs;
  for (const std::string& in : options.inputs) inputs.push_back(IdOfPath(in));
  std::map<std::string, size_t> firstFor;
  for (size_t i = 0; i < count; ++i) {
    FileResult& r = results[i];
    r.options = options.common;
    r.options.in = options.inputs[i];
    r.options.out = BatchOutputPath(r.options.in, options.dir, options.common.format);
    r.options.noBar = r.options.noBar || jobs > 1;
    const size_t input = InputAt(r.options.out, inputs);
    if (input == i) {
      r.status = kExitUsage;
      r.error = "IN and OUT are the same file (" + r.options.out +
                "); trieq never writes its input: " + r.options.in + " not processed";
      continue;
    }
    if (input < count) {
      r.status = kExitUsage;
      const std::string& other = options.inputs[input];
      r.error = r.options.out + ": also an input" +
                (other == r.options.out ? "" : " (as " + other + ")") +
                "; trieq never writes its input: " + r.options.in + " not processed";
      continue;
    }
    const auto found = firstFor.emplace(r.options.out, i);
    if (!found.second) {
      r.status = kExitUsage;
      r.error = r.options.out + ": also the output of " + options.inputs[found.first->second] +
                "; " + r.options.in + " not processed";
    }
  }
  return results;
}

// One planned file through the equaliser, its failure kept in `r`; its
// output, finished, left in `finished`.
void ProcessOne(FileResult& r, FinishedTemp* finished) {
  if (r.status == kExitOk) {
    try {
      r.summary = ProcessFile(r.options, finished);
    } catch (const UsageError& e) {
      r.status = kExitUsage;
      r.error = e.what();
    } catch (const std::exception& e) {
      r.status = kExitFailure;
      r.error = e.what();
    }
  }
}

// The files shared among up to `jobs` threads (this one among them), each
// reported as soon as it is in place or has failed, one report at a time.
// The outputs are put in place in groups, by a queue of their own, while the
// threads go on with the next files. Returns false when a line of JSON could
// not be made (no memory for it).
bool ProcessAll(std::vector<FileResult>& results, int jobs, JsonOutput* json) {
  std::atomic<size_t> next{0};
  std::atomic<bool> jsonWhole{true};
  auto report = [&](size_t i) {
    const FileResult& r = results[i];
    std::lock_guard<std::mutex> lock(StandardErrorLock());
    if (r.status == kExitOk) {
      PrintSummary(r.options, r.summary);
    } else {
      std::fprintf(stderr, "trieq: %s\n", OneLine(r.error).c_str());
    }
    if (json != nullptr) {
      try {
        json->Add(i, r.status == kExitOk ? SummaryJson(i, r.options, r.summary)
                                         : FailureJson(i, r.options, r.status, r.error));
      } catch (const std::exception& e) {
        jsonWhole = false;
        std::fprintf(stderr, "trieq: --json: the line of %s is missing: %s\n",
                     OneLine(r.options.in).c_str(), OneLine(e.what()).c_str());
      }
    }
  };
  // Finished outputs wait to be put in place while the threads go on: as
  // many as the temporaries left over by the threads' own, up to 64 (beyond
  // that a group is no faster to put in place).
  PublishQueue queue(std::min<size_t>(64, static_cast<size_t>(kMaxTemps - jobs)));
  auto work = [&]() {
    for (size_t i; (i = next.fetch_add(1)) < results.size();) {
      FileResult& r = results[i];
      FinishedTemp finished;
      ProcessOne(r, &finished);
      // A failure goes through the queue too, so that one thread's files are
      // reported in their order.
      try {
        queue.Submit(std::move(finished), [&r, &report, i](const std::string& error) {
          if (!error.empty()) {
            r.status = kExitFailure;
            r.error = error;
          }
          report(i);
        });
      } catch (const std::bad_alloc&) {
        r.status = kExitFailure;
        r.error = r.options.out + ": out of memory; not written";
        report(i);
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (int t = 1; t < jobs; ++t) threads.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads to be had: those there are share the files.
  }
  work();
  for (std::thread& t : threads) t.join();
  queue.Finish();
  return jsonWhole;
}

// The closing count; returns the worst status of all the files.
int ReportTotals(const std::vector<FileResult>& results) {
  const size_t count = results.size();
  int worst = kExitOk;
  size_t failed = 0;
  for (const FileResult& r : results) {
    worst = std::max(worst, r.status);
    failed += r.status == kExitOk ? 0 : 1;
  }
  std::fprintf(stderr, "trieq: %zu file%s: %zu written, %zu failed\n", count,
               count == 1 ? "" : "s", count - failed, failed);
  return worst;
}

}  // namespace

std::string BatchOutputPath(const std::string& in, const std::string& dir,
                            const std::string& container) {
  std::string name = BaseName(in);
  if (!container.empty()) {
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    name += "." + container;
  }
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

int ProcessBatch(const BatchOptions& options) {
  CheckBatchOptions(options);
  const size_t count = options.inputs.size();
  // Each file at work holds one temporary file, and half the temporaries
  // are kept for the finished files that wait to be put in place.
  const int jobs = static_cast<int>(std::min<size_t>(
      {static_cast<size_t>(std::max(options.jobs, 1)), count, static_cast<size_t>(kMaxTemps / 2)}));
  std::vector<FileResult> results = PlanFiles(options, jobs);
  const bool jsonWhole = ProcessAll(results, jobs, options.json);
  const int worst = ReportTotals(results);
  if (options.json != nullptr) options.json->Finish();
  return jsonWhole ? worst : std::max(worst, kExitFailure);
}

}  // namespace trieq_cli
