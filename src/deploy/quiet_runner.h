#pragma once

#include <string>
#include <string_view>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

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

// The last `n` lines of `text`, trailing line feeds ignored, joined without a final line feed.
std::string lastLines(std::string_view text, int n);

}  // namespace brenvik::deploy
