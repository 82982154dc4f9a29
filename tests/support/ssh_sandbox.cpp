/*
 * Runs an OpenSSH server through sandbox/ssh/start-sshd for one account, keeping all its state in
 * a private temporary directory: the client key pair, authorized_keys, a work directory owned by
 * the account, extra configuration and the logs. The constructor prepares these and calls start.
 * start picks a port, launches the script in its own process group and watches sshd.log for the
 * listening line, trying again up to five times when the port was taken. stop kills every
 * descendant of the launcher, found through /proc, and then the launcher itself. swapHostKey and
 * restart stop the server and start it again on the same port.
 */
#include "support/ssh_sandbox.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ssh/keys.h"
#include "support/run_binary.h"

namespace brenvik::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSandboxAccount = "brenvik-sandbox";
constexpr auto kStartTimeout = std::chrono::seconds(20);

// As root, the dedicated account is used and must already exist; otherwise the account is the
// effective user's own.
std::string sandboxUser() {
  if (geteuid() == 0) {
    if (getpwnam(kSandboxAccount) == nullptr) {
      throw std::runtime_error(std::string("account ") + kSandboxAccount +
                               " missing: run scripts/install-deps");
    }
    return kSandboxAccount;
  }
  const passwd* pw = getpwuid(geteuid());
  if (pw == nullptr) throw std::runtime_error("current user unknown");
  return pw->pw_name;
}

void giveTo(const std::string& user, const fs::path& path) {
  // Without root the files already belong to the test's user, and chown to another owner would
  // fail.
  if (geteuid() != 0) return;
  const passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to " + user);
  }
}

// Binding port 0 lets the system choose. The socket is closed before sshd binds, so another
// process may take the port in between; start() tries again in that case.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

pid_t parentOf(pid_t pid) {
  // Read with the system's calls: a process that ends between the open and the read makes the
  // read fail with ESRCH, which a stream buffer would throw out of the iterator.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  // -1 for a process that has vanished; it matches no parent, so it drops out of descendants().
  if (fd < 0) return -1;
  char buffer[1024];
  const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (size <= 0) return -1;
  const std::string content(buffer, static_cast<std::size_t>(size));
  // "pid (command) state ppid ...": the command may hold spaces and parentheses.
  const auto close = content.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  // After the ')' come the state letter and then the parent pid: " S 1234 ..." gives 1234.
  if (std::sscanf(content.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

// Every process below `root`: the server's connection processes and the commands they run.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> processes;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    processes.emplace_back(pid, parentOf(pid));
  }
  std::vector<pid_t> found = {root};
  // `found` grows while it is scanned, a breadth-first walk in which each pid found gets its
  // children appended. Example: root 10, child 11 and grandchild 12 give {10, 11, 12}.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : processes) {
      if (parent == found[i]) found.push_back(pid);
    }
  }
  // The root is dropped; stop() kills it separately, after its descendants.
  found.erase(found.begin());
  return found;
}

}  // namespace

