// `deploy setup` of a Laravel project on the built program: the server clones the project's
// origin (a bare repository, or GitHub through the deploy-key alias) into the application
// directory of the sandbox sshd account, with the fake php and composer on its PATH.
#include <gtest/gtest.h>

#include <filesystem>

#include "brenvik/build_settings.h"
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
using Lines = std::vector<std::string>;

// Every failed setup whose rollback worked must end its error with this suffix; tests check it
// with ends_with, because the step-specific text before it varies.
const std::string kRestored = " (le compte a été restauré à son état d'avant déploiement)";

// Each test gets a fresh DeployFixture. The constructor commits the fake Laravel app as "v1" and
// pushes it, so origin holds v1 before any test body runs.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    fixture_.CommitFakeLaravelApp("v1");
    // The push must follow the commit. The first test then commits v2 locally only and checks that
    // the server still gets v1, which proves it clones origin and not the working copy.
    fixture_.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
  }

  // AppDir is the application directory in the sandbox sshd account; tests compare its tree before
  // and after a run.
  fs::path app() const { return fixture_.AppDir(); }
  // The header and the detail lines, for a repository URL as the server is given it.
  std::string presentation(const std::string& repoURL) const {
    // These lines are printed before the confirmation question and before any API request.
    // FailuresBeforeTheSetupLeaveNoRecord and TheQuestion expect stdout to be exactly this text.
    return HeaderLines("Setup initial → boutique-zoe.fr (production)") + "  Dépôt  : " + repoURL +
           "\n  Branche: main\n  Domaine: boutique-zoe.fr\n\n";
  }
  // Output from the docroot alignment through the start of the clone. The GitHub test's output
  // stops exactly here, while the snapshot test stops one step earlier, at "Sauvegarde de l'état
  // initial".
  std::string beforeTheSetup() {
    return StepLine("Alignement du document root cPanel (apps/.../public)...") +
           "✔ Document root → " + fixture_.PublicDir() + "\n" + ConnectLine(fixture_) +
           StepLine("Sauvegarde de l'état initial") + StepLine("Clone du dépôt");
  }
  // The expected history record for a setup: type "setup", the given status, and nullopt where a
  // commit identifier would go.
  core::JSON record(const std::string& status) const {
    return ExpectedRecord("setup", status, std::nullopt);
  }

  DeployFixture fixture_;
};

TEST_F(SetupTest, ClonesTheRemoteAsConfiguredAndInstallsTheApplication) {
  fixture_.CommitFakeLaravelApp("v2");  // local only: the server clones what origin holds

  // "--yes" skips the confirmation question; without it a non-interactive run stops with status 1,
  // as TheQuestion shows.
  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // WithoutSeconds replaces the duration in "terminé en Ns" with "<N>" and keeps the number, so
  // the text compares exactly and the seconds can be checked against the record.
  const auto out = WithoutSeconds(r.out);
  EXPECT_EQ(out.text, presentation(fixture_.OriginDir()) + beforeTheSetup() +
                          StepLine("Installation des dépendances") +
                          StepLine("Préparation du fichier .env") +
                          StepLine("Génération de la clé") + StepLine("Migration de la base") +
                          StepLine("Optimisation") +
                          "\n✔ Setup terminé en <N>s → https://boutique-zoe.fr\n"
                          "ℹ Configurez votre .env sur le serveur puis lancez : brenvik deploy\n");

  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  // The value ExpectRecord returns must equal the seconds taken from the output, so the record and
  // the terminal report the same duration.
  EXPECT_EQ(ExpectRecord(posts[0], record("success")), out.seconds);  // no commit identifier

  EXPECT_TRUE(fs::is_directory(app() / ".git"));
  // "v1", not the local "v2": the file came from origin.
  EXPECT_EQ(ReadFile(app() / "routes/web.php"), "v1");
  EXPECT_EQ(ReadFile(app() / ".env"), "APP_NAME=Shop\nAPP_KEY=base64:generated\n");
  EXPECT_TRUE(fs::exists(app() / "vendor/autoload.php"));
  // After a successful setup the ".bv-setup-backup" snapshot beside the application directory is
  // gone.
  EXPECT_FALSE(fs::exists(fixture_.AppDir() + ".bv-setup-backup"));
  // The exact server commands, in order. No git command appears here, so the clone does not go
  // through the fake tools this list records.
  EXPECT_EQ(fixture_.ServerCalls(),
            (Lines{"composer install --optimize-autoloader --no-dev --no-interaction --no-scripts "
                   "--no-ansi",
                   "artisan key:generate --force --no-ansi", "artisan migrate --force --no-ansi",
                   "artisan optimize --no-ansi"}));
}

