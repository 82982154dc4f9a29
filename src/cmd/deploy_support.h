#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "cli/command.h"
#include "cmd/context.h"
#include "config/global.h"
#include "config/project.h"
#include "core/error.h"
#include "deploy/adapters.h"
#include "deploy/quiet_runner.h"
#include "deploy/stop_on_request.h"
#include "os/interrupt.h"
#include "ssh/client.h"

// What `deploy`, the static deploy and `deploy setup` share: the branch check, the asset build,
// the road to the server (deploy information, document root, SSH connection) and the
// deploy-history record.
namespace brenvik::cmd {

using DeployClock = std::chrono::steady_clock;

// What `deploy` and `deploy setup` check first: the login and the project's environment
// (requireAuth), then its build type (an UnsupportedBuildTypeError).
core::Result<AuthContext> requireDeployable(std::string_view envName);

// Header "Déploiement → <domain> (<env>)" and the question "Déployer <domain> (<env>)
// maintenant ?"; a "no" prints the warning "Déploiement annulé." and gives false.
core::Result<bool> confirmDeploy(cli::Command& cmd, bool yes, std::string_view envName,
                                 const config::EnvConfig& env);

// Whole seconds since `start`, fractions cut off (never rounded up).
std::int64_t wholeSecondsSince(DeployClock::time_point start);

// Git reads a branch beginning with "-" as an option, in the local push and in the server's
// pull or clone alike (quoting does not help): such a branch is refused before anything runs.
core::Status checkBranchName(std::string_view branch);

// Step line "Build des assets : <command>", then the command ("npm run build" when none is
// configured) through the command interpreter; "build assets : <cause>".
core::Status buildAssets(const config::BuildConfig::AssetsConfig& assets);

// Step line "Récupération des informations de connexion...", then the deploy information of the
// environment's service and domain; "deploy-info : <cause>".
core::Result<api::DeployInfo> fetchDeployInfo(const api::Client& client,
                                              const config::EnvConfig& env);

// When the public directory is set and differs from the application directory: step line
// "Vérification du document root cPanel..." and the alignment, whose failure only warns.
void alignDocRoot(const api::Client& client, const config::EnvConfig& env,
                  const api::DeployInfo& info);

// One open connection to the hosting account as the engine sees it: a quiet runner (remote
// output only in the error of a failed command), an uploader and a re-deploy's operations, all
// refusing to start once the user pressed Ctrl+C under an os::InterruptGuard, and the bare
// capturer. Closed when destroyed, so on every path out of the command once it is open.
class RemoteSession {
 public:
  explicit RemoteSession(ssh::SSHClient client) : client_(std::move(client)) {}
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  deploy::Runner& runner() { return stoppable_; }
  deploy::DirUploader& uploader() { return stoppable_; }
  deploy::OutputCapturer& capturer() { return capturer_; }
  // What a static re-deploy needs to send only what changed.
  deploy::IncrementalUpload& incremental() { return incremental_; }

 private:
  ssh::SSHClient client_;
  deploy::CapturerOf<ssh::SSHClient> capturer_{client_};
  deploy::QuietRunner runner_{capturer_};
  deploy::UploaderOf<ssh::SSHClient> uploader_{client_};
  deploy::IncrementalOf<ssh::SSHClient> incrementalOps_{client_};
  deploy::IncrementalUpload direct_{incrementalOps_, incrementalOps_, incrementalOps_,
                                    incrementalOps_};
  deploy::StopOnRequest stoppable_{runner_, uploader_, direct_, os::TakeInterrupt};
  deploy::IncrementalUpload incremental_ = stoppable_.Incremental();
};

// Step line "Connexion SSH → <host>:<port>", then the connection as the hosting account's user
// with the configured key; "connexion SSH : <cause>". Uploads show their progress line on a
// terminal unless `plain` (the --plain flag), and leave out what `leftOut` says.
core::Result<std::unique_ptr<RemoteSession>> connectRemote(const api::DeployInfo& info,
                                                           const config::GlobalConfig& global,
                                                           bool plain,
                                                           ssh::UploadFilter leftOut = {});

// Runs `pipeline`, the remote changes of a deploy or a setup of `domain`, holding the deploy lock
// of `target` (the application directory or the document root): the lock of a run that this
// machine knows has ended, or that is older than the lease, is taken over with a warning, and a
// release that fails only warns. Meanwhile
// Ctrl+C stops the pipeline at its next remote command, so that its rollback and the release
// still run; pressed again, it ends the program. The outer error is the lock's refusal or
// failure, nothing having run; the inner status is the pipeline's outcome. An empty target is
// the pipeline's to refuse, without a lock.
core::Result<core::Status> underDeployLock(RemoteSession& remote, std::string_view target,
                                           std::string_view domain,
                                           const std::function<core::Status()>& pipeline);

// The deploy-history record of one run of `kind` ("deploy" or "setup"): "success" when `outcome`
// holds no error, else "failed" with the error's summary. `commitSHA` may be empty.
api::DeployLogPayload historyRecord(std::string_view envName, const config::EnvConfig& env,
                                    std::string_view kind, std::string commitSHA,
                                    std::int64_t seconds, const core::Status& outcome);

// Posts the record; a failure only prints the warning "<warning> : <cause>".
void postHistory(const api::Client& client, const api::DeployLogPayload& record,
                 std::string_view warning);

// The end of every deploy once its pipeline ran. A failed pipeline is recorded as such and
// returned as "déploiement : <cause>"; otherwise the post_deploy hooks run when `hooks`, the
// success is recorded and "Déploiement réussi en <N>s → https://<domain>" shown. `commitSHA`
// is asked when a record is made.
core::Status finishDeploy(const api::Client& client, std::string_view envName,
                          const config::EnvConfig& env, std::string_view kind,
                          const std::function<std::string()>& commitSHA, bool hooks,
                          DeployClock::time_point start, const core::Status& deployed);

}  // namespace brenvik::cmd
