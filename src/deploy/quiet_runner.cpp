/*
 * Runs a command through the OutputCapturer and drops its output on success. On failure, it builds
 * an error whose message ends with the last lines the command printed, and that error still wraps
 * the inner one.
 */
#include "deploy/quiet_runner.h"

#include <fmt/format.h>

namespace brenvik::deploy {

int QuietRunner::maxLines() const { return MaxErrorLines > 0 ? MaxErrorLines : kDefaultErrorLines; }

core::Status QuietRunner::Run(const std::string& command) {
  CommandOutput result = Inner.RunOutput(command);
  if (result.Status) return {};
  return core::Fail(withOutputTail(std::move(result.Status.error()), result.Output, maxLines()));
}

core::Error withOutputTail(core::Error inner, std::string_view output, int maxLines) {
  const std::string tail = lastLines(output, maxLines);
  if (tail.empty()) return inner;
  std::string message = fmt::format("{}\n{}", inner.Message(), tail);
  return core::Error(std::move(message), std::move(inner));
}

std::string lastLines(std::string_view text, int n) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty() || n <= 0) return {};
  // Walk back over n line feeds: what follows the n-th one from the end is the tail.
  std::size_t start = text.size();
  // With "a\nb\nc\n" and n = 2, the trailing feed is dropped, the loop stops at the feed before b,
  // and "b\nc" is returned. With n = 5, rfind runs out and the whole text is returned.
  for (int kept = 0; kept < n; ++kept) {
    if (start == 0) return std::string(text);
    const std::size_t feed = text.rfind('\n', start - 1);
    if (feed == std::string_view::npos) return std::string(text);
    start = feed;
  }
  return std::string(text.substr(start + 1));
}

}  // namespace brenvik::deploy
