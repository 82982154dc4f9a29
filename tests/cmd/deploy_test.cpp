// `deploy` of a Laravel project as a user runs it: the built program in a Git working copy whose
// origin is a bare repository, the sandbox API, and the sandbox sshd account with the fake php
// and composer on its PATH.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "core/text.h"
#include "deploy_expect.h"
#include "shell_terminal.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::ConnectLine;
using testing::DeployFixture;
using testing::ErrorText;
using testing::ExpectedRecord;
using testing::ExpectRecord;
using testing::HeaderLines;
using testing::ReadFile;
using testing::RunResult;
using testing::StepLine;
using testing::WithoutSeconds;
using testing::WriteFile;
using Lines = std::vector<std::string>;

const std::string kHeader = HeaderLines("Déploiement → boutique-zoe.fr (production)");
// The duration printed in this line is masked: `WithoutSeconds(...).text` is what tests compare
// against it, so the seconds must show up there as `<N>`.
const std::string kSuccess = "\n✔ Déploiement réussi en <N>s → https://boutique-zoe.fr\n";
// This is the whole of stderr for a run without `--yes` and without a terminal, and one test
// compares it byte for byte.
const std::string kNotInteractive =
    "✖ confirmation requise pour cette action en environnement non interactif — relancez avec "
    "--yes\n";

// The history keeps at most 500 bytes of the message, then "…".
void expectSummaryOf(const std::string& message, const std::string& summary) {
  // A message of at most 500 bytes is stored verbatim. For example, a 120-byte message must equal
  // the summary exactly.
  if (message.size() <= 500) {
    EXPECT_EQ(summary, message);
    return;
  }
  // A longer message must come back cut and marked with the ellipsis, which is three bytes in
  // UTF-8, not one.
  ASSERT_TRUE(summary.ends_with("…")) << summary;
  // The ellipsis is removed by its byte length, and what is left must be a prefix of the full
  // message, so truncation keeps the start and drops the end.
  EXPECT_TRUE(message.starts_with(summary.substr(0, summary.size() - std::string("…").size())));
  // For example, an 800-byte message gives a summary of at most 503 bytes: 500 kept plus the
  // 3-byte ellipsis.
  EXPECT_LE(summary.size(), 500 + std::string("…").size());
}

// Version v1 installed on the account, v2 committed locally but not pushed yet: the change a
// deploy brings. Returns the installed commit.
std::string installV1CommitV2(DeployFixture& fixture) {
  // v1 is committed and installed on the account, so origin's head is the v1 commit at this point.
  fixture.CommitFakeLaravelApp("v1");
  fixture.InstallApp();
  // The head is read before v2 exists. Tests compare `OriginHead` against this value to prove that
  // a failed or refused run pushed nothing.
  const std::string installed = fixture.OriginHead();
  // v2 stays local only. Reading "v2" on the server later proves that the deploy both pushed and
  // pulled.
  fixture.CommitFakeLaravelApp("v2");
  return installed;
}

class LaravelDeployTest : public ::testing::Test {
 protected:
  // Every test starts from v1 installed and v2 committed locally. The initializer uses `fixture_`,
  // which works because `fixture_` is declared before `installed_` and so is constructed first.
  LaravelDeployTest() : installed_(installV1CommitV2(fixture_)) {}

  fs::path app() const { return fixture_.AppDir(); }
  // The file holds the label given to `CommitFakeLaravelApp`, so tests compare it with "v2" or
  // "v3".
  std::string deployedVersion() const { return ReadFile(app() / "routes/web.php"); }
  // Tests treat the presence of `storage/framework/down` in the installed app as the site being in
  // maintenance.
  bool inMaintenance() const { return fs::exists(app() / "storage/framework/down"); }
  // This is the head of the local working copy, which is the commit a deploy is expected to push.
  std::string head() const { return fixture_.Git({"rev-parse", "HEAD"}); }
  // Turning migrations on adds the "Migration" step and the `artisan migrate` call to the remote
  // pipeline. The failing-migration tests depend on this.
  config::EnvConfig withMigrations() const {
    config::EnvConfig env = fixture_.ProjectEnv();
    env.Build.RunMigrations = true;
    return env;
  }
  // The record's fields besides the duration.
  core::JSON record(const std::string& status, const std::string& commit) const {
    // `ExpectRecord` checks these fields against a posted record and returns the recorded
    // duration, which callers may compare with the printed seconds.
    return ExpectedRecord("deploy", status, commit);
  }
  DeployFixture fixture_;
  std::string installed_;
};

