#include "cmd/static_deploy.h"

#include "cmd/context.h"
#include "cmd/deploy_support.h"
#include "deploy/detect.h"
#include "deploy/laravel.h"
#include "deploy/static_deployer.h"

namespace brenvik::cmd {

namespace {

// What is published: the configured output directory, else "dist" for a React build, else the
// project directory itself (the upload leaves out the excluded top-level names).
std::string outputDir(const config::BuildConfig& build) {
  if (!build.Assets.OutputDir.empty()) return build.Assets.OutputDir;
  return build.Type == deploy::kBuildReact ? "dist" : ".";
}

// One static deploy once the user said yes.
struct staticRun {
  const config::GlobalConfig& global;
  const api::Client& client;
  std::string_view envName;
  std::string_view kind;
  bool hooks;
  const config::EnvConfig& env;
  DeployClock::time_point start;
  bool plain;
};

// From the deploy information to the end: the refusal of a document root that must not be
// emptied, the alignment, the connection, the publication and its record.
core::Status publish(const staticRun& run, const std::string& localDir) {
  const config::EnvConfig& env = run.env;
  auto info = fetchDeployInfo(run.client, env);
  if (!info) return core::Fail(info.error());
  if (auto safe = deploy::ValidateDocroot(info->PublicDir, info->AppDir); !safe) return safe;
  alignDocRoot(run.client, env, *info);
  auto remote = connectRemote(*info, run.global, run.plain);
  if (!remote) return core::Fail(remote.error());

  deploy::StaticDeployer deployer{
      .Uploader = &(*remote)->uploader(), .SSH = (*remote)->runner(), .Docroot = info->PublicDir};
  auto published = underDeployLock(**remote, info->PublicDir, env.Domain,
                                   [&] { return deployer.Deploy(localDir); });
  if (!published) return core::Fail(published.error());
  // The commit identifier is read at the end, once the site is published.
  return finishDeploy(run.client, run.envName, env, run.kind, gitCommitSHA, run.hooks, run.start,
                      *published);
}

}  // namespace

bool isStaticType(std::string_view buildType) {
  return buildType == deploy::kBuildReact || buildType == deploy::kBuildStatic;
}

core::Status runStaticDeploy(cli::Command& cmd, const config::GlobalConfig& global,
                             const api::Client& client, std::string_view envName, bool yes,
                             std::string_view kind, bool skipHooks, const config::EnvConfig& env) {
  // Before the question: the recorded duration includes the time spent answering it.
  const auto start = DeployClock::now();
  auto confirmed = confirmDeploy(cmd, yes, envName, env);
  if (!confirmed) return core::Fail(confirmed.error());
  if (!*confirmed) return {};

  const bool hooks = !skipHooks;
  if (hooks) {
    if (auto ran = runHooks(env.Hooks.PreDeploy, "pre_deploy"); !ran) return ran;
  }
  const std::string localDir = outputDir(env.Build);
  if (env.Build.Assets.Enabled) {
    if (auto built = buildAssets(env.Build.Assets); !built) return built;
  }
  if (auto ready = deploy::EnsureAssetsReady(localDir); !ready) return ready;
  const bool plain = cmd.Flags().GetBool("plain").value_or(false);
  return publish({global, client, envName, kind, hooks, env, start, plain}, localDir);
}

}  // namespace brenvik::cmd
