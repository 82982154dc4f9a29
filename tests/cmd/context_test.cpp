// The command context against real parts: settings and project files in temporary directories,
// the sandbox API, /bin/sh, and Git on a real repository (through context_probe, so that what
// reaches the standard streams is seen as a user would see it).
#include "cmd/context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/process.h"
#include "support/api_sandbox.h"
#include "support/run_binary.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::cmd {
namespace {

using testing::ApiSandbox;
using testing::RunOptions;
using testing::RunResult;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Only production is configured, with one pre-deploy hook; staging is absent, which the refusal
// cases rely on.
constexpr const char* kProject =
    "project: shop\n"
    "environments:\n"
    "    production:\n"
    "        service_uuid: svc-1\n"
    "        domain: boutique.fr\n"
    "        branch: main\n"
    "        build:\n"
    "            type: laravel\n"
    "        hooks:\n"
    "            pre_deploy:\n"
    "                - npm ci\n";

// Members are built in declaration order, so config_ and project_ exist before configDir_ and cwd_
// read their paths. They are destroyed in reverse, so the variable and the working directory are
// restored before the directories go.
class RequireAuthTest : public ::testing::Test {
 protected:
  std::string settings(const std::string& token) const {
    // The token is inserted unescaped into the JSON, and api_url points at the sandbox.
    return "{\"token\": \"" + token + "\", \"api_url\": \"" + sandbox_.BaseURL() + "\"}";
  }
  // An absent text leaves that file absent.
  void write(const std::optional<std::string>& settingsText,
             const std::optional<std::string>& projectText) const {
    if (settingsText) WriteFile(config_ / "config.json", *settingsText);
    if (projectText) WriteFile(project_ / ".brenvik.yml", *projectText);
  }

  ApiSandbox sandbox_;
  TempDir config_;
  TempDir project_;
  ScopedEnv configDir_{"BRENVIK_CONFIG_DIR", config_.path().string()};
  ScopedCwd cwd_{project_.path()};
};

TEST_F(RequireAuthTest, RefusesWithOneMessagePerMissingPiece) {
  const std::string notLoggedIn = "non connecté — lancez : brenvik login";
  const std::string noProject = ".brenvik.yml introuvable — lancez : brenvik init";
  // Truncated JSON, a JSON array, a missing token and an empty token all read as not logged in,
  // and a missing or unparsable project file reads as no project. An unknown or empty environment
  // name, or a project with no environments, gets a message naming that environment.
  const struct {
    std::optional<std::string> settings;
    std::optional<std::string> project;
    std::string env;
    std::string message;
  } cases[] = {
      {std::nullopt, kProject, "production", notLoggedIn},
      {R"({"token": "bvk_x)", kProject, "production", notLoggedIn},  // corrupted
      {"[]", kProject, "production", notLoggedIn},
      {R"({"api_url": "http://127.0.0.1:1"})", kProject, "production", notLoggedIn},
      {settings(""), kProject, "production", notLoggedIn},
      {settings(ApiSandbox::kToken), std::nullopt, "production", noProject},
      {settings(ApiSandbox::kToken), "environments: [\n", "production", noProject},
      {settings(ApiSandbox::kToken), kProject, "staging",
       "environnement 'staging' non configuré dans .brenvik.yml"},
      {settings(ApiSandbox::kToken), kProject, "",
       "environnement '' non configuré dans .brenvik.yml"},
      {settings(ApiSandbox::kToken), "project: shop\n", "production",
       "environnement 'production' non configuré dans .brenvik.yml"},
  };
  for (const auto& c : cases) {
    // Both files are removed before each case so that no case inherits the previous one's files;
    // remove on a missing file just returns false.
    std::filesystem::remove(config_ / "config.json");
    std::filesystem::remove(project_ / ".brenvik.yml");
    write(c.settings, c.project);
    auto context = requireAuth(c.env);
    ASSERT_FALSE(context) << c.message;
    EXPECT_EQ(context.error().Message(), c.message) << c.settings.value_or("no settings");
  }
  // A project file that cannot be read at all.
  std::filesystem::remove(project_ / ".brenvik.yml");
  // A directory where the project file should be makes reading fail, which gives the same message
  // as a missing file. No case so far may have sent a request to the sandbox.
  std::filesystem::create_directory(project_ / ".brenvik.yml");
  auto unreadable = requireAuth("production");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().Message(), noProject);
  EXPECT_TRUE(sandbox_.Requests().empty()) << "the token is not checked here";
}

TEST_F(RequireAuthTest, GivesTheSettingsAClientForThemAndTheEnvironment) {
  // The trailing slash of api_url is kept as written, and ssh_key_path is read too. Building the
  // context sends nothing; the first request, Me, carries the token as a Bearer header.
  write(R"({"token": "bvk_sandbox_token", "api_url": ")" + sandbox_.BaseURL() +
            R"(/", "ssh_key_path": "/keys/id"})",
        kProject);
  auto context = requireAuth("production");
  ASSERT_TRUE(context) << context.error().Message();
  EXPECT_EQ(context->Global,
            (config::GlobalConfig{ApiSandbox::kToken, sandbox_.BaseURL() + "/", "/keys/id"}));
  EXPECT_EQ(context->Env.ServiceUUID, "svc-1");
  EXPECT_EQ(context->Env.Domain, "boutique.fr");
  EXPECT_EQ(context->Env.Hooks.PreDeploy, std::vector<std::string>{"npm ci"});
  EXPECT_TRUE(sandbox_.Requests().empty());

  auto profile = context->API.Me();
  ASSERT_TRUE(profile) << profile.error().Message();
  EXPECT_EQ(profile->Name, "Zoé Martin");
  const auto sent = sandbox_.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("authorization"), "Bearer bvk_sandbox_token");
}