const std::string kPipeline = StepLine("Maintenance ON") + StepLine("Mise à jour du code") +
                              StepLine("Dépendances composer") + StepLine("Migration") +
                              StepLine("Optimisation") + StepLine("Redémarrage workers") +
                              StepLine("Maintenance OFF");

// This walks the whole path of a deploy: local hook and asset build, push, API lookups, SSH, the
// remote pipeline, the post hook, and the history record.
TEST_F(LaravelDeployTest, DeploysBuildsPushesRunsThePipelineAndRecordsTheSuccess) {
  config::EnvConfig env = withMigrations();
  // The asset command writes `public/build/app.js` locally. The test later reads that same file
  // inside the installed app to prove the upload.
  env.Build.Assets = {.Enabled = true,
                      .Command = "mkdir -p public/build && echo js > public/build/app.js",
                      .OutputDir = ""};
  // Both hooks append to `../hooks.log`, which the test reads from the fixture's home at the end.
  // "pre\npost\n" therefore proves each hook ran once, in that order.
  env.Hooks = {.PreDeploy = {"echo pre >> ../hooks.log"},
               .PostDeploy = {"echo post >> ../hooks.log"}};
  fixture_.WriteProject(env);
  const std::string commit = head();

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto out = WithoutSeconds(r.out);
  // The exact order is checked: local steps, then the API lookups and connection, then the remote
  // steps, with the asset upload between the code update and composer, and the post hook last.
  EXPECT_EQ(
      out.text,
      kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") +
          StepLine("Build des assets : mkdir -p public/build && echo js > public/build/app.js") +
          StepLine("Push de la branche 'main' vers origin...") +
          StepLine("Récupération des informations de connexion...") +
          StepLine("Vérification du document root cPanel...") + ConnectLine(fixture_) +
          StepLine("Maintenance ON") + StepLine("Mise à jour du code") +
          StepLine("Upload des assets") + StepLine("Dépendances composer") + StepLine("Migration") +
          StepLine("Optimisation") + StepLine("Redémarrage workers") + StepLine("Maintenance OFF") +
          StepLine("[post_deploy] echo post >> ../hooks.log") + kSuccess);

  // The history: every field, the duration printed is the one recorded.
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  // The duration stored in the history must equal the seconds printed in the success line.
  EXPECT_EQ(ExpectRecord(posts[0], record("success", commit)), out.seconds);
  // Docroot alignment must be requested exactly once, with the domain and the fixture's public
  // directory as its body.
  const auto aligned = fixture_.RequestsFor(std::string("/cli/services/") +
                                            DeployFixture::kService + "/domains/setup-docroot");
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(
      nlohmann::json::parse(aligned[0].body),
      nlohmann::json({{"domain", DeployFixture::kDomain}, {"docroot", fixture_.PublicDir()}}));

  // The server: the pushed commit pulled, the assets uploaded, every step run, live again.
  EXPECT_EQ(fixture_.OriginHead(), commit);
  EXPECT_EQ(deployedVersion(), "v2");
  EXPECT_EQ(ReadFile(app() / "public/build/app.js"), "js\n");
  EXPECT_FALSE(inMaintenance());
  // These are the calls the fake php and composer logged, in order. `down` comes first and `up`
  // comes last.
  EXPECT_EQ(fixture_.ServerCalls(),
            (Lines{"artisan down --retry=10 --no-ansi",
                   "composer install --optimize-autoloader --no-dev --no-interaction "
                   "--no-scripts --no-ansi",
                   "artisan migrate --force --no-ansi", "artisan optimize --no-ansi",
                   "artisan config:clear --no-ansi", "artisan cache:clear --no-ansi",
                   "artisan route:clear --no-ansi", "artisan view:clear --no-ansi",
                   "artisan queue:restart --no-ansi", "artisan up --no-ansi"}));
  // The lock directory on the account is gone after a successful deploy.
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));
  EXPECT_EQ(ReadFile(fixture_.Home() / "hooks.log"), "pre\npost\n");
}