// The server reaches GitHub through the service's deploy key: the remote is rewritten to the
// alias host, in what the user is shown and in what the server clones.
TEST_F(SetupTest, GithubRemoteIsClonedThroughTheDeployKeyAlias) {
  fixture_.Git({"remote", "set-url", "origin", "https://github.com/acme/shop"});
  const std::string rewritten =
      std::string("git@") + settings::kDeployKeyHostAlias + ":acme/shop.git";

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  // The clone fails here, so status is 1 and the output stops after beforeTheSetup.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, presentation(rewritten) + beforeTheSetup());
  // The sandbox account cannot resolve the alias: git's complaint names it.
  const std::string error = ErrorText(r);
  EXPECT_TRUE(error.starts_with("setup : Clone du dépôt : ")) << error;
  EXPECT_NE(error.find(settings::kDeployKeyHostAlias), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with(kRestored)) << error;
  // After the restore the application directory exists again and is empty, as it was before the
  // setup.
  EXPECT_TRUE(fs::is_directory(app()));
  EXPECT_TRUE(fs::is_empty(app()));

  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  core::JSON want = record("failed");
  // The history record's error_message is the error text without its leading "setup : ".
  want["error_message"] = error.substr(std::string("setup : ").size());
  ExpectRecord(posts[0], want);
}

TEST_F(SetupTest, FailedStepRestoresTheAccountAndIsRecorded) {
  // A commit adding "fail-migration" makes the migration step fail in this test, per the expected
  // error. It is pushed so the server's clone contains it.
  fixture_.Commit({{"fail-migration", ""}}, "a migration that breaks");
  fixture_.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
  // A file the account created before the setup. After the failure it must be the only entry, so
  // the restore removes everything the clone and install added.
  const RunResult made = fixture_.AccountShell("echo from the panel > " +
                                               core::ShellQuote(fixture_.AppDir() + "/index.html"));
  ASSERT_EQ(made.status, 0) << made.err;

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  const std::string error = ErrorText(r);
  EXPECT_TRUE(error.starts_with("setup : Migration de la base : ")) << error;
  EXPECT_TRUE(error.ends_with(kRestored)) << error;
  EXPECT_EQ(testing::Tree(app()), Lines{"index.html"});
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "failed");
  EXPECT_EQ(posts[0]["type"], "setup");
  // A failed setup records no commit_sha.
  EXPECT_FALSE(posts[0].contains("commit_sha"));
}

TEST_F(SetupTest, FailedRestoreExitsWithStatusTwo) {
  // The migration fails after the snapshot went away: the restore cannot put it back.
  fixture_.WrapPHP("[ \"$2\" = migrate ] && rm -rf \"$PWD.bv-setup-backup\" && exit 1");

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  // Status 2, unlike the 1 of a failed step whose restore worked, marks a rollback that also
  // failed.
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string error = ErrorText(r);
  EXPECT_TRUE(error.starts_with("setup : Migration de la base : ")) << error;
  // Where the application of before is, for whoever restores it by hand.
  EXPECT_NE(error.find("— ET le rollback a échoué (restauration impossible, l'application d'avant "
                       "le setup reste dans " +
                       fixture_.AppDir() + ".bv-setup-backup : "),
            std::string::npos)
      << error;
  // Even with a failed rollback, exactly one "failed" history record is posted.
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "failed");
}

// Shared hosting often makes the application directory a link: a failed setup puts back what
// it points to, byte for byte, and leaves the link as it was.
TEST_F(SetupTest, FailedSetupOfALinkedApplicationDirectoryRestoresItsTarget) {
  fixture_.Commit({{"fail-migration", ""}}, "a migration that breaks");
  fixture_.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
  // The application directory is replaced by a symlink to "apps/shop-real", which holds a panel
  // file, a ".env" with mode 600 and a log in storage.
  const std::string real = fixture_.AccountDir() + "/apps/shop-real";
  const std::string a = core::ShellQuote(fixture_.AppDir()), t = core::ShellQuote(real);
  const RunResult made = fixture_.AccountShell(
      "rmdir " + a + " && mkdir -p " + t + "/storage && ln -s " + t + " " + a + " && cd " + t +
      " && echo from the panel > index.html && echo APP_KEY=base64:old > .env && "
      "echo log > storage/laravel.log && chmod 600 .env");
  ASSERT_EQ(made.status, 0) << made.err;
  // A snapshot of the link's target before the setup; TreeDifferences against the state after the
  // run must be empty.
  const auto before = testing::TreeState(real);

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  const std::string error = ErrorText(r);
  EXPECT_TRUE(error.starts_with("setup : Migration de la base : ")) << error;
  EXPECT_TRUE(error.ends_with(kRestored)) << error;
  EXPECT_EQ(testing::TreeDifferences(before, testing::TreeState(real)), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_symlink(app()));
  // The link still points to the same target, and no snapshot is left beside it.
  EXPECT_EQ(fs::read_symlink(app()), real);
  EXPECT_FALSE(fs::exists(fixture_.AppDir() + ".bv-setup-backup"));
}

