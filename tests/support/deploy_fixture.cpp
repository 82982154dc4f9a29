/*
 * Builds a complete end-to-end deploy setup: an ApiSandbox, an SshSandbox account whose
 * environment comes from accountSettings, a user home with settings and known hosts, a bare origin
 * repository and a project working copy. Member order matters: serverTools_ is constructed before
 * account_, which reads it, and api_ already exists when the constructor body calls patchProvider.
 * Every setter that changes appDir_, publicDir_, phpBin_ or otherDomains_ calls patchProvider
 * again, which replaces the sandbox's "ssh" and "domains" keys. Helper commands go through must,
 * which turns a nonzero exit into std::runtime_error.
 */
#include "support/deploy_fixture.h"

#include <stdexcept>

#include "core/text.h"
#include "deploy/private_dir.h"

namespace brenvik::testing {

namespace {

namespace fs = std::filesystem;

// The fakes' directory in the source tree, fixed at build time. It is placed on the account's PATH
// only when fakeServerTools is set.
const std::string kFakeBin = BRENVIK_SOURCE_DIR "/tests/deploy/fixtures/bin";
// An identity, "main" as the default branch and every directory marked safe. The same text goes to
// both user_/gitconfig for local Git and the tools' gitconfig for the account.
const std::string kGitSettings =
    "[user]\n\tname = Dev\n\temail = dev@example.test\n"
    "[init]\n\tdefaultBranch = main\n"
    "[safe]\n\tdirectory = *\n";

// Takes the result by value and hands it back, so a call can be wrapped in place. The message
// carries the exit status and both outputs.
RunResult must(RunResult result, const std::string& what) {
  if (result.status != 0) {
    throw std::runtime_error(what + " failed (" + std::to_string(result.status) +
                             "): " + result.out + result.err);
  }
  return result;
}

// The account's environment, which the server sets for every command (one SetEnv line: sshd
// keeps only the first): Git settings of its own, PATH starting with the replaced tools
// (`tools`/bin) then, with the fakes, their directory, and their call log. `tools` is made
// readable by the account first.
std::vector<std::string> accountSettings(const DeployFixtureOptions& options,
                                         const TempDir& tools) {
  // The temporary directory is opened to 0755 so the account, which runs as another user, can read
  // the settings and run the replaced tools.
  fs::permissions(tools.path(), fs::perms(0755));
  WriteFile(tools / "gitconfig", kGitSettings);
  fs::permissions(tools / "gitconfig", fs::perms(0644));
  WriteFile(tools / "calls.log", "");
  // Mode 0666 lets the fakes, running as the account, append their calls to this log.
  fs::permissions(tools / "calls.log", fs::perms(0666));
  fs::create_directory(tools / "bin");
  fs::permissions(tools / "bin", fs::perms(0755));
  std::string setEnv =
      "SetEnv GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=" + (tools / "gitconfig").string();
  // Replaced tools come first, then the fakes, then the system, so ReplaceServerTool shadows both.
  // With fakes the result is
  // "<tools>/bin:<source>/tests/deploy/fixtures/bin:/usr/local/bin:/usr/bin:/bin".
  std::string path = (tools / "bin").string() + ":";
  if (options.fakeServerTools) {
    setEnv += " FAKE_SERVER_LOG=" + (tools / "calls.log").string();
    path += kFakeBin + ":";
  }
  return {setEnv + " PATH=" + path + "/usr/local/bin:/usr/bin:/bin"};
}

std::string settingsFile(const std::string& token, const std::string& apiURL,
                         const std::string& keyPath) {
  core::JSON settings = {{"token", token}, {"api_url", apiURL}, {"ssh_key_path", keyPath}};
  return core::DumpJSON(settings, 2);
}

}  // namespace

DeployFixture::DeployFixture(const DeployFixtureOptions& options)
    : options_(options),
      account_(accountSettings(options, serverTools_)),
      appDir_(account_.workDir() + "/apps/shop"),
      publicDir_(appDir_ + "/public"),
      phpBin_(options.fakeServerTools ? kFakeBin + "/php" : "/usr/bin/php") {
  // Written in the body because it needs the sandbox's port and the account's key path, which
  // exist only after both members are built.
  WriteFile(ConfigDir() / "config.json",
            settingsFile(api_.Token(), api_.BaseURL(), account_.keyPath()));
  if (options_.trustHostKey) {
    WriteFile(Home() / ".brenvik/known_hosts", "[" + account_.host() +
                                                   "]:" + std::to_string(account_.port()) + " " +
                                                   account_.hostPublicKey() + "\n");
  }
  WriteFile(user_ / "gitconfig", kGitSettings);

  // Readable by the account whatever the umask: it pulls and clones from here.
  must(RunProgram("/usr/bin/git",
                  {"init", "--quiet", "--bare", "--shared=all", "-b", kBranch, OriginDir()}),
       "git init origin");
  // The account creates the application directory itself over SSH, so the directory belongs to it.
  must(AccountShell("mkdir -p " + core::ShellQuote(appDir_)), "mkdir on the account");
  // Publishes the initial account and target directories before any program run can ask the API
  // for them.
  patchProvider();

  fs::create_directories(ProjectDir());
  Git({"init", "--quiet", "-b", kBranch});
  Git({"remote", "add", "origin", OriginDir()});
  // Excluding the project file lets WriteProject rewrite it without leaving the working copy
  // dirty.
  WriteFile(ProjectDir() / ".git/info/exclude", std::string(config::kProjectFile) + "\n");
  WriteProject(ProjectEnv());
}

std::map<std::string, std::optional<std::string>> DeployFixture::gitEnv() const {
  return {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", (user_ / "gitconfig").string()}};
}

std::map<std::string, std::optional<std::string>> DeployFixture::UserEnv() const {
  // With these two variables, Git skips the system settings and reads only user_/gitconfig, for
  // the program as well as the fixture's own calls.
  auto env = gitEnv();
  env["HOME"] = Home().string();
  env["BRENVIK_CONFIG_DIR"] = ConfigDir().string();
  for (const char* unset :
       {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "CI", "http_proxy", "https_proxy", "HTTP_PROXY",
        "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "BRENVIK_DOWNLOAD_BASE"}) {
    // Set to nullopt so that none of these reach the run, whatever the caller's shell exports.
    env[unset] = std::nullopt;
  }
  return env;
}

RunResult DeployFixture::Run(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& extraEnv,
                             const std::string& stdinText) const {
  RunOptions options;
  options.env = UserEnv();
  // extraEnv overrides UserEnv entry by entry, and can also bring back one of the removed
  // variables.
  for (const auto& [name, value] : extraEnv) options.env[name] = value;
  options.stdinText = stdinText;
  options.workDir = ProjectDir().string();
  return RunBrenvik(args, options);
}

config::EnvConfig DeployFixture::ProjectEnv() const {
  return config::EnvConfig{
      .ServiceUUID = kService, .Domain = kDomain, .Branch = kBranch, .Build = {.Type = "laravel"}};
}

void DeployFixture::WriteProject(const config::EnvConfig& env, const std::string& envName) {
  // The project name is always "shop", and the file holds exactly one environment.
  const config::ProjectConfig project{.Project = "shop", .Environments = {{envName, env}}};
  WriteFile(ProjectDir() / config::kProjectFile, config::EncodeProject(project));
}

void DeployFixture::Commit(const std::vector<std::pair<std::string, std::string>>& files,
                           const std::string& message) {
  for (const auto& [name, content] : files) WriteFile(ProjectDir() / name, content);
  // "--all" also stages deletions, and "--allow-empty" makes a commit even when nothing changed,
  // so each call adds exactly one commit.
  Git({"add", "--all"});
  Git({"commit", "--quiet", "--allow-empty", "-m", message});
}

void DeployFixture::CommitFakeLaravelApp(const std::string& version) {
  Commit({{"composer.json", R"({"name": "acme/shop"})"},
          {"artisan", "<?php // console\n"},
          {".env.example", "APP_NAME=Shop\n"},
          {"routes/web.php", version},
          {"public/index.php", "<?php // front controller\n"}},
         "app " + version);
}

std::string DeployFixture::Git(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"-C", ProjectDir().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The output is trimmed: "rev-parse HEAD", for example, gives the bare commit id with no
  // trailing newline.
  const RunResult result = must(RunProgram("/usr/bin/git", argv, {.env = gitEnv()}), "git");
  return std::string(core::TrimSpace(result.out));
}

std::string DeployFixture::OriginHead(const std::string& branch) const {
  const RunResult result = RunProgram(
      "/usr/bin/git",
      {"--git-dir", OriginDir(), "rev-parse", "--verify", "--quiet", "refs/heads/" + branch},
      {.env = gitEnv()});
  // With --verify --quiet, a missing branch exits nonzero without output, and that case maps to
  // "".
  return result.status == 0 ? std::string(core::TrimSpace(result.out)) : "";
}

void DeployFixture::SetTarget(const std::string& appDir, const std::string& publicDir) {
  appDir_ = appDir;
  publicDir_ = publicDir;
  patchProvider();
}

void DeployFixture::SetPHPBin(const std::string& phpBin) {
  phpBin_ = phpBin;
  patchProvider();
}

void DeployFixture::AddDomain(const std::string& domain, const std::string& directory) {
  // Kept in otherDomains_ so that every later patchProvider call resends it.
  otherDomains_.push_back({{"domain", domain}, {"type", "subdomain"}, {"directory", directory}});
  patchProvider();
}

std::string DeployFixture::PrivateDir(const std::string& target) const {
  return AccountDir() + "/.brenvik/deploy/" + deploy::PrivateDirName(target);
}

void DeployFixture::patchProvider() {
  // The main domain is always first, followed by the added ones in call order. The whole list for
  // kService is sent each time, which makes otherDomains_ its only record.
  core::JSON domains = core::JSON::array({{{"domain", kDomain},
                                           {"type", "main"},
                                           {"directory", publicDir_},
                                           {"app_directory", appDir_}}});
  for (const core::JSON& other : otherDomains_) domains.push_back(other);
  // PatchState replaces only the top-level "ssh" and "domains" keys, leaving the rest of the
  // default state as it was.
  api_.PatchState({{"ssh",
                    {{"host", account_.host()},
                     {"port", account_.port()},
                     {"user", account_.user()},
                     {"home", AccountDir()},
                     {"php_bin", phpBin_}}},
                   {"domains", {{kService, domains}}}});
}

void DeployFixture::WrapPHP(const std::string& before) {
  const fs::path wrapper = fs::path(AccountDir()) / "bin/php";
  // After a first wrap, phpBin_ names the wrapper itself, so a second wrapper would exec itself.
  if (fs::exists(wrapper)) throw std::runtime_error("WrapPHP: already wrapped");
  // The interpreter path is shell-quoted, and "$@" passes the arguments through unchanged.
  WriteFile(wrapper, "#!/bin/sh\n" + before + "\nexec " + core::ShellQuote(phpBin_) + " \"$@\"\n");
  fs::permissions(wrapper, fs::perms(0755));
  SetPHPBin(wrapper.string());
}

void DeployFixture::ReplaceServerTool(const std::string& name, const std::string& script) {
  // serverTools_/bin is first on the account's PATH, so this script shadows both the fakes and the
  // system programs.
  const fs::path tool = serverTools_ / "bin" / name;
  WriteFile(tool, "#!/bin/sh\n" + script + "\n");
  fs::permissions(tool, fs::perms(0755));
}

RunResult DeployFixture::AccountShell(const std::string& command) const {
  // Ignores any user SSH settings and known hosts, skips host key checks, and uses BatchMode so a
  // prompt cannot hang the run.
  return RunProgram(
      "/usr/bin/ssh",
      {"-F", "/dev/null", "-i", account_.keyPath(), "-p", std::to_string(account_.port()), "-o",
       "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
       "-o", "LogLevel=ERROR", account_.user() + "@" + account_.host(), command});
}

void DeployFixture::InstallApp(const std::string& branch) {
  // The push comes first so origin has the branch that the account then clones.
  Git({"push", "--quiet", "origin", branch});
  must(AccountShell("git clone --quiet --branch " + core::ShellQuote(branch) + " " +
                    core::ShellQuote(OriginDir()) + " " + core::ShellQuote(appDir_)),
       "git clone on the account");
}

std::vector<std::string> DeployFixture::ServerCalls() const {
  // One entry per line the fakes appended to the shared log.
  return Lines(ReadFile(serverTools_ / "calls.log"));
}

std::vector<core::JSON> DeployFixture::HistoryPosts() const {
  std::vector<core::JSON> posts;
  for (const SandboxRequest& request : RequestsFor("/cli/deploys")) {
    // Only POSTs are history records; other requests to the same path are skipped. A body that is
    // not JSON throws.
    if (request.method != "POST") continue;
    auto body = core::ParseJSON(request.body);
    if (!body) throw std::runtime_error("history body: " + body.error().Message());
    posts.push_back(*std::move(body));
  }
  return posts;
}

std::vector<SandboxRequest> DeployFixture::RequestsFor(const std::string& apiPath) const {
  return api_.RequestsFor(apiPath);
}

}  // namespace brenvik::testing
