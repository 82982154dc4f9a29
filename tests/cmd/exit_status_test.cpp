/*
 * Checks how ExitStatus turns a command's outcome into the process exit status: 0 for success, 1
 * for an ordinary failure, and 2 when a RollbackFailedError sits anywhere in the wrapped error's
 * chain of causes.
 */
#include <gtest/gtest.h>

#include "cmd/execute.h"
#include "core/rollback_failed_error.h"

namespace brenvik::cmd {
namespace {

TEST(ExitStatus, TwoOnlyWhenARollbackFailedAnywhereInTheChain) {
  const core::Error rollback = core::RollbackFailedError{"Migrations", core::Error("exit status 1"),
                                                         core::Error("Connection refused")}
                                   .ToError();
  // Three wraps deep, to show the search walks the whole chain and not just the outermost error.
  const core::Error deep =
      core::Wrap(core::Wrap(core::Wrap(rollback, "déploiement : {}"), "étape : {}"), "x : {}");
  const core::Error plain = core::Wrap(core::Error("exit status 1"), "déploiement : {}");

  EXPECT_EQ(ExitStatus({}), 0);
  EXPECT_EQ(ExitStatus(core::Fail(plain)), 1);
  EXPECT_EQ(ExitStatus(core::Fail(rollback)), 2);
  EXPECT_EQ(ExitStatus(core::Fail(deep)), 2);
  // The rollback error unwraps to the step's error, which alone is an ordinary failure.
  EXPECT_EQ(ExitStatus(core::Fail(*rollback.Cause())), 1);
}

}  // namespace
}  // namespace brenvik::cmd
