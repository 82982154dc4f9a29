#include "os/process.h"

#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
}  // namespace brenvik::os
