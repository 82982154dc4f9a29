#include "cmd/static_deploy.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <vector>

#include "cmd/context.h"
#include "cmd/deploy_support.h"
#include "core/text.h"
#include "deploy/detect.h"
#include "deploy/laravel.h"
#include "deploy/static_deployer.h"
#include "ssh/upload_filter.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// What is published: the configured output directory, else "dist" for a React build, else the
// project directory itself (the upload leaves out the excluded top-level names).
std::string outputDir(const config::BuildConfig& build) {
  if (!build.Assets.OutputDir.empty()) return build.Assets.OutputDir;
  return build.Type == deploy::kBuildReact ? "dist" : ".";
}

// What the upload of `localDir` leaves out besides the names never published: when it is the
// project directory itself, what Git ignores, and everywhere the .env files of secrets. One
// information line says how many entries that is, and why.
ssh::UploadFilter publicationFilter(const std::string& localDir) {
  ssh::UploadFilter filter;
  if (core::CleanPath(localDir) == ".") {
    for (std::string& path : gitIgnoredPaths()) filter.ignored.insert(std::move(path));
  }
  auto counted = ssh::CountLeftOut(localDir, filter);
  if (!counted || counted->ignored + counted->secrets == 0) return filter;
  const auto plural = [](std::uint64_t n) { return n > 1 ? "s" : ""; };
  std::vector<std::string> reasons;
  if (const std::uint64_t n = counted->ignored; n > 0) {
    reasons.push_back(fmt::format("{} élément{} ignoré{} par Git", n, plural(n), plural(n)));
  }
  if (const std::uint64_t n = counted->secrets; n > 0) {
    reasons.push_back(fmt::format("{} fichier{} de secrets (.env)", n, plural(n)));
  }
  ui::Info(fmt::format("Laissés de côté : {}", fmt::join(reasons, ", ")));
  return filter;
}

// The service's other domains and their document roots: the swap must spare those that lie
// inside this one, so without them nothing is published.
core::Result<std::vector<deploy::OtherSite>> otherSites(const api::Client& client,
                                                        const config::EnvConfig& env) {
  auto domains = client.ListDomains(env.ServiceUUID);
  if (!domains) return core::Fail(core::Wrap(domains.error(), "domaines du service : {}"));
  std::vector<deploy::OtherSite> others;
  for (api::Domain& domain : *domains) {
    if (domain.Domain != env.Domain && !domain.Directory.empty()) {
      others.push_back(
          {.Domain = std::move(domain.Domain), .Directory = std::move(domain.Directory)});
    }
  }
  return others;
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
  ssh::UploadFilter leftOut;
};

// From the deploy information to the end: the refusal of a document root that must not be
// emptied, the alignment, the connection, the publication and its record.
core::Status publish(const staticRun& run, const std::string& localDir) {
  const config::EnvConfig& env = run.env;
  auto info = fetchDeployInfo(run.client, env);
  if (!info) return core::Fail(info.error());
  if (auto safe = deploy::ValidateDocroot(info->PublicDir, info->AppDir); !safe) return safe;
  auto others = otherSites(run.client, env);
  if (!others) return core::Fail(others.error());
  alignDocRoot(run.client, env, *info);
  auto remote = connectRemote(*info, run.global, run.plain, run.leftOut);
  if (!remote) return core::Fail(remote.error());

  deploy::StaticDeployer deployer{.Uploader = &(*remote)->uploader(),
                                  .SSH = (*remote)->runner(),
                                  .Docroot = info->PublicDir,
                                  .Incremental = &(*remote)->incremental(),
                                  .OtherSites = *std::move(others)};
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
  return publish(
      {global, client, envName, kind, hooks, env, start, plain, publicationFilter(localDir)},
      localDir);
}

}  // namespace brenvik::cmd