SshSandbox::SshSandbox(const std::vector<std::string>& extraSettings) : user_(sandboxUser()) {
  // The account reads the authorized key and reaches its work directory through here.
  fs::permissions(state_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  keyPath_ = (state_ / "client_ed25519").string();
  // On failure the error's message goes into the exception.
  if (auto generated = ssh::GenerateKeyPair(keyPath_); !generated) {
    throw std::runtime_error("key pair: " + generated.error().Message());
  }
  // The client's public key is the only authorized key.
  fs::copy_file(keyPath_ + ".pub", state_ / "authorized_keys");
  fs::permissions(state_ / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
  workDir_ = (state_ / "work").string();
  fs::create_directory(workDir_);
  // The account becomes the owner, so its commands can write there.
  giveTo(user_, workDir_);
  // The account's HOME is the work directory: what a deploy keeps there (~/.brenvik) stays with
  // the test. sshd keeps only its first SetEnv line, so HOME joins it.
  std::string extra;
  bool homeSet = false;
  // Example: {"SetEnv PATH=/x"} becomes "SetEnv PATH=/x HOME=<workDir>"; a second SetEnv line
  // stays as it is.
  for (const std::string& line : extraSettings) {
    const bool setEnv = !homeSet && line.starts_with("SetEnv ");
    extra += line + (setEnv ? " HOME=" + workDir_ : "") + "\n";
    homeSet = homeSet || setEnv;
  }
  // With no SetEnv line among the extras, HOME gets a line of its own.
  if (!homeSet) extra += "SetEnv HOME=" + workDir_ + "\n";
  WriteFile(state_ / "sshd_config.extra", extra);
  start(true);
}

SshSandbox::~SshSandbox() { stop(); }

void SshSandbox::start(bool anyPort) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // restart and swapHostKey keep the current port, the one clients already know.
    if (anyPort) port_ = freePort();
    // Emptied first, so a listening line left from an earlier run is not taken for this one.
    std::ofstream(state_ / "sshd.log", std::ios::trunc);
    const std::string launcher = BRENVIK_SOURCE_DIR "/sandbox/ssh/start-sshd";
    std::vector<std::string> args = {launcher, state_.path().string(), std::to_string(port_),
                                     (state_ / "authorized_keys").string(), user_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string launcherLog = (state_ / "launcher.log").string();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // The launcher gets a process group of its own, apart from the test's.
      setpgid(0, 0);
      const int out = open(launcherLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (waitUntilListening()) return;
    // Only a taken port, and only while the port may be chosen freely, leads to another attempt;
    // any other failure leaves the loop at once.
    const bool portTaken = log().find("Address already in use") != std::string::npos;
    stop();
    if (!anyPort || !portTaken) break;
  }
  // The exception carries both sshd's log and the launcher's own output.
  throw std::runtime_error("sshd did not start:\n" + log() + ReadFile(state_ / "launcher.log"));
}

bool SshSandbox::waitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find("Server listening on") != std::string::npos) return true;
    int status = 0;
    // A launcher that exited is reaped; pid_ = -1 then keeps stop() from signalling a pid that may
    // since have been reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void SshSandbox::stop() {
  if (pid_ <= 0) return;
  // Descendants go first: once the launcher dies they would be reparented and no longer found
  // under pid_.
  for (pid_t child : descendants(pid_)) kill(child, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void SshSandbox::swapHostKey(const std::string& type) {
  stop();
  for (const auto& entry : fs::directory_iterator(state_.path())) {
    // Every existing host key file is removed, so only the new key is left in the directory.
    if (entry.path().filename().string().starts_with("ssh_host_")) fs::remove(entry.path());
  }
  const std::string keyFile = (state_ / ("ssh_host_" + type + "_key")).string();
  const RunResult made =
      RunProgram("/usr/bin/ssh-keygen", {"-q", "-t", type, "-N", "", "-C", "", "-f", keyFile});
  if (made.status != 0) throw std::runtime_error("ssh-keygen: " + made.err);
  // false keeps the same port.
  start(false);
}

void SshSandbox::restart() {
  stop();
  start(false);
}

std::string SshSandbox::hostPublicKey() const {
  for (const auto& entry : fs::directory_iterator(state_.path())) {
    const std::string name = entry.path().filename();
    if (name.starts_with("ssh_host_") && name.ends_with(".pub")) {
      std::string line = ReadFile(entry.path());
      // Keeps the text up to the second space: "ssh-ed25519 AAAA... comment" gives "ssh-ed25519
      // AAAA..."; without a second space the line ends at its line feed.
      const auto second = line.find(' ', line.find(' ') + 1);
      return line.substr(0, second == std::string::npos ? line.find('\n') : second);
    }
  }
  throw std::runtime_error("no host key");
}

// Throws through ReadFile when sshd.log cannot be read.
std::string SshSandbox::log() const { return ReadFile(state_ / "sshd.log"); }

}  // namespace brenvik::testing
