/*
 * Drives a tmux server of its own for tests: every call goes through run, which runs /usr/bin/tmux
 * with the session's private socket name and an empty configuration. The constructor starts a
 * detached session named t in the given directory and records the socket file's path. Every later
 * call then targets session t on that server. Destruction kills the server and deletes the socket
 * file. Eventually and WaitFor poll until a condition holds or time runs out.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/text.h"

namespace brenvik::testing {

namespace {

constexpr const char* kTmux = "/usr/bin/tmux";

}  // namespace

TmuxSession::TmuxSession(int width, int height, const std::filesystem::path& dir,
                         const std::vector<std::string>& command) {
  // Shared by every session in the process, so no two of them get the same socket name; the second
  // session of process 4242 gets brenvik-tmux-4242-1.
  static std::atomic<int> sessions{0};
  socket_ = "brenvik-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-c", dir.string()};
  args.insert(args.end(), {"-x", std::to_string(width), "-y", std::to_string(height), "--"});
  args.insert(args.end(), command.begin(), command.end());
  started_ = run(args).status == 0;
  // Asked only after a successful start; otherwise socketPath_ stays empty and the destructor
  // removes no file.
  if (started_) socketPath_ = Show("#{socket_path}");
}

TmuxSession::~TmuxSession() {
  run({"kill-server"});
  // The server leaves its socket file behind.
  if (!socketPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(socketPath_, ignored);
  }
}

bool TmuxSession::Available() { return std::filesystem::exists(kTmux); }

void TmuxSession::Type(const std::string& text) const { run({"send-keys", "-t", "t", "-l", text}); }

void TmuxSession::Press(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  run(args);
}

std::string TmuxSession::Screen() const { return run({"capture-pane", "-p", "-t", "t"}).out; }

std::string TmuxSession::History() const {
  return run({"capture-pane", "-p", "-S", "-", "-t", "t"}).out;
}

std::string TmuxSession::Show(const std::string& format) const {
  return std::string(core::TrimSpace(run({"display-message", "-p", "-t", "t", format}).out));
}

bool TmuxSession::Command(const std::vector<std::string>& args) const {
  return run(args).status == 0;
}

bool TmuxSession::WaitFor(const std::string& text) const {
  return Eventually([&] { return Screen().find(text) != std::string::npos; });
}

bool TmuxSession::Eventually(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  // At most 20 s of 20 ms pauses, so about 1000 checks; done is asked before each pause.
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    if (done()) return true;
  }
  return false;
}

RunResult TmuxSession::run(const std::vector<std::string>& args) const {
  // -f /dev/null keeps any user tmux configuration out of the tests.
  std::vector<std::string> all = {"-L", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(kTmux, all);
}

}  // namespace brenvik::testing