TEST_F(LaravelDeployTest, SkipHooksRunsNeitherListButStillRecords) {
  config::EnvConfig env = fixture_.ProjectEnv();
  env.Hooks = {.PreDeploy = {"echo pre >> ../hooks.log"},
               .PostDeploy = {"echo post >> ../hooks.log"}};
  fixture_.WriteProject(env);

  // `--skip-hooks` drops both hook lists, but the pipeline and its history record still happen.
  const RunResult r = fixture_.Run({"deploy", "--skip-hooks", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Neither hook step line is printed and no `hooks.log` is created, yet one record is posted.
  EXPECT_EQ(r.out.find("[pre_deploy]"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(fixture_.Home() / "hooks.log"));
  EXPECT_EQ(fixture_.HistoryPosts().size(), 1u);
  EXPECT_EQ(deployedVersion(), "v2");
}

TEST_F(LaravelDeployTest, BranchAndUncommittedWarningsDoNotStopTheDeploy) {
  // Checking out a branch other than the configured `main` and leaving an untracked file each
  // yield one warning before the header. Neither changes the exit status.
  fixture_.Git({"checkout", "--quiet", "-b", "feature"});
  WriteFile(fixture_.ProjectDir() / "notes.txt", "draft");

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(
      r.out.starts_with("⚠ Branche locale 'feature' différente de la branche configurée 'main'\n"
                        "⚠ Des modifications non commitées sont présentes dans votre dépôt\n" +
                        kHeader))
      << r.out;
  EXPECT_EQ(deployedVersion(), "v2");  // main, as configured, was pushed and pulled
}

TEST_F(LaravelDeployTest, FailedMigrationTakesTheSiteOutOfMaintenanceAndIsRecorded) {
  fixture_.WriteProject(withMigrations());
  // Committing the file `fail-migration` makes the fake migrate fail with the table error that the
  // test expects.
  fixture_.Commit({{"fail-migration", ""}}, "a migration that breaks");
  const std::string commit = head();

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 1);
  // Output stops at the Migration step: none of the steps after it print a line.
  EXPECT_TRUE(WithoutSeconds(r.out).text.ends_with(
      StepLine("Maintenance ON") + StepLine("Mise à jour du code") +
      StepLine("Dépendances composer") + StepLine("Migration")))
      << r.out;
  // `ErrorText` gives the error without its "✖ " mark and final newline.
  const std::string error = ErrorText(r);
  ASSERT_TRUE(error.starts_with("déploiement : Migration : ")) << error;
  EXPECT_TRUE(error.ends_with("Table 'orders' already exists")) << error;

  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  core::JSON want = record("failed", commit);
  // The recorded message is the error without the "déploiement : " prefix. For example,
  // "déploiement : Migration : …" is stored as "Migration : …".
  want["error_message"] = error.substr(std::string("déploiement : ").size());
  ExpectRecord(posts[0], want);

  // The rollback ran `artisan up`, so the site is live again even though the deploy failed.
  EXPECT_FALSE(inMaintenance());
  EXPECT_EQ(fixture_.ServerCalls().back(), "artisan up --no-ansi");
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));
}

TEST_F(LaravelDeployTest, FailedRollbackExitsWithStatusTwo) {
  fixture_.WriteProject(withMigrations());
  fixture_.Commit({{"fail-migration", ""}}, "a migration that breaks");
  // "artisan up" fails too, as it would with the database gone.
  fixture_.WrapPHP(
      "[ \"$2\" = up ] && echo 'SQLSTATE[HY000] [2002] Connection refused' >&2 && exit 1");

  // A failed rollback raises the exit status from 1 to 2.
  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string error = ErrorText(r);
  EXPECT_TRUE(error.starts_with("déploiement : Migration : ")) << error;
  // One error carries both failures: the step's own error, then the rollback's error with its
  // cause.
  EXPECT_NE(error.find("— ET le rollback a échoué ("), std::string::npos) << error;
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
  // The site stays in maintenance because `up` failed, yet the lock is still released.
  EXPECT_TRUE(inMaintenance());
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));

  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "failed");
  // The combined error can exceed 500 bytes, so the stored summary is checked against the
  // truncation rule rather than compared whole.
  expectSummaryOf(error.substr(std::string("déploiement : ").size()),
                  testing::Unstyled(posts[0].value("error_message", "")));
}

