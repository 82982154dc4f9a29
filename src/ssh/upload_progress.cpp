/*
 * Shows an upload's progress on one terminal line that is redrawn in place. ProgressLine's
 * constructor starts a thread that first measures the tree with measureTree, the same walk the
 * archive follows. The thread then redraws every 100 ms from the ArchiveCounters that the
 * archiving thread updates, until the destructor stops it, and finally erases the line.
 * stopMeasuring_ lets the destructor cut short a measurement still running, while mutex_ and
 * stopped_ end the wait between redraws. progressText and formatBytes build the text from a
 * snapshot of the figures.
 */
#include "ssh/upload_progress.h"

#include <unistd.h>

#include <array>

#include "core/file.h"
#include "os/env.h"
#include "term/terminal.h"
#include "term/truncate.h"

namespace brenvik::ssh {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr double kFirstRateAfterSeconds = 0.5;  // before, a rate says little
constexpr std::string_view kEraseLine = "\r\x1b[K";

// With one decimal and a decimal comma: "12,3 Mo".
std::string formatBytes(double bytes) {
  // Below 1000, bytes are shown as a whole number: 999 gives "999 o". Units are decimal:
  // 12'345'678 gives 12'345.678 ko, then 12.345678 Mo, shown as "12,3 Mo".
  if (bytes < 1000) return fmt::format("{} o", static_cast<std::uint64_t>(bytes));
  static constexpr std::array<std::string_view, 4> kUnits = {"ko", "Mo", "Go", "To"};
  double value = bytes / 1000;
  std::size_t unit = 0;
  // To is the last unit, so larger sizes stay in To.
  while (value >= 1000 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  std::string text = fmt::format("{:.1f} {}", value, kUnits[unit]);
  // fmt's {:.1f} ignores the locale and always writes a point, which is replaced here by the
  // comma.
  text[text.find('.')] = ',';
  return text;
}

}  // namespace

std::string progressText(const ProgressFigures& figures) {
  const auto& [read, totals, seconds, summary] = figures;
  std::string text = "    ";
  if (!summary.empty()) text += fmt::format("{} · ", summary);
  text += formatBytes(static_cast<double>(read.bytes));
  if (totals) text += " / " + formatBytes(static_cast<double>(totals->bytes));
  text += fmt::format(" · {}", read.files);
  if (totals) text += fmt::format(" / {}", totals->files);
  // The plural follows the total once it is known: "1 / 2000 fichiers".
  text += (totals ? totals->files : read.files) > 1 ? " fichiers" : " fichier";
  if (seconds >= kFirstRateAfterSeconds) {
    // The rate is the average since the start, not the recent speed.
    text += " · " + formatBytes(static_cast<double>(read.bytes) / seconds) + "/s";
  }
  return text;
}

ProgressLine::ProgressLine(int fd, UploadSubject subject, const ArchiveCounters& counters)
    : fd_(fd),
      subject_(std::move(subject)),
      counters_(counters),
      start_(std::chrono::steady_clock::now()),
      thread_([this] { run(); }) {}

ProgressLine::~ProgressLine() {
  // stopMeasuring_ is set first so that a measurement still running ends early. stop_ is set under
  // the lock so the waiting thread cannot miss it between its check and its wait.
  stopMeasuring_ = true;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_one();
  // The join returns only after the line has been erased.
  thread_.join();
}

// Drawn at least once, however short the upload, so that what a person may glimpse is the same
// every time.
void ProgressLine::run() {
  // A failed or stopped measurement leaves no totals, and the line then shows progress alone.
  auto measured = measureTree(subject_.root, stopMeasuring_, subject_.filter, subject_.selection);
  const std::optional<ArchiveTotals> totals = measured ? std::optional(*measured) : std::nullopt;
  std::unique_lock lock(mutex_);
  // The lock is held while drawing and released during each wait. The do-while draws once even
  // when stop_ is already set.
  do {
    draw(totals);
  } while (!stopped_.wait_for(lock, kRedrawInterval, [&] { return stop_; }));
  (void)core::WriteAll(fd_, kEraseLine, "");
}

void ProgressLine::draw(const std::optional<ArchiveTotals>& totals) const {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  std::string text = progressText({{counters_.bytes.load(std::memory_order_relaxed),
                                    counters_.files.load(std::memory_order_relaxed)},
                                   totals,
                                   elapsed.count(),
                                   subject_.summary});
  // A line wider than the terminal would wrap, and the carriage return would rewrite only its
  // last row.
  if (const int width = term::TerminalSize(fd_).width; width > 1) {
    // One column is left free. A width of 1 or less leaves the text uncut.
    text = term::Truncate(text, static_cast<std::size_t>(width - 1));
  }
  (void)core::WriteAll(fd_, "\r" + text + "\x1b[K", "");
}

std::unique_ptr<ProgressLine> ShowProgress(bool wanted, UploadSubject subject,
                                           const ArchiveCounters& counters) {
  // No line is shown unless it is wanted and standard error is a terminal, so no escape sequences
  // reach a redirected log.
  if (!wanted || !os::StderrIsTerminal()) return nullptr;
  return std::make_unique<ProgressLine>(STDERR_FILENO, std::move(subject), counters);
}

}  // namespace brenvik::ssh