// A snapshot left by a restore that failed may be the only copy of the old application: the
// setup refuses to start, changing nothing, and says what to do.
TEST_F(SetupTest, SnapshotLeftByAFailedRestoreStopsTheSetupBeforeAnyChange) {
  // A leftover ".bv-setup-backup" from an earlier run, plus a half-cloned file in the application
  // directory, simulate a restore that failed before.
  const std::string backup = fixture_.AppDir() + ".bv-setup-backup";
  const RunResult made = fixture_.AccountShell(
      "echo half-cloned > " + core::ShellQuote(fixture_.AppDir() + "/index.html") + " && mkdir " +
      core::ShellQuote(backup) + " && echo the old application > " +
      core::ShellQuote(backup + "/index.html"));
  ASSERT_EQ(made.status, 0) << made.err;
  const auto appBefore = testing::TreeState(app());
  const auto backupBefore = testing::TreeState(backup);

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, presentation(fixture_.OriginDir()) +
                       StepLine("Alignement du document root cPanel (apps/.../public)...") +
                       "✔ Document root → " + fixture_.PublicDir() + "\n" + ConnectLine(fixture_) +
                       StepLine("Sauvegarde de l'état initial"));
  // The failure is reported by the snapshot step, which exits with status 1, followed by the
  // refusal explaining what to do with the leftover snapshot.
  EXPECT_EQ(ErrorText(r),
            "setup : sauvegarde de l'état initial : Process exited with status 1\nsetup refusé : " +
                backup +
                " existe déjà, laissé par un setup précédent qui n'a pas pu restaurer — c'est "
                "peut-être la seule copie de l'ancienne application : remettez-la à la place du "
                "dossier de l'application ou supprimez-la, puis relancez");
  EXPECT_EQ(testing::TreeDifferences(appBefore, testing::TreeState(app())),
            std::vector<std::string>{});
  EXPECT_EQ(testing::TreeDifferences(backupBefore, testing::TreeState(backup)),
            std::vector<std::string>{});
  // Refused before any install command and without leaving a deploy lock behind.
  EXPECT_TRUE(fixture_.ServerCalls().empty());
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(fixture_.AppDir()) + "/lock"));
}

// A deploy from another machine holds the application directory: the setup touches nothing.
TEST_F(SetupTest, LockHeldByAnotherMachineStopsTheSetupBeforeAnyChange) {
  // A lock written as another machine's deploy would leave it: "machine" and "started" differ from
  // this run's. The owner file was just written, so it is younger than the 24 h after which a lock
  // is taken over.
  const std::string lock = fixture_.PrivateDir(fixture_.AppDir()) + "/lock";
  const RunResult made = fixture_.AccountShell(
      "mkdir -p " + core::ShellQuote(lock) + " && printf '%s\\n' user=max host=desktop pid=7 " +
      "'since=2025-03-01 09:58:12 +0100' 'machine=desktop-boot - pid:[1]' started=99 > " +
      core::ShellQuote(lock + "/owner"));
  ASSERT_EQ(made.status, 0) << made.err;

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  // The refusal comes right after the SSH connection line, before the snapshot step.
  EXPECT_TRUE(r.out.ends_with(ConnectLine(fixture_))) << r.out;
  EXPECT_EQ(ErrorText(r),
            "déploiement de boutique-zoe.fr déjà en cours, lancé par max@desktop (processus 7) "
            "depuis 2025-03-01 09:58:12 +0100 — s'il ne tourne plus, supprimez son verrou sur le "
            "serveur : rm -rf " +
                core::ShellQuote(lock) + " (passé 24 h, il est repris de lui-même)");
  EXPECT_TRUE(fs::is_empty(app()));
  EXPECT_TRUE(fixture_.ServerCalls().empty());
  // A refused setup posts no history record, and the other machine's lock stays in place.
  EXPECT_TRUE(fixture_.HistoryPosts().empty());
  EXPECT_TRUE(fs::exists(lock + "/owner"));
}

