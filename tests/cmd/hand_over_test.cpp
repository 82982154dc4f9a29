/*
 * Tests handOver, which takes the action the interface exits with and runs the deploy command only
 * for the kind "deploy", with the chosen environment, --yes and hooks on. The real root command
 * tree has its deploy command's Run replaced by a recorder. Each test can then see which flags
 * handOver set, how many times the command ran, and the status it returned.
 */
#include <gtest/gtest.h>

#include "cmd/command_tree.h"
#include "cmd/execute.h"
#include "cmd/root.h"
#include "core/rollback_failed_error.h"

namespace brenvik::cmd {
namespace {

// The real command tree, its deploy command's run operation replaced by one that records the
// flags it finds and returns `outcome`.
struct RecordedDeploy {
  // The value_or defaults differ from what handOver should set ("?", no --yes, hooks skipped), so
  // a flag handOver forgot fails the expectations instead of passing by default.
  explicit RecordedDeploy(core::Status result = {}) : outcome(std::move(result)) {
    cli::Command& deploy = *root->Find({"deploy"})->command;
    deploy.Run = [this](cli::Command& cmd, const std::vector<std::string>& args) -> core::Status {
      ++runs;
      env = cmd.Flags().GetString("env").value_or("?");
      yes = cmd.Flags().GetBool("yes").value_or(false);
      skipHooks = cmd.Flags().GetBool("skip-hooks").value_or(true);
      argCount = args.size();
      return outcome;
    };
  }
  cli::Command& deploy() { return *root->Find({"deploy"})->command; }

  std::unique_ptr<cli::Command> root = NewRootCommand();
  core::Status outcome;
  int runs = 0;
  std::string env;
  bool yes = false;
  bool skipHooks = true;
  // 99 rather than 0, so a Run that never recorded its arguments cannot pass the check for none.
  std::size_t argCount = 99;
};

TEST(HandOver, OnlyADeployRequestRunsTheDeployCommand) {
  // Kinds that are not exactly "deploy" (empty, capitalised, or with a trailing space) give
  // success without running the deploy.
  for (const tui::ExitAction& action :
       {tui::ExitAction{"", ""}, tui::ExitAction{"", "staging"},
        tui::ExitAction{"Deploy", "staging"}, tui::ExitAction{"deploy ", "staging"}}) {
    RecordedDeploy deploy;
    EXPECT_TRUE(handOver(action, deploy.deploy())) << action.Kind;
    EXPECT_EQ(deploy.runs, 0) << action.Kind;
  }
}

TEST(HandOver, DeploysTheChosenEnvironmentWithoutAQuestion) {
  RecordedDeploy deploy;
  EXPECT_TRUE(handOver({"deploy", "staging"}, deploy.deploy()));
  EXPECT_EQ(deploy.runs, 1);
  EXPECT_EQ(deploy.env, "staging");
  EXPECT_TRUE(deploy.yes);
  EXPECT_FALSE(deploy.skipHooks);
  EXPECT_EQ(deploy.argCount, 0u);
}

TEST(HandOver, TheDeploysFailureComesBackWithItsExitStatus) {
  const core::Error rollback = core::RollbackFailedError{"Migrations", core::Error("exit status 1"),
                                                         core::Error("Connection refused")}
                                   .ToError();
  const struct {
    core::Error err;
    int status;
  } cases[] = {
      {core::Wrap(core::Error("exit status 1"), "déploiement : {}"), 1},
      {core::Wrap(rollback, "déploiement : {}"), 2},
  };
  for (const auto& c : cases) {
    RecordedDeploy deploy(core::Fail(c.err));
    // The deploy's error comes back with its message unchanged, so ExitStatus still finds a
    // rollback failure through the wrap and gives 2.
    const core::Status outcome = handOver({"deploy", "production"}, deploy.deploy());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().Message(), c.err.Message());
    EXPECT_EQ(ExitStatus(outcome), c.status);
  }
}

}  // namespace
}  // namespace brenvik::cmd
