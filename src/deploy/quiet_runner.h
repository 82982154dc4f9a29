#pragma once

#include <string>
#include <string_view>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Lines of a failed remote command's output kept in its error, unless told otherwise.
inline constexpr int kDefaultErrorLines = 20;

// A Runner that keeps remote output off the terminal: a successful command's output is dropped,
// a failed command's last lines are appended to its error (which still wraps the inner error).
class QuietRunner final : public Runner {
 public:
  explicit QuietRunner(OutputCapturer& inner, int maxErrorLines = 0)
      : Inner(inner), MaxErrorLines(maxErrorLines) {}

  core::Status Run(const std::string& command) override;
  // MaxErrorLines when positive, else 20.
  int maxLines() const;

  OutputCapturer& Inner;
  int MaxErrorLines;
};

// A failed remote command's error as QuietRunner gives it: `inner`, its message followed by the
// last `maxLines` lines of `output` when there are any.
core::Error withOutputTail(core::Error inner, std::string_view output, int maxLines);

// The last `n` lines of `text`, trailing line feeds ignored, joined without a final line feed.
std::string lastLines(std::string_view text, int n);

}  // namespace brenvik::deploy
