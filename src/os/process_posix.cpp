#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "core/fd.h"
#include "core/file.h"
#include "core/text.h"
#include "os/process.h"

extern char** environ;

namespace brenvik::os {

namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

core::Error startError(const std::string& program, int err) {
  if (err == ENOENT && program.find('/') == std::string::npos) {
    return core::Errorf("exec: {}: executable file not found in $PATH", core::Quote(program));
  }
  return core::Errorf("fork/exec {}: {}", program, core::ErrnoText(err));
}

// Attributes of every child: SIGPIPE back to its default action. The program itself ignores it
// (a closed connection or output pipe must not kill a deploy half-way), but an ignored signal
// stays ignored across exec, and commands such as `yes | head` rely on being killed by it.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Starts argv with the standard streams that `acts` sets up and no other descriptor: a hook
// or a build must not hold the API's or the SSH session's sockets (a background process left
// by a hook would keep the deploy's connection alive).
core::Result<pid_t> spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* acts) {
  if (const int err = posix_spawn_file_actions_addclosefrom_np(acts, 3); err != 0) {
    return core::Fail(startError(argv[0], err));
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const SpawnAttributes attributes;
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], acts, attributes.get(), args.data(), environ);
  if (err != 0) return core::Fail(startError(argv[0], err));
  return pid;
}

// "exit status N" or "signal: killed", as the outcome of waiting for the child.
core::Status wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return core::Fail(core::Errorf("wait: {}", core::ErrnoText(errno)));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return core::Fail(core::Errorf("exit status {}", WEXITSTATUS(status)));
  }
  std::string name = strsignal(WTERMSIG(status));
  if (!name.empty()) name[0] = core::ToLower(name.substr(0, 1))[0];
  return core::Fail(core::Errorf("signal: {}", name));
}

// Reads both pipes until the child closes them, whichever writes first.
void drain(int outFd, int errFd, Captured& captured) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

core::Result<Captured> RunCaptured(const std::vector<std::string>& argv) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0)
    return core::Fail(core::Errorf("pipe: {}", core::ErrnoText(errno)));
  core::Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (pipe2(errPipe, O_CLOEXEC) != 0)
    return core::Fail(core::Errorf("pipe: {}", core::ErrnoText(errno)));
  core::Fd errRead(errPipe[0]), errWrite(errPipe[1]);

  SpawnActions acts;
  posix_spawn_file_actions_addopen(acts.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(acts.get(), outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(acts.get(), errWrite.get(), 2);
  auto pid = spawn(argv, acts.get());
  if (!pid) return core::Fail(pid.error());
  outWrite.Close();
  errWrite.Close();

  Captured captured;
  drain(outRead.get(), errRead.get(), captured);
  if (auto st = wait(*pid); !st) return core::Fail(st.error());
  return captured;
}

core::Status RunInherited(const std::vector<std::string>& argv) {
  SpawnActions acts;
  posix_spawn_file_actions_addopen(acts.get(), 0, "/dev/null", O_RDONLY, 0);
  auto pid = spawn(argv, acts.get());
  if (!pid) return core::Fail(pid.error());
  return wait(*pid);
}

core::Status StartDetached(const std::vector<std::string>& argv) {
  SpawnActions acts;
  posix_spawn_file_actions_addopen(acts.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(acts.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(acts.get(), 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn(argv, acts.get());
  if (!pid) return core::Fail(pid.error());
  return {};
}

namespace {

std::string firstLine(const std::string& path) {
  auto content = core::ReadFile(path);
  return content ? std::string(core::TrimSpace(*content)) : std::string();
}

// Field 22 of /proc/<pid>/stat, after the command in parentheses (which may hold any byte);
// empty when the process does not exist.
std::string startTime(const std::string& pid) {
  auto stat = core::ReadFile("/proc/" + pid + "/stat");
  if (!stat) return "";
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat->substr(close + 1));
  std::string value;
  for (int field = 3; field <= 22 && fields >> value; ++field) {
    if (field == 22) return value;
  }
  return "";
}

std::string thisMachine() {
  const std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
  std::string machine = firstLine("/etc/machine-id");
  if (machine.empty()) machine = firstLine("/var/lib/dbus/machine-id");
  char ns[64] = {};
  const ssize_t size = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  if (boot.empty() || size <= 0) return "";
  return boot + " " + (machine.empty() ? "-" : machine) + " " + std::string(ns, size);
}

}  // namespace

ProcessIdentity CurrentProcessIdentity() {
  std::string machine = thisMachine();
  std::string started = machine.empty() ? "" : startTime("self");
  if (started.empty()) machine.clear();
  return {std::move(machine), getpid(), std::move(started)};
}

bool ProcessEnded(const ProcessIdentity& process) {
  if (process.Machine.empty() || process.Started.empty() || process.PID <= 0) return false;
  if (process.Machine != thisMachine()) return false;
  return startTime(std::to_string(process.PID)) != process.Started;
}

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace brenvik::os
