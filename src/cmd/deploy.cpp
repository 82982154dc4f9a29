#include <fmt/format.h>

#include <optional>

#include "cmd/context.h"
#include "cmd/deploy_support.h"
#include "cmd/run.h"
#include "cmd/static_deploy.h"
#include "deploy/laravel.h"
#include "os/process.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// What the workstation side of a Laravel deploy hands to the server side.
struct LocalFacts {
  DeployClock::time_point start;
  std::string commitSHA;
  std::string assetsDir{};       // where the assets land on the server, relative to AppDir
  std::string assetsLocalDir{};  // empty when no asset build is configured
};

void warnAboutWorkingCopy(const std::string& localBranch, const config::EnvConfig& env) {
  if (localBranch != env.Branch) {
    ui::Warn(fmt::format("Branche locale '{}' différente de la branche configurée '{}'",
                         localBranch, env.Branch));
  }
  if (hasUncommitted()) ui::Warn("Des modifications non commitées sont présentes dans votre dépôt");
}

// Git is run directly, not through the command interpreter: a branch name may hold "&", ";",
// "$" or quotes, which the interpreter would act on.
core::Status pushBranch(const std::string& branch) {
  ui::Step(fmt::format("Push de la branche '{}' vers origin...", branch));
  if (auto pushed = os::RunInherited({"git", "push", "origin", branch}); !pushed) {
    return core::Fail(core::Wrap(pushed.error(), "git push : {}"));
  }
  return {};
}

// Checks, question, pre-deploy hooks, asset build and push; nothing when the user declines.
core::Result<std::optional<LocalFacts>> prepareLocally(cli::Command& cmd, std::string_view envName,
                                                       bool yes, bool skipHooks,
                                                       const config::EnvConfig& env) {
  // Before the question: the recorded duration includes the time spent answering it.
  LocalFacts facts{.start = DeployClock::now(), .commitSHA = gitCommitSHA()};
  warnAboutWorkingCopy(gitBranch(), env);
  auto confirmed = confirmDeploy(cmd, yes, envName, env);
  if (!confirmed) return core::Fail(confirmed.error());
  if (!*confirmed) return std::nullopt;
  if (!skipHooks) {
    if (auto ran = runHooks(env.Hooks.PreDeploy, "pre_deploy"); !ran)
      return core::Fail(ran.error());
  }
  const auto& assets = env.Build.Assets;
  facts.assetsDir =
      assets.OutputDir.empty() ? std::string(deploy::kDefaultAssetsDir) : assets.OutputDir;
  if (assets.Enabled) {
    if (auto built = buildAssets(assets); !built) return core::Fail(built.error());
    if (auto ready = deploy::EnsureAssetsReady(facts.assetsDir); !ready) {
      return core::Fail(ready.error());
    }
    facts.assetsLocalDir = facts.assetsDir;
  }
  if (auto pushed = pushBranch(env.Branch); !pushed) return core::Fail(pushed.error());
  return facts;
}

// The remote pipeline under the application directory's lock, the post-deploy hooks and the
// history record. Only a failure of the pipeline itself is recorded as "failed".
core::Status runLaravelDeployOrchestration(
    const api::Client& client, RemoteSession& remote, std::string_view envName,
    deploy::LaravelDeployer& deployer, const std::string& assetsDir, const std::string& commitSHA,
    bool skipHooks, const config::EnvConfig& env, DeployClock::time_point start) {
  auto deployed = underDeployLock(remote, deployer.AppDir, env.Domain, [&] {
    return deployer.Deploy(env.Build.RunMigrations, assetsDir);
  });
  if (!deployed) return core::Fail(deployed.error());
  return finishDeploy(
      client, envName, env, "deploy", [&] { return commitSHA; }, !skipHooks, start, *deployed);
}

core::Status deployLaravel(cli::Command& cmd, const AuthContext& ctx, std::string_view envName,
                           bool yes, bool skipHooks) {
  const config::EnvConfig& env = ctx.Env;
  auto local = prepareLocally(cmd, envName, yes, skipHooks, env);
  if (!local) return core::Fail(local.error());
  if (!*local) return {};
  const LocalFacts& facts = **local;

  auto info = fetchDeployInfo(ctx.API, env);
  if (!info) return core::Fail(info.error());
  alignDocRoot(ctx.API, env, *info);
  auto remote = connectRemote(*info, ctx.Global, cmd.Flags().GetBool("plain").value_or(false));
  if (!remote) return core::Fail(remote.error());

  deploy::LaravelDeployer deployer{.SSH = (*remote)->runner(),
                                   .Uploader = &(*remote)->uploader(),
                                   .AppDir = info->AppDir,
                                   .PHPBin = info->PHPBin,
                                   .Branch = env.Branch,
                                   .AssetsLocalDir = facts.assetsLocalDir,
                                   .QuietRemote = true};
  return runLaravelDeployOrchestration(ctx.API, **remote, envName, deployer, facts.assetsDir,
                                       facts.commitSHA, skipHooks, env, facts.start);
}

}  // namespace

core::Status runDeploy(cli::Command& cmd, const Args&) {
  const std::string envName = cmd.Flags().GetString("env").value_or("");
  const bool skipHooks = cmd.Flags().GetBool("skip-hooks").value_or(false);
  const bool yes = cmd.Flags().GetBool("yes").value_or(false);

  auto ctx = requireDeployable(envName);
  if (!ctx) return core::Fail(ctx.error());
  if (isStaticType(ctx->Env.Build.Type)) {
    return runStaticDeploy(cmd, ctx->Global, ctx->API, envName, yes, "deploy", skipHooks, ctx->Env);
  }
  if (auto branch = checkBranchName(ctx->Env.Branch); !branch) return branch;
  return deployLaravel(cmd, *ctx, envName, yes, skipHooks);
}

}  // namespace brenvik::cmd
