#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/tmux_session.h"
#include "user_home.h"

namespace brenvik::testing {

// A shell in a real terminal: tmux runs `sh` in `dir` with the user's environment and the built
// program on its search path, and tests type command lines into it as a person would.
class ShellTerminal {
 public:
  ShellTerminal(const UserHome& user, const std::filesystem::path& dir, int width, int height)
      : ShellTerminal(user.env(), dir, width, height) {}
  // The same with the environment `env` (a value sets a variable, nullopt removes it).
  ShellTerminal(const Env& env, const std::filesystem::path& dir, int width, int height);

  // True once tmux runs and the shell shows its prompt.
  bool Ready() const { return ready_; }
  const TmuxSession& tmux() const { return *tmux_; }

  // Clears the screen and runs `commandLine`; the shell then prints "DONE<n>-<status>", which
  // Status() waits for.
  void Run(const std::string& commandLine);
  // The exit status of the last run, or -1 when it did not end in time.
  int Status() const;
  // What the last run printed (the screen above its end marker), once Status() has seen it.
  std::string Output() const;

 private:
  std::string marker() const { return "DONE" + std::to_string(runs_) + "-"; }
  std::size_t markerAt(const std::string& screen) const;

  std::unique_ptr<TmuxSession> tmux_;
  bool ready_ = false;
  int runs_ = 0;
};

// What programs run in a tmux window do to the terminal, from the watch's creation on: every
// byte they write, escape sequences included, is recorded in `record`; a clipboard write by
// escape sequence is accepted (tmux keeps it as a paste buffer); the window's title is noted.
class TerminalWatch {
 public:
  TerminalWatch(const TmuxSession& tmux, std::filesystem::path record);

  // The bytes written so far, once they include `last` (20 s at most).
  std::string Written(const std::string& last) const;
  bool ClipboardWritten() const;
  bool TitleChanged() const;

 private:
  const TmuxSession& tmux_;
  std::filesystem::path record_;
  std::string title_;
};

}  // namespace brenvik::testing
