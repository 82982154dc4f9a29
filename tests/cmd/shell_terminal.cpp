/*
 * Runs `sh` inside tmux for tests and watches what a pane writes. The constructor starts the shell
 * through `env`, with each variable either set or removed. Run types a command line that ends by
 * echoing a marker numbered per run, followed by the exit status. Status polls the screen until
 * that marker shows a digit, and Output cuts the screen at the marker. TerminalWatch appends the
 * pane's output to a record file and compares the pane title with the one seen at creation.
 */
#include "shell_terminal.h"

#include <cctype>

#include "core/text.h"
#include "os/env.h"

namespace brenvik::testing {

namespace {

constexpr const char* kPrompt = "sh> ";

// `sh` with the environment `env` and the built program on its search path.
std::vector<std::string> shellFor(const Env& env) {
  std::vector<std::string> command = {"env"};
  // env's options (-u) come before its assignments.
  std::vector<std::string> assignments;
  for (const auto& [name, value] : env) {
    if (value) {
      assignments.push_back(name + "=" + *value);
    } else {
      command.insert(command.end(), {"-u", name});
    }
  }
  command.insert(command.end(), assignments.begin(), assignments.end());
  // The built program's directory is put first, so it wins over any other program of the same name
  // on the inherited PATH.
  const std::string path =
      std::filesystem::path(BRENVIK_BINARY).parent_path().string() + ":" + os::Getenv("PATH");
  command.insert(command.end(), {"PATH=" + path, std::string("PS1=") + kPrompt, "sh"});
  return command;
}

}  // namespace

ShellTerminal::ShellTerminal(const Env& env, const std::filesystem::path& dir, int width,
                             int height)
    : tmux_(std::make_unique<TmuxSession>(width, height, dir, shellFor(env))) {
  ready_ = tmux_->Started() && tmux_->WaitFor("sh>");
}

void ShellTerminal::Run(const std::string& commandLine) {
  // Counting runs makes each marker unique, so an old run's marker left on screen never matches;
  // the third run prints "DONE3-" and then its status, such as "DONE3-0".
  ++runs_;
  tmux_->Type("clear; " + commandLine + "; echo " + marker() + "$?");
  tmux_->Press({"Enter"});
}

// The marker with the status after it; the command line shows the marker followed by "$?"
// until `clear` has run.
std::size_t ShellTerminal::markerAt(const std::string& screen) const {
  for (auto at = screen.find(marker()); at != std::string::npos;
       at = screen.find(marker(), at + 1)) {
    const std::size_t digit = at + marker().size();
    if (digit < screen.size() && std::isdigit(static_cast<unsigned char>(screen[digit]))) return at;
  }
  return std::string::npos;
}

int ShellTerminal::Status() const {
  int code = -1;
  // If the marker never appears, code stays -1.
  TmuxSession::Eventually([&] {
    const std::string screen = tmux_->Screen();
    const auto at = markerAt(screen);
    if (at == std::string::npos) return false;
    // stoi reads the leading digits after the marker and stops at the first non-digit.
    code = std::stoi(screen.substr(at + marker().size()));
    return true;
  });
  return code;
}

std::string ShellTerminal::Output() const {
  const std::string screen = tmux_->Screen();
  // Without a marker, npos makes substr return the whole screen.
  return screen.substr(0, markerAt(screen));
}

TerminalWatch::TerminalWatch(const TmuxSession& tmux, std::filesystem::path record)
    : tmux_(tmux), record_(std::move(record)), title_(tmux.Show("#{pane_title}")) {
  tmux_.Command({"set-option", "-g", "set-clipboard", "on"});
  tmux_.Command({"pipe-pane", "-O", "-t", "t", "cat >> " + core::ShellQuote(record_.string())});
}

std::string TerminalWatch::Written(const std::string& last) const {
  std::string written;
  TmuxSession::Eventually([&] {
    // The record file may not exist before the pane first writes; it then counts as empty and the
    // check is retried.
    written = std::filesystem::exists(record_) ? ReadFile(record_) : "";
    return written.find(last) != std::string::npos;
  });
  return written;
}

bool TerminalWatch::ClipboardWritten() const { return tmux_.Command({"show-buffer"}); }

bool TerminalWatch::TitleChanged() const { return tmux_.Show("#{pane_title}") != title_; }

}  // namespace brenvik::testing
