#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/project.h"
#include "core/json.h"
#include "support/api_sandbox.h"
#include "support/run_binary.h"
#include "support/ssh_sandbox.h"
#include "support/temp_dir.h"

namespace brenvik::testing {

struct DeployFixtureOptions {
  // The account's php and composer: the small fakes of tests/deploy/fixtures/bin, first on its
  // PATH and logging their calls (ServerCalls), or, when false, Debian's real ones.
  bool fakeServerTools = true;
  // The user's known-hosts file already trusts the account's host key, so that no first-use
  // line appears in the output. False: the first connection records it.
  bool trustHostKey = true;
};

// Everything an end-to-end deploy of the built program needs, all real parts, ready in one
// object (build it on the test's own thread; it throws std::runtime_error when a part fails):
//
// - the provider API stand-in (ApiSandbox): the service kService has one domain, kDomain, whose
//   deploy information names the account below (host, port, user), AppDir(), PublicDir() and
//   the PHP interpreter (the fake one, or /usr/bin/php);
// - the hosting account (SshSandbox, Debian's sshd) whose work directory AccountDir() holds:
//     origin.git/   the bare repository that is the project's `origin` (the server pulls and
//                   clones from it as a local path)
//     apps/shop/    the application directory, made empty by the account (AppDir())
//   with Laravel's layout by default: PublicDir() is AppDir() + "/public" (SetTarget changes
//   both). Its commands see, through the server's SetEnv, the fakes' call log (ServerCalls()),
//   Git settings of their own (an identity, every directory trusted) and a PATH that starts
//   with the programs of ReplaceServerTool;
// - a user: a temporary home (with ".brenvik/known_hosts"), a configuration directory whose
//   settings hold the sandbox token, the API address and the account's private key;
// - a project: ProjectDir(), a Git working copy on branch "main" with no commit yet, `origin`
//   set, and ".brenvik.yml" binding "production" to the service and domain (ProjectEnv()). The
//   project file is ignored by Git (.git/info/exclude) so that rewriting it leaves no
//   uncommitted change.
//
//   DeployFixture f;
//   f.CommitFakeLaravelApp();
//   f.InstallApp();                       // what `deploy setup` would have done
//   RunResult r = f.Run({"deploy", "--yes"});
//   EXPECT_EQ(f.HistoryPosts().at(0)["status"], "success");
//
// Local Git (the fixture's and the program's) reads only the fixture's settings file.
class DeployFixture {
 public:
  static constexpr const char* kService = "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c";
  static constexpr const char* kDomain = "boutique-zoe.fr";
  static constexpr const char* kBranch = "main";

  explicit DeployFixture(const DeployFixtureOptions& options = {});
  DeployFixture(const DeployFixture&) = delete;
  DeployFixture& operator=(const DeployFixture&) = delete;

  ApiSandbox& Api() { return api_; }
  SshSandbox& Account() { return account_; }

  // --- the user and the program -------------------------------------------------------------
  const std::filesystem::path& Home() const { return user_.path(); }
  std::filesystem::path ConfigDir() const { return user_ / "config"; }
  std::filesystem::path ProjectDir() const { return user_ / "project"; }
  // HOME, BRENVIK_CONFIG_DIR, Git's settings; no colours, no CI, no proxy.
  std::map<std::string, std::optional<std::string>> UserEnv() const;
  // The built program in ProjectDir() with UserEnv() and then `extraEnv`, standard input
  // `stdinText` (not a terminal).
  RunResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& extraEnv = {},
                const std::string& stdinText = "") const;

  // --- the project --------------------------------------------------------------------------
  // "production"'s entry as written at start: kService, kDomain, branch "main", type "laravel".
  config::EnvConfig ProjectEnv() const;
  // Rewrites ".brenvik.yml" with `env` as its only environment, named `envName`.
  void WriteProject(const config::EnvConfig& env, const std::string& envName = "production");
  // Writes the files (path relative to ProjectDir(), content) and commits everything.
  void Commit(const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& message = "change");
  // A small Laravel-looking application for the fake php and composer: composer.json (no setup
  // script), artisan, .env.example, routes/web.php holding `version`, public/index.php.
  void CommitFakeLaravelApp(const std::string& version = "v1");
  // Runs git in ProjectDir(); its trimmed standard output. Throws when git fails.
  std::string Git(const std::vector<std::string>& args) const;
  // The commit of `branch` in origin, or "" when origin has no such branch.
  std::string OriginHead(const std::string& branch = kBranch) const;

  // --- the account --------------------------------------------------------------------------
  // Also the account's HOME.
  std::string AccountDir() const { return account_.workDir(); }
  // Where deploys of `target` keep their lock, manifest and staging: ~/.brenvik/deploy/<name>.
  std::string PrivateDir(const std::string& target) const;
  std::string OriginDir() const { return AccountDir() + "/origin.git"; }
  std::string AppDir() const { return appDir_; }
  std::string PublicDir() const { return publicDir_; }
  // Points the deploy information of kDomain at these directories (absolute, on the account).
  void SetTarget(const std::string& appDir, const std::string& publicDir);
  // Adds to kService another domain, served from `directory`.
  void AddDomain(const std::string& domain, const std::string& directory);
  // Changes the PHP interpreter named by the deploy information.
  void SetPHPBin(const std::string& phpBin);
  // Puts a PHP interpreter in AccountDir() + "/bin" that runs the shell lines `before` first
  // (its arguments in "$@": "$1" is "artisan", "$2" the artisan command, the working directory
  // the application's), then the interpreter in use, and points the deploy information at it:
  // the way to make one artisan call fail. Once per fixture.
  void WrapPHP(const std::string& before);
  // Puts a program `name` first on the account's PATH, ahead of its own and of the fakes: a
  // shell script running `script` (its own `tar`, for instance).
  void ReplaceServerTool(const std::string& name, const std::string& script);
  // Runs a shell command line as the account, through OpenSSH's own client.
  RunResult AccountShell(const std::string& command) const;
  // Pushes `branch` to origin and clones it into AppDir() as the account, as a first install
  // would have. Throws on failure.
  void InstallApp(const std::string& branch = kBranch);
  // The calls of the fake php and composer, one per line ("artisan up --no-ansi", ...).
  std::vector<std::string> ServerCalls() const;

  // --- the provider -------------------------------------------------------------------------
  // The bodies of the deploy-history records received (POST /cli/deploys), oldest first.
  std::vector<core::JSON> HistoryPosts() const;
  // The requests received for an API path ("/cli/deploys"), oldest first.
  std::vector<SandboxRequest> RequestsFor(const std::string& apiPath) const;

 private:
  std::map<std::string, std::optional<std::string>> gitEnv() const;
  // Tells the sandbox API where the account and the target directories are.
  void patchProvider();

  DeployFixtureOptions options_;
  TempDir user_;
  TempDir serverTools_;  // the account's Git settings and the fakes' call log
  ApiSandbox api_;
  SshSandbox account_;
  std::string appDir_, publicDir_, phpBin_;
  core::JSON otherDomains_ = core::JSON::array();
};

}  // namespace brenvik::testing
