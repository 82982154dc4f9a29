#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace brenvik::testing {

// A real terminal for end-to-end tests: a tmux server of its own (a private socket) with one
// window of `width` × `height` cells running `command` in `dir`. Tests type into it and read its
// screen back as a person would. The server is killed, and its socket file removed, with the
// object.
class TmuxSession {
 public:
  TmuxSession(int width, int height, const std::filesystem::path& dir,
              const std::vector<std::string>& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux is installed; tests skip without it.
  static bool Available();
  bool Started() const { return started_; }

  // Types `text` as it is.
  void Type(const std::string& text) const;
  // Presses keys by tmux's names ("Enter", "C-c", "Down", "y").
  void Press(const std::vector<std::string>& keys) const;
  // The visible screen.
  std::string Screen() const;
  // Everything the window showed, scrolled-off lines included.
  std::string History() const;
  // A tmux format about the window ("#{alternate_on}", "#{pane_tty}"), trimmed.
  std::string Show(const std::string& format) const;
  // Any other tmux command for this server ("resize-window", …); true when it succeeded.
  bool Command(const std::vector<std::string>& args) const;

  // Waits, 20 s at most, until the screen holds `text`.
  bool WaitFor(const std::string& text) const;
  // Asks `done` every 20 ms, 20 s at most, until it says yes.
  static bool Eventually(const std::function<bool()>& done);

 private:
  RunResult run(const std::vector<std::string>& args) const;

  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

}  // namespace brenvik::testing