// A deploy held at "artisan <command>" until the test lets it go, and what it tells.
class HeldDeploy {
 public:
  // `HeldDeploy` starts a deploy and pauses it inside the named artisan call. The test can then
  // act while that deploy holds the lock.
  HeldDeploy(DeployFixture& fixture, const std::string& command)
      : hold_(fixture.AccountDir() + "/held"), go_(fixture.AccountDir() + "/go") {
    // When the artisan command matches and the go file is absent, the wrapper creates the held
    // file and polls every 0.1 s. Once go exists, later calls pass straight through.
    fixture.WrapPHP("if [ \"$2\" = " + command + " ] && [ ! -e " + core::ShellQuote(go_) +
                    " ]; then touch " + core::ShellQuote(hold_) + "; while [ ! -e " +
                    core::ShellQuote(go_) + " ]; do sleep 0.1; done; fi");
    // The deploy runs on another thread and captures the fixture by reference, so the fixture must
    // outlive this object.
    run_ = std::async(std::launch::async, [&fixture] { return fixture.Run({"deploy", "--yes"}); });
    // Bounded by the test's timeout, should the deploy never get there.
    while (!fs::exists(hold_) &&
           run_.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    }
    // Lock owner details are read from this directory while the deploy is held.
    lockDir_ = fixture.PrivateDir(fixture.AppDir()) + "/lock";
  }
  HeldDeploy(const HeldDeploy&) = delete;
  HeldDeploy& operator=(const HeldDeploy&) = delete;
  // The future from `std::async` blocks in its destructor until the deploy ends. Finishing here
  // writes the go file first, so an early assertion failure cannot leave the thread waiting
  // forever.
  ~HeldDeploy() { Finish(); }

  bool Holding() const { return fs::exists(hold_); }
  // The process that holds the lock, as its owner file says.
  pid_t Holder() const {
    // The owner file is read line by line, and the first line starting with "pid=" gives the
    // process id. If no such line exists, -1 is returned.
    for (const std::string& line : testing::Lines(ReadFile(fs::path(lockDir_) / "owner"))) {
      if (line.starts_with("pid=")) return static_cast<pid_t>(std::stol(line.substr(4)));
    }
    return -1;
  }
  RunResult Finish() {
    // After `get()` the future is no longer valid. A second call, such as the one from the
    // destructor, returns an empty result.
    if (!run_.valid()) return {};
    // Writing the go file releases the wrapper's loop, and `get()` then blocks until the deploy
    // exits.
    WriteFile(go_, "");
    return run_.get();
  }

 private:
  std::string hold_, go_, lockDir_;
  std::future<RunResult> run_;
};

// Two deploys of one environment at once: the second refuses at once, changing nothing, and
// says who deploys since when; the first goes on undisturbed.
TEST_F(LaravelDeployTest, SecondDeployWhileOneRunsIsRefusedAndChangesNothing) {
  // The first deploy is held inside `artisan down`, so it has already taken the lock on the
  // server.
  HeldDeploy first(fixture_, "down");
  ASSERT_TRUE(first.Holding());
  // This is the pid that the lock's owner file records. The Ctrl+C test sends its signal to it, so
  // it names the local deploy process.
  const pid_t holder = first.Holder();
  const auto callsBefore = fixture_.ServerCalls();

  // The second deploy connects and then finds the lock. Its output therefore ends with the
  // connection line and nothing after it.
  const RunResult second = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(second.out.ends_with(ConnectLine(fixture_))) << second.out;
  const std::string error = ErrorText(second);
  EXPECT_TRUE(error.starts_with("déploiement de boutique-zoe.fr déjà en cours, lancé par "))
      << error;
  // The refusal names the holder's pid as read from the owner file.
  EXPECT_NE(error.find(" (processus " + std::to_string(holder) + ") depuis 20"), std::string::npos)
      << error;
  EXPECT_TRUE(
      error.ends_with(" — s'il ne tourne plus, supprimez son verrou sur le serveur : rm -rf " +
                      core::ShellQuote(fixture_.PrivateDir(fixture_.AppDir()) + "/lock") +
                      " (passé 24 h, il est repris de lui-même)"))
      << error;
  // The refused run made no server call and posted no record.
  EXPECT_EQ(fixture_.ServerCalls(), callsBefore);
  EXPECT_TRUE(fixture_.HistoryPosts().empty());

  // Releasing the first deploy lets it complete normally, with one success record.
  const RunResult r = first.Finish();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(deployedVersion(), "v2");
  EXPECT_FALSE(inMaintenance());
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "success");
}

