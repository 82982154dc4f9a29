/*
 * Runs the first install of an environment on the server. Static build types go to the static
 * deploy path under the "setup" kind with hooks skipped. Every other type takes the Laravel path:
 * the branch name is checked, the origin remote passed through githubHTTPSToSSH becomes the clone
 * URL, and the user confirms. Then the deploy information is fetched, the cPanel document root
 * aligned, and an SSH session opened. Last, LaravelDeployer::Setup runs under the application
 * directory's deploy lock, and its outcome goes to the deploy history.
 */
#include <fmt/format.h>

#include "cmd/context.h"
#include "cmd/deploy_support.h"
#include "cmd/github.h"
#include "cmd/run.h"
#include "cmd/static_deploy.h"
#include "core/text.h"
#include "deploy/laravel.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// The server clones the repository itself: what it is told to clone, and a last look before.
core::Result<bool> presentAndConfirm(cli::Command& cmd, std::string_view envName, bool yes,
                                     const config::EnvConfig& env, const std::string& repoURL) {
  ui::Header(fmt::format("Setup initial → {} ({})", env.Domain, envName));
  // A token in the remote stays off screens and CI logs.
  printLine(fmt::format("  Dépôt  : {}", core::RedactedURL(repoURL)));
  printLine(fmt::format("  Branche: {}", env.Branch));
  printLine(fmt::format("  Domaine: {}", env.Domain));
  printLine();
  // Gives true to go on and false when the user declines; `yes` is passed through so that
  // confirmDestructive can skip the question.
  return confirmDestructive(cmd, yes, "Confirmer le setup ?");
}

void alignSetupDocRoot(const api::Client& client, const config::EnvConfig& env,
                       const api::DeployInfo& info) {
  // Nothing to align when the deploy information has no public directory, or when the site is
  // served from the application directory itself.
  if (info.PublicDir.empty() || info.PublicDir == info.AppDir) return;
  ui::Step("Alignement du document root cPanel (apps/.../public)...");
  // A failed alignment only warns and setup carries on; the install below does not wait on it.
  if (auto aligned = client.SetupDocRoot(env.ServiceUUID, env.Domain, info.PublicDir); !aligned) {
    ui::Warn(fmt::format("Docroot non aligné : {} — le site peut servir le mauvais dossier",
                         aligned.error().Message()));
    return;
  }
  ui::Success("Document root → " + info.PublicDir);
}

// The remote first install under the application directory's lock, and its history record
// (never with a commit identifier). Only a failure of the install itself is recorded.
core::Status runLaravelSetupOrchestration(const api::Client& client, RemoteSession& remote,
                                          std::string_view envName,
                                          deploy::LaravelDeployer& deployer,
                                          const std::string& repoURL, DeployClock::time_point start,
                                          const config::EnvConfig& env) {
  // The outer result fails only when the lock itself cannot be handled, and is then returned
  // without a history record. The inner Status is the install's own outcome.
  auto locked =
      underDeployLock(remote, deployer.AppDir, env.Domain, [&] { return deployer.Setup(repoURL); });
  if (!locked) return core::Fail(locked.error());
  const core::Status& installed = *locked;
  // Measured from `start`, which setupLaravel takes after the confirmation, so the time spent
  // answering is not counted.
  const std::int64_t seconds = wholeSecondsSince(start);
  if (!installed) {
    // The commit argument is empty, and the failing Status goes into the record. The last argument
    // is postHistory's message for a record that cannot be posted; the install error below is
    // returned either way.
    postHistory(client, historyRecord(envName, env, "setup", "", seconds, installed),
                "Impossible d'enregistrer l'échec du setup");
    return core::Fail(core::Wrap(installed.error(), "setup : {}"));
  }
  postHistory(client, historyRecord(envName, env, "setup", "", seconds, {}),
              "Setup OK mais historique non enregistré");
  printLine();
  ui::Success(fmt::format("Setup terminé en {}s → https://{}", seconds, env.Domain));
  ui::Info("Configurez votre .env sur le serveur puis lancez : brenvik deploy");
  return {};
}

core::Status setupLaravel(cli::Command& cmd, const AuthContext& ctx, std::string_view envName,
                          bool yes) {
  const config::EnvConfig& env = ctx.Env;
  // An empty result is taken to mean that no 'origin' remote exists.
  const std::string remoteURL = gitRemoteURL();
  if (remoteURL.empty()) {
    return core::Fail(
        core::Error("aucun remote 'origin' configuré — lancez : git remote add origin <url>"));
  }
  // The URL shown to the user and handed to the server is this converted one, not the raw remote.
  const std::string repoURL = githubHTTPSToSSH(remoteURL);
  auto confirmed = presentAndConfirm(cmd, envName, yes, env, repoURL);
  if (!confirmed) return core::Fail(confirmed.error());
  // Declining is not an error: the command warns and ends with success.
  if (!*confirmed) {
    ui::Warn("Setup annulé.");
    return {};
  }

  const auto start = DeployClock::now();
  auto info = ctx.API.GetDeployInfo(env.ServiceUUID, env.Domain);
  if (!info) return core::Fail(core::Wrap(info.error(), "deploy-info : {}"));
  alignSetupDocRoot(ctx.API, env, *info);
  // The root's --plain flag is read from this command's flags and passed on to the connection.
  auto remote = connectRemote(*info, ctx.Global, cmd.Flags().GetBool("plain").value_or(false));
  if (!remote) return core::Fail(remote.error());

  // QuietRemote is set for the setup run; the SSH runner comes from the session, which must
  // outlive the deployer.
  deploy::LaravelDeployer deployer{.SSH = (*remote)->runner(),
                                   .AppDir = info->AppDir,
                                   .PHPBin = info->PHPBin,
                                   .Branch = env.Branch,
                                   .QuietRemote = true};
  return runLaravelSetupOrchestration(ctx.API, **remote, envName, deployer, repoURL, start, env);
}

}  // namespace

core::Status runSetup(cli::Command& cmd, const Args&) {
  const std::string envName = cmd.Flags().GetString("env").value_or("");
  const bool yes = cmd.Flags().GetBool("yes").value_or(false);

  // Resolves the settings, the project file and the named environment; any failure there ends the
  // command before anything is shown.
  auto ctx = requireDeployable(envName);
  if (!ctx) return core::Fail(ctx.error());
  // `true` is skipHooks, so the environment's pre- and post-deploy hooks do not run for a static
  // setup.
  if (isStaticType(ctx->Env.Build.Type)) {
    return runStaticDeploy(cmd, ctx->Global, ctx->API, envName, yes, "setup", true, ctx->Env);
  }
  // Checked only on the Laravel path, before the remote URL is read or the user is asked.
  if (auto branch = checkBranchName(ctx->Env.Branch); !branch) return branch;
  return setupLaravel(cmd, *ctx, envName, yes);
}

}  // namespace brenvik::cmd
