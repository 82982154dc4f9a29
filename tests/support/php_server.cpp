/*
 * Runs `php -S` in a forked child that has its own process group, with standard input from
 * /dev/null and both outputs going to php.log in a private temporary directory. The constructor
 * then polls that log until the server announces the port it got. The wait ends early if the child
 * exits, and gives up after a deadline; on either failure the constructor stops the process and
 * throws with the log. Get sends HTTP/1.0 requests to that port and splits each answer into a
 * status and a body.
 */
#include "support/php_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/http_exchange.h"

namespace brenvik::testing {

namespace {

// How long the constructor polls the log for the start line before giving up.
constexpr auto kStartTimeout = std::chrono::seconds(20);

// In the child, before exec: become `user` when running as root (only root can switch).
void becomeUser(const std::string& user) {
  if (geteuid() != 0) return;
  const passwd* pw = getpwnam(user.c_str());
  // Supplementary groups, then group, then user, in this order: once setuid has run, the process
  // may no longer change its groups.
  if (pw == nullptr || initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 ||
      setuid(pw->pw_uid) != 0) {
    // Exit code 126 marks a failed switch, apart from 127 for a failed exec.
    _exit(126);
  }
}

// "... Development Server (http://127.0.0.1:PORT) started", or 0 before that line.
int announcedPort(const std::string& log) {
  static const std::regex started(R"(\(http://127\.0\.0\.1:(\d+)\) started)");
  std::smatch m;
  return std::regex_search(log, m, started) ? std::stoi(m[1].str()) : 0;
}

}  // namespace

PhpServer::PhpServer(const std::filesystem::path& docroot, const std::string& user) {
  const std::string logPath = (state_ / "php.log").string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A group of its own, so stop() can kill php and anything it forks with one signal sent to
    // -pid.
    setpgid(0, 0);
    // Both outputs share this one descriptor, which writes into the file the parent reads through
    // log().
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    becomeUser(user);
    // Port 0 lets the system choose a port, so the log's start line is the only place the real
    // port shows.
    execlp("php", "php", "-S", "127.0.0.1:0", "-t", docroot.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
    port_ = announcedPort(log());
    int status = 0;
    // A child that exits before it announces a port is reaped here; setting pid_ to -1 keeps
    // stop() from signalling a pid that may since have been reused.
    if (port_ == 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) {
    // The log is read before stop(), so the exception carries what php printed.
    const std::string why = log();
    stop();
    throw std::runtime_error("php -S did not start on " + docroot.string() + ":\n" + why);
  }
}

PhpServer::~PhpServer() { stop(); }

void PhpServer::stop() {
  if (pid_ <= 0) return;
  // A negative pid sends the signal to the whole group that setpgid made in the child.
  kill(-pid_, SIGKILL);
  int status = 0;
  // Repeats the wait only when a signal interrupts it; the loop body is empty.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string PhpServer::log() const {
  std::error_code ec;
  // Until php opens its log the file is missing; the result is then empty rather than an exception
  // from ReadFile.
  return std::filesystem::exists(state_ / "php.log", ec) ? ReadFile(state_ / "php.log") : "";
}

HttpAnswer PhpServer::Get(const std::string& path) const {
  // HTTP/1.0: the server closes the connection after its answer.
  const std::string raw =
      HttpExchange(port_, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  // "HTTP/1.x NNN Reason\r\n", headers, "\r\n\r\n", body
  HttpAnswer answer;
  const auto bodyStart = raw.find("\r\n\r\n");
  // The status line needs at least 12 characters, as in "HTTP/1.1 200".
  if (!raw.starts_with("HTTP/1.") || raw.size() < 12 || bodyStart == std::string::npos) {
    throw std::runtime_error("not an HTTP answer: " + raw);
  }
  // For "HTTP/1.1 404 Not Found", substr(9, 3) is "404".
  answer.status = std::stoi(raw.substr(9, 3));
  // Skips the 4 bytes of the blank line; everything after it, up to the close, is the body.
  answer.body = raw.substr(bodyStart + 4);
  return answer;
}

}  // namespace brenvik::testing