RunResult probe(const std::vector<std::string>& args, const std::filesystem::path& dir,
                const std::string& input = "",
                const std::map<std::string, std::optional<std::string>>& env = {}) {
  // The probe runs in dir, with input on its standard input and both colour variables unset; the
  // caller's entries override them.
  RunOptions options;
  options.workDir = dir.string();
  options.stdinText = input;
  options.env = {{"NO_COLOR", std::nullopt}, {"CLICOLOR_FORCE", std::nullopt}};
  for (const auto& [name, value] : env) options.env[name] = value;
  return testing::RunProgram(CONTEXT_PROBE, args, options);
}

TEST(RunHooks, StopsAtTheFirstFailureWithTheCauseAttached) {
  TempDir dir;
  // The second hook exits 2, so the third never runs and leaves no file. Each hook is announced on
  // standard output before it runs, and the error message embeds its cause's text.
  const RunResult r =
      probe({"hooks", "pre_deploy", "echo one", "exit 2", "touch third"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "  → [pre_deploy] echo one\n"
            "one\n"
            "  → [pre_deploy] exit 2\n");
  EXPECT_EQ(r.err,
            "error: hook 'exit 2' échoué : exit status 2\n"
            "cause: exit status 2\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "third"));

  // A hook killed by a signal is a failure too, reported as the signal rather than as an exit
  // status.
  const RunResult killed = probe({"hooks", "post_deploy", "kill -TERM $$"}, dir.path());
  EXPECT_EQ(killed.status, 1);
  EXPECT_EQ(killed.err,
            "error: hook 'kill -TERM $$' échoué : signal: terminated\n"
            "cause: signal: terminated\n");
}

TEST(RunHooks, RunEachLineInTheShellWithOurOutputAndNoInput) {
  TempDir dir;
  // The line is handed to the shell whole, so quoting, $FOO from the environment and $(pwd) in dir
  // all take effect. The hook's standard error reaches the probe's, and cat reads nothing even
  // though the probe was given typed text.
  const RunResult r =
      probe({"hooks", "post_deploy", R"sh(printf '%s|' "a  b" "$FOO" "$(pwd)"; echo)sh",
             "echo oops >&2", "cat; echo read-done"},
            dir.path(), "typed text", {{"FOO", "bar"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "  → [post_deploy] printf '%s|' \"a  b\" \"$FOO\" \"$(pwd)\"; echo\n"
            "a  b|bar|" +
                dir.path().string() +
                "|\n"
                "  → [post_deploy] echo oops >&2\n"
                "  → [post_deploy] cat; echo read-done\n"
                "read-done\n");
  EXPECT_EQ(r.err, "oops\n");

  // An empty hook list prints nothing and succeeds.
  const RunResult none = probe({"hooks", "pre_deploy"}, dir.path());
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
}

class GitQueriesTest : public ::testing::Test {
 protected:
  // Puts git -C and the repository in front, so the test's working directory does not matter.
  void git(std::vector<std::string> args) const {
    args.insert(args.begin(), {"git", "-C", repo_.path().string()});
    auto done = os::RunCaptured(args);
    ASSERT_TRUE(done) << done.error().Message();
  }
  std::string facts() const {
    const RunResult r = probe({"git"}, repo_.path());
    EXPECT_EQ(r.err, "") << "Git's own messages are never shown";
    return r.out;
  }
  std::string head() const {
    auto sha = os::RunCaptured({"git", "-C", repo_.path().string(), "rev-parse", "HEAD"});
    // The first 40 characters of rev-parse output are the hex SHA without its newline; a failed
    // call gives an empty string.
    return sha ? sha->out.substr(0, 40) : "";
  }

  TempDir repo_;
  // Global and system Git configuration are shut out and the author and committer are fixed, so
  // commits succeed without any user setup.
  ScopedEnv noGlobal_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv noSystem_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv authorName_{"GIT_AUTHOR_NAME", "Zoé"};
  ScopedEnv authorEmail_{"GIT_AUTHOR_EMAIL", "zoe@example.test"};
  ScopedEnv committerName_{"GIT_COMMITTER_NAME", "Zoé"};
  ScopedEnv committerEmail_{"GIT_COMMITTER_EMAIL", "zoe@example.test"};
};

// Before git init there is no repository; after it, an empty PATH leaves no git to run. Both give
// empty values and false.
TEST_F(GitQueriesTest, OutsideARepositoryOrWithoutGitEverythingIsEmpty) {
  const std::string empty = "branch=\nsha=\nremote=\nuncommitted=false\n";
  WriteFile(repo_ / "file.txt", "not in a repository\n");
  EXPECT_EQ(facts(), empty);
  git({"init", "-q", "-b", "main"});
  const RunResult noGit = probe({"git"}, repo_.path(), "", {{"PATH", ""}});
  EXPECT_EQ(noGit.out, empty);
}

// Before the first commit HEAD names nothing, yet an untracked file already counts as uncommitted,
// as does a staged change. A detached HEAD reports its branch as HEAD, and the remote is origin's
// URL as given.
TEST_F(GitQueriesTest, FollowTheWorkingCopy) {
  git({"init", "-q", "-b", "main"});
  // No commit yet: HEAD names nothing.
  EXPECT_EQ(facts(), "branch=\nsha=\nremote=\nuncommitted=false\n");

  WriteFile(repo_ / "index.php", "<?php\n");
  EXPECT_EQ(facts(), "branch=\nsha=\nremote=\nuncommitted=true\n");
  git({"add", "index.php"});
  git({"commit", "-q", "-m", "first"});
  EXPECT_EQ(facts(), "branch=main\nsha=" + head() + "\nremote=\nuncommitted=false\n");

  git({"remote", "add", "origin", "git@github.com:zoe/shop.git"});
  git({"checkout", "-q", "-b", "release/v2"});
  WriteFile(repo_ / "index.php", "<?php echo 1;\n");
  EXPECT_EQ(facts(), "branch=release/v2\nsha=" + head() +
                         "\nremote=git@github.com:zoe/shop.git\nuncommitted=true\n");
  git({"add", "index.php"});
  EXPECT_EQ(facts(), "branch=release/v2\nsha=" + head() +
                         "\nremote=git@github.com:zoe/shop.git\nuncommitted=true\n");

  git({"commit", "-q", "-m", "second"});
  git({"checkout", "-q", "--detach"});
  EXPECT_EQ(facts(), "branch=HEAD\nsha=" + head() +
                         "\nremote=git@github.com:zoe/shop.git\nuncommitted=false\n");
}

}  // namespace
}  // namespace brenvik::cmd
