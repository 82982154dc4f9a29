/*
 * Runs a program in a forked child, with one pipe for each standard stream and an environment made
 * of the test's own variables plus the overrides in RunOptions. RunProgram builds argv and envp as
 * owned strings with pointer arrays, forks, and wires the pipes to descriptors 0, 1 and 2. In the
 * parent, exchange writes the input and drains both outputs together through poll until both reach
 * end of file. wait4 then gives the exit status and the peak memory use. RunBrenvik and
 * RunInTerminal only choose the program and the options.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace brenvik::testing {

namespace {

// Merging into a map lets an override win and sorts the result by name; an entry without '=' is
// dropped. Example: PATH=/bin with the override {PATH: nullopt} leaves no PATH at all.
std::vector<std::string> buildEnv(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

// The pointers point into `strings`, which must outlive the result and must not change size; the
// trailing nullptr ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Feeds stdin and reads both outputs at once, so that no pipe fills up and blocks the child.
void exchange(int inFd, int outFd, int errFd, const std::string& input, RunResult& result) {
  std::size_t written = 0;
  // With nothing to send, closing at once gives the child end of file; a negative fd makes poll
  // skip that slot.
  if (input.empty()) close(inFd), inFd = -1;
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[65536];
  // Loops until both outputs reach end of file; a stdin still open when that happens is closed
  // after the loop.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A return of 0 is end of file; a read error also closes the stream, so poll cannot keep
      // reporting it.
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      // Writes as much as the pipe accepts; a partial write continues from `written` at the next
      // readiness.
      const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write, for instance EPIPE once the child stops reading, closes stdin instead of
      // retrying.
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = buildEnv(options);
  auto argvPtrs = pointers(argv);
  auto envPtrs = pointers(env);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the executed program; the copies that dup2 puts
  // on 0, 1 and 2 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // Without this, writing to a child that has closed its stdin would kill the test process with
  // SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
    // execve does not search PATH, so `program` must be a path to the file.
    execve(argvPtrs[0], argvPtrs.data(), envPtrs.data());
    _exit(127);
  }
  // The parent closes the child's ends, so that end of file can reach each side.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  exchange(in[1], out[0], err[0], options.stdinText, result);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) reports 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakMemoryKiB = usage.ru_maxrss;
  return result;
}

RunResult RunBrenvik(const std::vector<std::string>& args, const RunOptions& options) {
  return RunProgram(BRENVIK_BINARY, args, options);
}

RunResult RunInTerminal(const std::string& commandLine, const RunOptions& options) {
  RunOptions inTerminal = options;
  // try_emplace keeps a TERM that options.env already holds, including a nullopt that removes it.
  inTerminal.env.try_emplace("TERM", "xterm-256color");
  // With -q script prints nothing of its own, -e passes on the command's exit status and -c runs
  // the line; the typescript goes to /dev/null.
  return RunProgram("/usr/bin/script", {"-qec", commandLine, "/dev/null"}, inTerminal);
}

}  // namespace brenvik::testing