// Ctrl+C in the middle of a remote step: the step ends, the deploy stops there, the site leaves
// maintenance, the lock is released and the failure recorded, all over the open connection.
TEST_F(LaravelDeployTest, CtrlCStopsAfterTheCurrentStepAndPutsTheSiteBack) {
  // The deploy is held inside `artisan optimize`, which is the Optimisation step.
  HeldDeploy running(fixture_, "optimize");
  ASSERT_TRUE(running.Holding());
  // `SIGINT` goes to the lock holder while it waits in that step.
  ASSERT_EQ(::kill(running.Holder(), SIGINT), 0);

  const RunResult r = running.Finish();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Interruption demandée : arrêt après l'étape en cours (Ctrl+C à nouveau "
                       "pour quitter tout de suite)"),
            std::string::npos)
      << r.err;
  // Optimisation finishes, and the stop is reported at the next step, "Redémarrage workers", which
  // never runs.
  EXPECT_EQ(ErrorText(r),
            "déploiement : Redémarrage workers : interrompu à la demande de l'utilisateur");
  EXPECT_FALSE(inMaintenance());
  // Putting the site back over the open connection is the last server call.
  EXPECT_EQ(fixture_.ServerCalls().back(), "artisan up --no-ansi");
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "failed");
}

// A branch name may hold what the command interpreter acts on: git gets it as one argument.
TEST_F(LaravelDeployTest, BranchWithShellMetacharactersIsPushedAsItIs) {
  // The name holds `&`, `;` and `${IFS}`. If a shell interpreted it, `touch pwned` would create a
  // file in the project directory.
  const std::string branch = "fix&test;touch${IFS}pwned";
  fixture_.Git({"checkout", "--quiet", "-b", branch});
  fixture_.CommitFakeLaravelApp("v3");
  config::EnvConfig env = fixture_.ProjectEnv();
  env.Branch = branch;
  fixture_.WriteProject(env);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(StepLine("Push de la branche '" + branch + "' vers origin...")),
            std::string::npos)
      << r.out;
  // No such file exists, so the branch name reached git as one argument.
  EXPECT_FALSE(fs::exists(fixture_.ProjectDir() / "pwned"));
  // The branch is pushed under its exact name, while origin's default branch stays at the
  // installed commit.
  EXPECT_EQ(fixture_.OriginHead(branch), head());
  EXPECT_EQ(fixture_.OriginHead(), installed_);
  // "v3" on the server shows that the configured branch was pulled.
  EXPECT_EQ(deployedVersion(), "v3");
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["branch"], branch);
}

// A configuration that cannot be deployed stops before any output, request or push.
TEST_F(LaravelDeployTest, InvalidConfigurationIsRefusedBeforeAnythingRuns) {
  const struct {
    std::string branch;
    std::string type;
    std::string error;
  } cases[] = {
      {"--upload-pack=touch pwned;", "laravel",
       "✖ branche '--upload-pack=touch pwned;' invalide dans .brenvik.yml : un nom de branche "
       "ne peut pas commencer par « - »\n"},
      {"-main", "",
       "✖ branche '-main' invalide dans .brenvik.yml : un nom de branche ne peut pas "
       "commencer par « - »\n"},
      {"main", "vue",
       "✖ type de build \"vue\" non supporté — types valides : laravel, react, static\n"},
  };
  for (const auto& c : cases) {
    // `deploy` and `deploy setup` validate the configuration identically.
    for (const std::string command : {"deploy", "setup"}) {
      SCOPED_TRACE(command + " " + c.branch + " " + c.type);
      config::EnvConfig env = fixture_.ProjectEnv();
      env.Branch = c.branch;
      env.Build.Type = c.type;
      fixture_.WriteProject(env);
      // Recorded requests are cleared so that the emptiness check concerns this run only. The
      // project file is rewritten for each case.
      fixture_.Api().ClearRequests();

      const RunResult r = command == "deploy" ? fixture_.Run({"deploy", "--yes"})
                                              : fixture_.Run({"deploy", "setup", "--yes"});
      EXPECT_EQ(r.status, 1);
      // A refused configuration prints nothing on stdout and exactly one error line on stderr.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.error);
      EXPECT_TRUE(fixture_.Api().Requests().empty());
      // Nothing was pushed, and the command-like branch name created no file.
      EXPECT_EQ(fixture_.OriginHead(), installed_);
      EXPECT_FALSE(fs::exists(fixture_.ProjectDir() / "pwned"));
    }
  }
}

