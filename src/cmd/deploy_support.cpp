/*
 * Steps shared by the deploy commands, taken in this order by a Laravel deploy: requireDeployable
 * checks login, environment and build type, confirmDeploy asks, and buildAssets runs the asset
 * build. fetchDeployInfo, alignDocRoot and connectRemote reach the server. underDeployLock runs
 * the remote pipeline holding the application directory's lock, and finishDeploy runs the
 * post_deploy hooks and posts the record built by historyRecord. Failures of the side tasks (the
 * document root alignment, the lock release and the history post) only print warnings, so they
 * never change a deploy's outcome.
 */
#include "cmd/deploy_support.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "deploy/detect.h"
#include "deploy/lock.h"
#include "os/env.h"
#include "os/platform.h"
#include "os/process.h"
#include "ui/output.h"

namespace brenvik::cmd {

core::Result<AuthContext> requireDeployable(std::string_view envName) {
  auto ctx = requireAuth(envName);
  // The build type is validated only after login and environment pass, so their errors come first.
  if (!ctx) return ctx;
  if (auto valid = deploy::ValidateBuildType(ctx->Env.Build.Type); !valid) {
    return core::Fail(valid.error());
  }
  return ctx;
}

core::Result<bool> confirmDeploy(cli::Command& cmd, bool yes, std::string_view envName,
                                 const config::EnvConfig& env) {
  // Shown even with --yes, where no question follows.
  ui::Header(fmt::format("Déploiement → {} ({})", env.Domain, envName));
  auto confirmed = confirmDestructive(
      cmd, yes, fmt::format("Déployer {} ({}) maintenant ?", env.Domain, envName));
  // Only an answered "no" warns; an error from the prompt or the non-interactive refusal passes
  // through unchanged.
  if (confirmed && !*confirmed) ui::Warn("Déploiement annulé.");
  return confirmed;
}

std::int64_t wholeSecondsSince(DeployClock::time_point start) {
  // steady_clock ignores wall-clock changes, and duration_cast truncates: 12.9 s gives 12.
  return std::chrono::duration_cast<std::chrono::seconds>(DeployClock::now() - start).count();
}

core::Status checkBranchName(std::string_view branch) {
  // Only the first character counts: "-x" is refused, while "feature-x" and an empty name pass.
  if (!branch.starts_with('-')) return {};
  return core::Fail(core::Errorf(
      "branche '{}' invalide dans .brenvik.yml : un nom de branche ne peut pas commencer par « - »",
      branch));
}

core::Status buildAssets(const config::BuildConfig::AssetsConfig& assets) {
  const std::string command = assets.Command.empty() ? "npm run build" : assets.Command;
  ui::Step("Build des assets : " + command);
  if (auto built = runLocal(command); !built) {
    return core::Fail(core::Wrap(built.error(), "build assets : {}"));
  }
  return {};
}

core::Result<api::DeployInfo> fetchDeployInfo(const api::Client& client,
                                              const config::EnvConfig& env) {
  ui::Step("Récupération des informations de connexion...");
  auto info = client.GetDeployInfo(env.ServiceUUID, env.Domain);
  if (!info) return core::Fail(core::Wrap(info.error(), "deploy-info : {}"));
  return info;
}

void alignDocRoot(const api::Client& client, const config::EnvConfig& env,
                  const api::DeployInfo& info) {
  // Nothing to align when the API gave no public directory, or when it is the application
  // directory itself; a failed alignment warns and the deploy goes on.
  if (info.PublicDir.empty() || info.PublicDir == info.AppDir) return;
  ui::Step("Vérification du document root cPanel...");
  if (auto aligned = client.SetupDocRoot(env.ServiceUUID, env.Domain, info.PublicDir); !aligned) {
    ui::Warn("Docroot non aligné : " + aligned.error().Message());
  }
}

core::Result<std::unique_ptr<RemoteSession>> connectRemote(const api::DeployInfo& info,
                                                           const config::GlobalConfig& global,
                                                           bool plain, ssh::UploadFilter leftOut) {
  ui::Step(fmt::format("Connexion SSH → {}:{}", info.SSHHost, info.SSHPort));
  auto client = ssh::Connect(info.SSHHost, static_cast<int>(info.SSHPort), info.CpanelUser,
                             global.SSHKeyPath);
  if (!client) return core::Fail(core::Wrap(client.error(), "connexion SSH : {}"));
  // The progress line is shown only when not plain, and the filter decides what uploads leave out.
  client->SetUploadProgress(!plain);
  client->SetUploadFilter(std::move(leftOut));
  return std::make_unique<RemoteSession>(*std::move(client));
}

namespace {

// This user, host and process, taking the lock now.
deploy::LockOwner lockOwner() {
  // Machine and start time go into the lock with the PID, so holderEnded can later ask about
  // exactly that process.
  const os::ProcessIdentity self = os::CurrentProcessIdentity();
  return {.User = os::UserName(),
          .Host = os::HostName(),
          .PID = self.PID,
          .Since = fmt::format("{:%Y-%m-%d %H:%M:%S %z}", fmt::localtime(std::time(nullptr))),
          .Machine = self.Machine,
          .Started = self.Started};
}

bool holderEnded(const deploy::LockOwner& holder) {
  return os::ProcessEnded(
      {.Machine = holder.Machine, .PID = holder.PID, .Started = holder.Started});
}

}  // namespace

core::Result<core::Status> underDeployLock(RemoteSession& remote, std::string_view target,
                                           std::string_view domain,
                                           const std::function<core::Status()>& pipeline) {
  // With no target there is no lock and no interrupt guard; the pipeline runs as is.
  if (target.empty()) return pipeline();
  // Lives until the return, so the Ctrl+C handling covers the acquisition, the pipeline and the
  // release.
  const os::InterruptGuard interruptible(
      "\nInterruption demandée : arrêt après l'étape en cours (Ctrl+C à nouveau pour quitter "
      "tout de suite)\n");
  auto lock =
      deploy::DeployLock::Acquire(remote.capturer(), target, domain, lockOwner(), holderEnded);
  if (!lock) return core::Fail(lock.error());
  if (!lock->Warning().empty()) ui::Warn(lock->Warning());
  // The release is tried after the pipeline whatever it returned, and the pipeline's outcome is
  // returned even when the release fails.
  core::Status outcome = pipeline();
  if (auto released = lock->Release(); !released) ui::Warn(released.error().Message());
  return outcome;
}

api::DeployLogPayload historyRecord(std::string_view envName, const config::EnvConfig& env,
                                    std::string_view kind, std::string commitSHA,
                                    std::int64_t seconds, const core::Status& outcome) {
  return api::DeployLogPayload{
      .ServiceUUID = env.ServiceUUID,
      .Domain = env.Domain,
      .Environment = std::string(envName),
      .Branch = env.Branch,
      .CommitSHA = std::move(commitSHA),
      .Type = std::string(kind),
      .DurationSeconds = seconds,
      .Status = outcome ? "success" : "failed",
      .ErrorMessage = errorSummary(outcome),
  };
}

void postHistory(const api::Client& client, const api::DeployLogPayload& record,
                 std::string_view warning) {
  if (auto posted = client.LogDeploy(record); !posted) {
    ui::Warn(fmt::format("{} : {}", warning, posted.error().Message()));
  }
}

core::Status finishDeploy(const api::Client& client, std::string_view envName,
                          const config::EnvConfig& env, std::string_view kind,
                          const std::function<std::string()>& commitSHA, bool hooks,
                          DeployClock::time_point start, const core::Status& deployed) {
  // A failed pipeline is timed and recorded at once, and the post_deploy hooks are skipped.
  if (!deployed) {
    const std::int64_t seconds = wholeSecondsSince(start);
    postHistory(client, historyRecord(envName, env, kind, commitSHA(), seconds, deployed),
                "Impossible d'enregistrer l'échec du déploiement");
    return core::Fail(core::Wrap(deployed.error(), "déploiement : {}"));
  }
  if (hooks) {
    // A failing hook returns before any record is posted, so the history gets no entry for this
    // run.
    if (auto ran = runHooks(env.Hooks.PostDeploy, "post_deploy"); !ran) {
      return core::Fail(core::Wrap(ran.error(), "déploiement réussi mais post_deploy échoué : {}"));
    }
  }
  // Measured after the hooks, so the recorded and shown duration include them.
  const std::int64_t seconds = wholeSecondsSince(start);
  // An empty status is a success, so the record says "success" with no message.
  postHistory(client, historyRecord(envName, env, kind, commitSHA(), seconds, {}),
              "Déploiement OK mais historique non enregistré");
  // A blank line sets the success message apart from the step lines above it.
  printLine();
  ui::Success(fmt::format("Déploiement réussi en {}s → https://{}", seconds, env.Domain));
  return {};
}

}  // namespace brenvik::cmd