TEST_F(SetupTest, FailuresBeforeTheSetupLeaveNoRecord) {
  const std::string deployInfo =
      testing::ApiSandbox::Path(std::string("/cli/services/") + DeployFixture::kService +
                                "/domains/" + DeployFixture::kDomain + "/deploy-info");
  // deploy-info answering 500 stops the run after the presentation lines.
  fixture_.Api().AddFault({.method = "GET", .path = deployInfo, .status = 500});
  RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, presentation(fixture_.OriginDir()));
  EXPECT_EQ(r.err, "✖ deploy-info : erreur deploy-info (500)\n");

  fixture_.Api().ClearFaults();
  // Stopping the sandbox sshd account makes the second run fail at the SSH connection. Neither
  // failure posts a history record.
  fixture_.Account().stop();
  r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("✖ connexion SSH : ")) << r.err;
  EXPECT_TRUE(fixture_.HistoryPosts().empty());
}

TEST_F(SetupTest, AlignmentAndHistoryFailuresOnlyWarn) {
  const std::string docroot = testing::ApiSandbox::Path(
      std::string("/cli/services/") + DeployFixture::kService + "/domains/setup-docroot");
  // The setup-docroot fault matches any method, as does the one on /cli/deploys, where history is
  // posted.
  fixture_.Api().AddFault({.path = docroot, .status = 500});
  fixture_.Api().AddFault({.path = testing::ApiSandbox::Path("/cli/deploys"), .status = 500});

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = WithoutSeconds(r.out).text;
  // The alignment warning is directly followed by the connect line: the setup carries on after a
  // failed alignment.
  EXPECT_NE(out.find("⚠ Docroot non aligné : erreur setup-docroot (500):  — le site peut servir "
                     "le mauvais dossier\n" +
                     ConnectLine(fixture_)),
            std::string::npos)
      << out;
  // The history warning sits between the last step and the final success line, and the exit status
  // stays 0.
  EXPECT_NE(out.find(StepLine("Optimisation") +
                     "⚠ Setup OK mais historique non enregistré : erreur log deploy (500)\n\n"
                     "✔ Setup terminé en <N>s"),
            std::string::npos)
      << out;
}

TEST_F(SetupTest, WithoutOriginNothingRuns) {
  fixture_.Git({"remote", "remove", "origin"});
  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  EXPECT_EQ(r.status, 1);
  // Without origin nothing is printed, not even the presentation, and the API is never called.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✖ aucun remote 'origin' configuré — lancez : git remote add origin <url>\n");
  EXPECT_TRUE(fixture_.Api().Requests().empty());
}

// A token in the remote's address reaches neither the terminal nor a CI log.
TEST_F(SetupTest, TheRepositoryLineHidesCredentials) {
  // Both credential forms, user:token and a token alone, must show as "xxxxx" in the repository
  // line.
  for (const std::string credentials : {"x-access-token:ghp_s3cret", "ghp_s3cret"}) {
    fixture_.Git({"remote", "set-url", "origin",
                  "https://" + credentials + "@git.example.test/acme/shop.git"});
    // Without "--yes" the run stops at the non-interactive confirmation, after printing the
    // presentation.
    const RunResult r = fixture_.Run({"deploy", "setup"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, presentation("https://xxxxx@git.example.test/acme/shop.git"));
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  }
}

TEST_F(SetupTest, TheQuestion) {
  const RunResult r = fixture_.Run({"deploy", "setup"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, presentation(fixture_.OriginDir()));
  EXPECT_EQ(r.err,
            "✖ confirmation requise pour cette action en environnement non interactif — relancez "
            "avec --yes\n");
  EXPECT_TRUE(fixture_.Api().Requests().empty());

  // The interactive half needs tmux. The non-interactive half above has already run when it skips.
  if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  // A real shell in a 120×40 tmux terminal, so the program sees a terminal and asks its question.
  testing::ShellTerminal terminal(fixture_.UserEnv(), fixture_.ProjectDir(), 120, 40);
  ASSERT_TRUE(terminal.Ready());
  terminal.Run("brenvik deploy setup");
  ASSERT_TRUE(terminal.tmux().WaitFor("Confirmer le setup ?"));
  // Answering "n" cancels: exit status 0, a warning, no API request and an untouched application
  // directory.
  terminal.tmux().Press({"n"});
  EXPECT_EQ(terminal.Status(), 0);
  EXPECT_NE(terminal.Output().find("⚠ Setup annulé."), std::string::npos) << terminal.Output();
  EXPECT_TRUE(fixture_.Api().Requests().empty());
  EXPECT_TRUE(fs::is_empty(app()));
}

}  // namespace
}  // namespace brenvik
