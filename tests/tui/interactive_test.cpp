/*
 * Checks which obstacle, if any, keeps the interactive dashboard from starting, by calling
 * InteractiveObstacle with standard input and output pointed for the call at a pseudo-terminal or
 * a pipe and the CI variable set or unset. The cases fix the order of the checks: the plain flag
 * wins over CI, and CI wins over missing terminals; an empty CI counts as unset but any non-empty
 * value, even 0, counts as set.
 */
#include "tui/interactive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace brenvik::tui {
namespace {

// A pseudo-terminal and a pipe, to stand in for standard input and output.
class Devices {
 public:
  Devices() {
    // Opening, granting and unlocking the master must happen in this order before its slave name
    // can be opened; on any failure the descriptors stay -1 and ok() reports false.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~Devices() {
    for (int fd : {terminal_, master_, pipe_[0], pipe_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return terminal_ >= 0 && pipe_[0] >= 0; }
  int terminal() const { return terminal_; }
  int pipeRead() const { return pipe_[0]; }
  int pipeWrite() const { return pipe_[1]; }

 private:
  int master_ = -1;
  int terminal_ = -1;
  int pipe_[2] = {-1, -1};
};

// InteractiveObstacle(plain) with standard input and output replaced for the call and CI set as
// given.
Obstacle obstacleWith(bool plain, int in, int out, const std::optional<std::string>& ci) {
  const testing::ScopedEnv ciForTheCall("CI", ci);
  // Buffered output is flushed before standard output is swapped, so nothing written earlier lands
  // in the substituted descriptor.
  std::fflush(stdout);
  const int savedIn = dup(STDIN_FILENO);
  const int savedOut = dup(STDOUT_FILENO);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  const Obstacle answer = InteractiveObstacle(plain);
  // Both streams are restored and the saved copies closed before returning, so later cases and the
  // test runner's own output use the real streams again.
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
  return answer;
}

TEST(Interactive, OnlyWithoutPlainOrCiAndWithTerminalsOnBothEnds) {
  Devices dev;
  ASSERT_TRUE(dev.ok());
  const int tty = dev.terminal();
  const struct {
    const char* name;
    bool plain;
    int in, out;
    std::optional<std::string> ci;
    Obstacle want;
  } cases[] = {
      {"terminal", false, tty, tty, std::nullopt, Obstacle::none},
      {"empty CI counts as unset", false, tty, tty, "", Obstacle::none},
      {"--plain", true, tty, tty, std::nullopt, Obstacle::plainFlag},
      {"--plain first", true, dev.pipeRead(), tty, "true", Obstacle::plainFlag},
      {"CI set", false, tty, tty, "true", Obstacle::ciVariable},
      {"CI=0 still set", false, tty, tty, "0", Obstacle::ciVariable},
      {"CI before the terminals", false, tty, dev.pipeWrite(), "1", Obstacle::ciVariable},
      {"output redirected", false, tty, dev.pipeWrite(), std::nullopt, Obstacle::noTerminal},
      {"input redirected", false, dev.pipeRead(), tty, std::nullopt, Obstacle::noTerminal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(obstacleWith(c.plain, c.in, c.out, c.ci), c.want) << c.name;
  }
}

}  // namespace
}  // namespace brenvik::tui
