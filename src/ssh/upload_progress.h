#pragma once

// The upload's progress on one line of a terminal, rewritten in place and erased at the end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ssh/upload.h"

namespace brenvik::ssh {

struct ProgressFigures {
  ArchiveTotals read;                   // so far
  std::optional<ArchiveTotals> totals;  // of the whole tree, once measured
  double seconds = 0;                   // since the start
  std::string_view summary = {};        // what is sent, when not the whole tree
};

// "    12,3 Mo / 40,0 Mo · 812 / 2000 fichiers · 8,4 Mo/s", indented under the step line, after
// the summary when there is one ("    3 fichiers modifiés, 2 supprimés · 12,3 ko / ..."); the
// totals are left out until they are known, the rate during the first half second.
std::string progressText(const ProgressFigures& figures);

// What an upload sends: the tree under `root` as `filter` and, when given, `selection` let it
// through; `summary` says what that is when it is not the whole tree.
struct UploadSubject {
  std::string root;
  const UploadFilter& filter;
  const PathSelection* selection = nullptr;
  std::string summary = {};
};

// Draws the line on the terminal `fd` from its own thread: first once the tree is measured, then
// every 100 ms from the counters, cut to the terminal's width. The line is erased, and the thread
// ended, with the object.
class ProgressLine {
 public:
  ProgressLine(int fd, UploadSubject subject, const ArchiveCounters& counters);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

 private:
  void run();
  void draw(const std::optional<ArchiveTotals>& totals) const;

  int fd_;
  UploadSubject subject_;
  const ArchiveCounters& counters_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::atomic<bool> stopMeasuring_ = false;
  std::thread thread_;
};

// A progress line on standard error when `wanted` and standard error is a terminal; else none.
std::unique_ptr<ProgressLine> ShowProgress(bool wanted, UploadSubject subject,
                                           const ArchiveCounters& counters);

}  // namespace brenvik::ssh