TEST_F(LaravelDeployTest, WithoutYesANonInteractiveRunAsksNothingAndDoesNothing) {
  // Without `--yes` and without a terminal, the header is printed, then the refusal, with no push
  // and no API request.
  const RunResult r = fixture_.Run({"deploy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(r.err, kNotInteractive);
  EXPECT_EQ(fixture_.OriginHead(), installed_);
  EXPECT_TRUE(fixture_.Api().Requests().empty());
}

TEST_F(LaravelDeployTest, TheQuestionInATerminal) {
  if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // The terminal is 120 columns by 40 rows.
  testing::ShellTerminal terminal(fixture_.UserEnv(), fixture_.ProjectDir(), 120, 40);
  ASSERT_TRUE(terminal.Ready());
  const struct {
    std::string key;
    std::string line;
    bool deployed;
  } cases[] = {
      {"n", "⚠ Déploiement annulé.", false},
      {"y", "✔ Déploiement réussi en ", true},
  };
  // The cases run in order in one terminal. "n" comes first so that v2 is still undeployed when
  // "y" runs; the history count checked is cumulative.
  for (const auto& c : cases) {
    terminal.Run("brenvik deploy");
    ASSERT_TRUE(terminal.tmux().WaitFor("Déployer boutique-zoe.fr (production) maintenant ?"));
    terminal.tmux().Press({c.key});
    EXPECT_EQ(terminal.Status(), 0);
    EXPECT_NE(terminal.Output().find(c.line), std::string::npos) << terminal.Output();
    // Origin matches the local head exactly when the answer deployed.
    EXPECT_EQ(fixture_.OriginHead() == head(), c.deployed);
    EXPECT_EQ(fixture_.HistoryPosts().size(), c.deployed ? 1u : 0u);
  }
}

// Enter in the dashboard on the service the project is bound to: the dashboard leaves the screen,
// then the deploy runs as `deploy --yes --env production` would, its own output on the main
// screen.
TEST_F(LaravelDeployTest, EnterInTheDashboardDeploysTheBoundEnvironment) {
  if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testing::ShellTerminal terminal(fixture_.UserEnv(), fixture_.ProjectDir(), 120, 40);
  ASSERT_TRUE(terminal.Ready());
  // The marker printed before the dashboard lets the test check that the dashboard left nothing on
  // the main screen.
  terminal.Run("echo BEFORE-DASHBOARD; brenvik");
  // The test waits for the bound service's row before pressing Enter.
  ASSERT_TRUE(terminal.tmux().WaitFor("│ boutique-zoe.fr"));
  terminal.tmux().Press({"Enter"});
  EXPECT_EQ(terminal.Status(), 0);
  const std::string out = terminal.Output();
  EXPECT_TRUE(out.starts_with("BEFORE-DASHBOARD\n" + kHeader)) << out;
  // A deploy started from the dashboard asks no question, and the dashboard title is not in the
  // final output.
  EXPECT_EQ(out.find("maintenant ?"), std::string::npos) << out;
  EXPECT_EQ(out.find("Services Brenvik"), std::string::npos) << out;
  EXPECT_NE(out.find("✔ Déploiement réussi en "), std::string::npos) << out;
  // The terminal is back off the alternate screen.
  EXPECT_EQ(terminal.tmux().Show("#{alternate_on}"), "0");
  EXPECT_EQ(fixture_.OriginHead(), head());
  // The installed routes file equals the local one, so the local head was deployed.
  EXPECT_EQ(deployedVersion(), ReadFile(fixture_.ProjectDir() / "routes/web.php"));
  ASSERT_EQ(fixture_.HistoryPosts().size(), 1u);
  ExpectRecord(fixture_.HistoryPosts().at(0), record("success", head()));
}

// Only a failure of the remote pipeline is recorded: what fails before it, or after it in the
// post-deploy hooks, returns its error alone.
TEST(LaravelDeployFailures, FailuresOutsideThePipelineLeaveNoRecord) {
  // This path is used to make the deploy-info request fail.
  const std::string deployInfo =
      testing::ApiSandbox::Path(std::string("/cli/services/") + DeployFixture::kService +
                                "/domains/" + DeployFixture::kDomain + "/deploy-info");
  const struct {
    std::string name;
    // `arrange` changes the fixture or the configuration before it is written. `pushed` says
    // whether origin should have moved.
    std::function<void(DeployFixture&, config::EnvConfig&)> arrange;
    std::string errorStart;
    bool pushed;
  } cases[] = {
      {"pre-deploy hook",
       [](DeployFixture&, config::EnvConfig& env) {
         // The first hook succeeds and the second fails. The error names the failing command and
         // its exit status.
         env.Hooks.PreDeploy = {"true", "exit 3"};
       },
       "✖ hook 'exit 3' échoué : exit status 3\n", false},
      {"asset build",
       [](DeployFixture&, config::EnvConfig& env) {
         env.Build.Assets = {.Enabled = true, .Command = "exit 5", .OutputDir = ""};
       },
       "✖ build assets : exit status 5\n", false},
      {"assets missing",
       [](DeployFixture&, config::EnvConfig& env) {
         // The command succeeds but never creates `out`, so the deploy stops before pushing.
         env.Build.Assets = {.Enabled = true, .Command = "true", .OutputDir = "out"};
       },
       "✖ répertoire d'assets introuvable : out — le build a-t-il réussi ? (ou désactivez "
       "build.assets.enabled)\n",
       false},
      {"push",
       [](DeployFixture& f, config::EnvConfig&) {
         // Origin now points at a repository that does not exist, so git push exits with status
         // 128.
         f.Git({"remote", "set-url", "origin", f.AccountDir() + "/missing.git"});
       },
       "✖ git push : exit status 128\n", false},
      {"deploy information",
       [&](DeployFixture& f, config::EnvConfig&) {
         // This failure comes after the push, so origin has already moved.
         f.Api().AddFault({.method = "GET", .path = deployInfo, .status = 500});
       },
       "✖ deploy-info : erreur deploy-info (500)\n", true},
      {"connection", [](DeployFixture& f, config::EnvConfig&) { f.Account().stop(); },
       "✖ connexion SSH : ", true},
      {"post-deploy hook",
       [](DeployFixture&, config::EnvConfig& env) { env.Hooks.PostDeploy = {"exit 4"}; },
       "✖ déploiement réussi mais post_deploy échoué : hook 'exit 4' échoué : exit status 4\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case stops faults, a stopped account or a changed remote from leaking
    // into the next case.
    DeployFixture fixture;
    const std::string installed = installV1CommitV2(fixture);
    config::EnvConfig env = fixture.ProjectEnv();
    c.arrange(fixture, env);
    fixture.WriteProject(env);

    const RunResult r = fixture.Run({"deploy", "--yes"});
    EXPECT_EQ(r.status, 1);
    // The "✖ " mark and the newline are added back so that each expected start can be written as
    // the full stderr line.
    EXPECT_TRUE(("✖ " + ErrorText(r) + "\n").starts_with(c.errorStart)) << r.err;
    EXPECT_EQ(r.out.find("✔"), std::string::npos) << r.out;
    EXPECT_TRUE(fixture.HistoryPosts().empty());
    // Origin differs from the installed commit exactly for the failures that come after the push.
    EXPECT_EQ(fixture.OriginHead() != installed, c.pushed);
  }
}

// A host name from the API is one value on its step line: a line feed in it cannot print a line
// that looks like the program's own.
TEST_F(LaravelDeployTest, AHostNameFromTheApiStaysOnItsStepLine) {
  core::JSON ssh = fixture_.Api().State()["ssh"];
  // The host gets a line feed followed by text that looks like the success line.
  ssh["host"] = "127.0.0.1\n✔ Déploiement réussi";
  fixture_.Api().PatchState({{"ssh", ssh}});

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 1);
  // The line feed is shown as "␊" and the port follows after a colon, all on one step line.
  EXPECT_NE(r.out.find(StepLine("Connexion SSH → 127.0.0.1␊✔ Déploiement réussi:" +
                                std::to_string(ssh["port"].get<int>()))),
            std::string::npos)
      << r.out;
  // No line starts with "✔". The run fails because no host by that name can be reached.
  EXPECT_EQ(r.out.find("\n✔"), std::string::npos) << r.out;
}

// Failures that only warn: the deploy goes on and ends with status 0.
TEST_F(LaravelDeployTest, AlignmentAndHistoryFailuresOnlyWarn) {
  const std::string docroot = testing::ApiSandbox::Path(
      std::string("/cli/services/") + DeployFixture::kService + "/domains/setup-docroot");
  // The docroot call fails with 422. Its body is trimmed in the warning: " refusé \n" becomes
  // "refusé".
  fixture_.Api().AddFault({.path = docroot, .status = 422, .body = " refusé \n"});
  // Posting the history fails with 500.
  fixture_.Api().AddFault({.path = testing::ApiSandbox::Path("/cli/deploys"), .status = 500});

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = WithoutSeconds(r.out).text;
  EXPECT_NE(out.find(StepLine("Vérification du document root cPanel...") +
                     "⚠ Docroot non aligné : erreur setup-docroot (422): refusé\n" +
                     ConnectLine(fixture_)),
            std::string::npos)
      << out;
  // The history warning comes after the last step and before the success line, and the exit status
  // stays 0.
  EXPECT_TRUE(out.ends_with(StepLine("Maintenance OFF") +
                            "⚠ Déploiement OK mais historique non enregistré : erreur log deploy "
                            "(500)\n" +
                            kSuccess))
      << out;
  EXPECT_EQ(deployedVersion(), "v2");
}

TEST_F(LaravelDeployTest, FailedDeployWhoseRecordIsLostStillFails) {
  fixture_.WriteProject(withMigrations());
  fixture_.Commit({{"fail-migration", ""}}, "a migration that breaks");
  fixture_.Api().AddFault({.path = testing::ApiSandbox::Path("/cli/deploys"), .status = 500});

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  // When the record of a failure is lost, the run only adds a warning and still exits with 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(StepLine("Migration") +
                              "⚠ Impossible d'enregistrer l'échec du déploiement : erreur log "
                              "deploy (500)\n"))
      << r.out;
  EXPECT_TRUE(ErrorText(r).starts_with("déploiement : Migration : ")) << r.err;
}

