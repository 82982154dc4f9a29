#include "os/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brenvik::os {
namespace {

// The program ignores SIGPIPE (IgnoreBrokenPipes); the commands it starts must not inherit that.
TEST(Process, ChildrenGetTheDefaultSIGPIPEActionBack) {
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  // `yes` dies quietly from SIGPIPE once `head` has gone; with SIGPIPE ignored it would report a
  // write error instead.
  auto piped = RunCaptured({"/bin/sh", "-c", "yes | head -n 1"});
  auto disposition = RunCaptured({"/bin/sh", "-c", "grep '^SigIgn' /proc/self/status"});
  sigaction(SIGPIPE, &previous, nullptr);

  ASSERT_TRUE(piped) << piped.error().Message();
  EXPECT_EQ(piped->out, "y\n");
  EXPECT_EQ(piped->err, "");
  ASSERT_TRUE(disposition);
  const unsigned long ignored =
      std::stoul(disposition->out.substr(disposition->out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1UL << (SIGPIPE - 1)), 0UL);
}

// Children get standard input, output and error only: a hook must not hold the program's
// sockets or files, which libraries may open without close-on-exec.
TEST(Process, ChildrenInheritNoOtherDescriptor) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(socket, 0);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(socket, 50), 50);
  ASSERT_EQ(::dup2(file, 51), 51);

  // The shell's own descriptors, listed by a builtin (the listing opens one itself).
  auto listed = RunCaptured({"/bin/sh", "-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done"});
  for (const int fd : {socket, file, 50, 51}) ::close(fd);

  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ(listed->out, "0\n1\n2\n3\n");
}

// A process is this machine's own only when boot, machine and process-id namespace all match;
// then it has ended when no process of its id started when it did.
TEST(ProcessIdentity, EndedOnlyWhenThisMachineCanTellForCertain) {
  const ProcessIdentity self = CurrentProcessIdentity();
  ASSERT_FALSE(self.Machine.empty()) << "Linux tells its boot id and namespace";
  EXPECT_EQ(self.PID, ::getpid());
  EXPECT_FALSE(self.Started.empty());
  EXPECT_EQ(CurrentProcessIdentity(), self);
  EXPECT_FALSE(ProcessEnded(self));

  // The same id, started at another time: the process that held it is gone.
  ProcessIdentity earlier = self;
  earlier.Started = "1";
  EXPECT_TRUE(ProcessEnded(earlier));

  // A child that exited and was reaped.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(ProcessEnded({.Machine = self.Machine, .PID = child, .Started = "1"}));

  // Nothing can be said of another machine, or of an unknown one.
  for (const std::string& machine : {std::string(""), self.Machine + "x",
                                     "other-boot" + self.Machine.substr(self.Machine.find(' '))}) {
    EXPECT_FALSE(ProcessEnded({.Machine = machine, .PID = child, .Started = "1"})) << machine;
  }
}

}  // namespace
}  // namespace brenvik::os
