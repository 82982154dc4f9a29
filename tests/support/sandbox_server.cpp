/*
 * Starts a Python script from sandbox/ as a child process and waits for the "READY <port>" line it
 * prints on standard output. The constructor appends "--port 0" to the arguments, forks with a
 * pipe on the child's stdout, and readPort reads that pipe until a whole line arrives or 20
 * seconds pass. Any failure kills and reaps the child before the exception goes on. Stop sends
 * SIGTERM, polls for the exit for about two seconds, and then uses SIGKILL.
 */
#include "support/sandbox_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace brenvik::testing {

namespace {

// Debian's interpreter, which the set-up script installs; a version manager's shim on the search
// path can take a second to start.
std::string pythonPath() {
  // If /usr/bin/python3 is not executable, execvp searches PATH for python3.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Reads the server's "READY <port>" line, giving up after `timeout`.
int readPort(const std::string& name, int fd, pid_t pid, std::chrono::seconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A read may end anywhere in the line, so chunks are gathered until a line feed arrives.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The time left shrinks after each read, so the whole wait stays within `timeout`; poll
    // returns 0 when its time runs out.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error(name + ": no READY line in time");
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file or a read error means the child's stdout is closed, usually because it exited;
    // the child is reaped before the throw.
    if (n <= 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      throw std::runtime_error(name + ": server exited before it was ready");
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
  if (!line.starts_with("READY ")) throw std::runtime_error(name + ": unexpected " + line);
  // For "READY 8123\n", stoi of the text after the prefix gives 8123 and stops at the line feed.
  return std::stoi(line.substr(6));
}

}  // namespace

SandboxServer::SandboxServer(const std::string& script, const std::vector<std::string>& args)
    : name_(script) {
  std::vector<std::string> argv = {pythonPath(), BRENVIK_SOURCE_DIR "/sandbox/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--port", "0"});
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(name_ + ": pipe failed");
  // Taken before fork, so the child can compare it with getppid().
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(name_ + ": fork failed");
  if (pid_ == 0) {
    // The server must not outlive a test that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the signal will never come, so the child quits
    // rather than run on without a parent.
    if (::getppid() != parent) _exit(1);
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp(pointers[0], pointers.data());
    _exit(127);
  }
  ::close(out[1]);
  try {
    // Inside try, so that a failed start kills and reaps the child before the exception goes on.
    port_ = readPort(name_, out[0], pid_, std::chrono::seconds(20));
  } catch (...) {
    ::close(out[0]);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw;
  }
  ::close(out[0]);
}

void SandboxServer::Stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // 100 tries of 20 ms each give about two seconds for a clean exit before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace brenvik::testing