// A remote step that prints without end (here 400 MB before it fails) ends with its error and
// last lines, and the program's memory does not follow the output.
TEST_F(LaravelDeployTest, AStepPrintingWithoutEndFailsWithinBoundedMemory) {
  // The marker file gates the flood, so the first run is a normal deploy that serves as the memory
  // baseline.
  const std::string flood = fixture_.AccountDir() + "/flood";
  // `yes` piped into `head` yields 400,000,000 bytes of a 20-byte line, exactly 20,000,000 whole
  // lines, then `migrate` exits with 1.
  fixture_.WrapPHP("if [ \"$2\" = migrate ] && [ -e " + flood +
                   " ]; then yes 'migration en boucle' | head -c 400000000; exit 1; fi");
  fixture_.WriteProject(withMigrations());
  // Under AddressSanitizer, freed memory kept in quarantine would count as resident.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Both runs get the same environment, so baseline and flood are measured alike.
  const std::map<std::string, std::optional<std::string>> lean = {
      {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"}};
  const RunResult usual = fixture_.Run({"deploy", "--yes"}, lean);
  ASSERT_EQ(usual.status, 0) << usual.err;

  WriteFile(flood, "");
  const RunResult flooded = fixture_.Run({"deploy", "--yes"}, lean);
  EXPECT_EQ(flooded.status, 1);
  std::string tail;
  // The error keeps the exit message followed by the last 20 lines. Because the cut falls on a
  // line boundary, each of those lines is complete.
  for (int i = 0; i < 20; ++i) tail += "\nmigration en boucle";
  EXPECT_EQ(ErrorText(flooded), "déploiement : Migration : Process exited with status 1" + tail);
  // Peak memory may exceed the baseline by at most 64 × 1024 KiB, that is 64 MiB, far below the
  // 400 MB printed.
  EXPECT_LT(flooded.peakMemoryKiB, usual.peakMemoryKiB + 64 * 1024)
      << usual.peakMemoryKiB << " KiB for a deploy whose steps print little";
  EXPECT_FALSE(inMaintenance());
}

// A hook sees standard input, output and error only, not the API's connection nor the SSH
// session's: a process it leaves running would otherwise keep the deploy's connection open.
TEST_F(LaravelDeployTest, HooksInheritOnlyTheStandardStreams) {
  config::EnvConfig env = fixture_.ProjectEnv();
  // The shell lists its own descriptors (the listing holds one of its own, the lowest free).
  env.Hooks.PostDeploy = {
      R"sh(for f in /proc/$$/fd/*; do echo "fd ${f##*/} $(readlink $f)"; done)sh"};
  fixture_.WriteProject(env);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  Lines listed;
  for (const std::string& line : testing::Lines(r.out)) {
    if (line.starts_with("fd ")) listed.push_back(line);
  }
  // Descriptors 0, 1 and 2 must be there, plus at most the listing's own. Any further descriptor
  // makes the count exceed 4.
  ASSERT_GE(listed.size(), 3u) << r.out;
  EXPECT_LE(listed.size(), 4u) << r.out;
  for (const std::string& line : listed) {
    // None of the listed descriptors may be a socket.
    EXPECT_EQ(line.find("socket:"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace brenvik
