#include "support/api_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/http_exchange.h"

namespace brenvik::testing {

namespace {

constexpr const char* kPrefix = "/api/v1";

// Debian's interpreter, which the set-up script installs; a version manager's shim on the search
// path can take a second to start.
std::string pythonPath() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Reads the server's "READY <port>" line, giving up after `timeout`.
int readPort(int fd, pid_t pid, std::chrono::seconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("api sandbox: no READY line in time");
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      throw std::runtime_error("api sandbox: server exited before it was ready");
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
  if (!line.starts_with("READY ")) throw std::runtime_error("api sandbox: unexpected " + line);
  return std::stoi(line.substr(6));
}

}  // namespace

std::string SandboxRequest::Header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

ApiSandbox::ApiSandbox(const std::string& token, const std::string& authorizedKeys)
    : token_(token) {
  std::vector<std::string> argv = {
      pythonPath(), BRENVIK_SOURCE_DIR "/sandbox/api_server.py", "--port", "0", "--token", token};
  if (!authorizedKeys.empty()) {
    argv.push_back("--authorized-keys");
    argv.push_back(authorizedKeys);
  }
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("api sandbox: pipe failed");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("api sandbox: fork failed");
  if (pid_ == 0) {
    // The server must not outlive a test that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(1);
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(out[1]);
  try {
    port_ = readPort(out[0], pid_, std::chrono::seconds(20));
  } catch (...) {
    ::close(out[0]);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw;
  }
  ::close(out[0]);
}

ApiSandbox::~ApiSandbox() {
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string ApiSandbox::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + kPrefix;
}

std::string ApiSandbox::Path(const std::string& apiPath) { return kPrefix + apiPath; }

core::JSON ApiSandbox::control(const std::string& method, const std::string& what,
                               const std::string& body) const {
  const std::string request = method + " /__sandbox/" + what +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer = HttpExchange(port_, request);
  const auto split = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.") || split == std::string::npos ||
      answer.substr(9, 3) != "200") {
    throw std::runtime_error("api sandbox: " + method + " " + what + " failed: " + answer);
  }
  return core::JSON::parse(answer.substr(split + 4));
}

core::JSON ApiSandbox::State() const { return control("GET", "state"); }

void ApiSandbox::SetState(const core::JSON& state) { control("PUT", "state", state.dump()); }

void ApiSandbox::PatchState(const core::JSON& keys) { control("PATCH", "state", keys.dump()); }

void ApiSandbox::AddFault(const SandboxFault& fault) {
  core::JSON rule = core::JSON::object();
  if (!fault.method.empty()) rule["method"] = fault.method;
  if (!fault.path.empty()) rule["path"] = fault.path;
  if (fault.times > 0) rule["times"] = fault.times;
  if (fault.delayMs > 0) rule["delay_ms"] = fault.delayMs;
  if (fault.status) rule["status"] = *fault.status;
  if (fault.body) rule["body"] = *fault.body;
  for (const auto& [name, value] : fault.headers) rule["headers"][name] = value;
  if (!fault.action.empty()) rule["action"] = fault.action;
  if (fault.floodMiB > 0) rule["flood_mb"] = fault.floodMiB;
  control("POST", "faults", rule.dump());
}

void ApiSandbox::ClearFaults() { control("DELETE", "faults"); }

std::vector<SandboxRequest> ApiSandbox::Requests() const {
  std::vector<SandboxRequest> requests;
  for (const core::JSON& r : control("GET", "requests")) {
    SandboxRequest request{r["method"].get<std::string>(),
                           r["path"].get<std::string>(),
                           r["query"].get<std::string>(),
                           {},
                           r["body"].get<std::string>()};
    for (const auto& [name, value] : r["headers"].items()) {
      request.headers[name] = value.get<std::string>();
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<SandboxRequest> ApiSandbox::RequestsFor(const std::string& apiPath) const {
  std::vector<SandboxRequest> found;
  for (SandboxRequest& request : Requests()) {
    if (request.path == Path(apiPath)) found.push_back(std::move(request));
  }
  return found;
}

void ApiSandbox::ClearRequests() { control("DELETE", "requests"); }

void ApiSandbox::Reset() { control("POST", "reset"); }

}  // namespace brenvik::testing
