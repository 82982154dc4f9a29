/*
 * Checks the exact commands LaravelDeployer::Setup sends, using a Recorder that journals step
 * lines and commands and fails the ones matching chosen fragments. Setup snapshots the application
 * directory, clones beside it and copies the clone over, then probes composer.json for a setup
 * script. It then runs either that script or key generation and migration, optimizes, and deletes
 * the snapshot. A failure after the snapshot runs kRestore, a failed snapshot stops at once, and a
 * failed restore becomes a RollbackFailedError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rollback_failed_error.h"
#include "deploy/laravel.h"
#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;
using Journal = std::vector<std::string>;

// The repository URL passed to Setup; it appears single-quoted in the clone command.
const std::string kRepo = "git@github-brenvik:acme/shop.git";
// The probe's php exits 0 when composer.json defines scripts.setup. A failing probe selects the
// key-and-migrate path.
const std::string kProbe =
    "run: cd '/home/u/app' && 'php' -r \"exit(isset(json_decode(file_get_contents("
    "'composer.json'),true)['scripts']['setup']) ? 0 : 1);\"";
// Resolves the application directory's real path with pwd -P, falling back to the given path. Only
// when the snapshot exists does it delete that target and move the snapshot into its place, so a
// linked application directory keeps its link.
const std::string kRestore =
    "run: R=$(CDPATH= cd -- '/home/u/app' && pwd -P) || R='/home/u/app'; [ -d "
    "'/home/u/app.bv-setup-backup' ] && TERM=dumb NO_COLOR=1 rm -rf \"$R\" && mv "
    "'/home/u/app.bv-setup-backup' \"$R\"";
// The snapshot's checks run on a real shell (laravel_server_test.cpp); here, its copy.
const std::string kSnapshotCopy =
    "TERM=dumb NO_COLOR=1 cp -a '/home/u/app'/. '/home/u/app.bv-setup-backup'";

// Quiet by default, which adds TERM=dumb NO_COLOR=1 and --no-ansi to commands; pass false for the
// plain forms.
LaravelDeployer deployer(Recorder& rec, bool quiet = true) {
  return LaravelDeployer{.SSH = rec,
                         .AppDir = "/home/u/app",
                         .PHPBin = "php",
                         .Branch = "main",
                         .Reporter = &rec,
                         .QuietRemote = quiet};
}

// Keeps only the step lines, dropping the six-character "step: " prefix, and skips every run line.
std::vector<std::string> steps(const Recorder& rec) {
  std::vector<std::string> labels;
  for (const std::string& entry : rec.journal) {
    if (entry.starts_with("step: ")) labels.push_back(entry.substr(6));
  }
  return labels;
}

TEST(LaravelSetup, WithAComposerSetupScriptRunsFiveGuardedStepsWithExactCommands) {
  Recorder rec;
  ASSERT_TRUE(deployer(rec).Setup(kRepo));
  ASSERT_GT(rec.journal.size(), 1u);
  // The snapshot's checks are tested on a real shell, so only its copy ending is checked here. The
  // entry is then replaced with a placeholder for the full comparison.
  EXPECT_TRUE(rec.journal[1].ends_with(kSnapshotCopy)) << rec.journal[1];
  rec.journal[1] = "run: <snapshot>";
  // The probe and the final snapshot removal run without step lines of their own.
  const Journal want = {
      "step: Sauvegarde de l'état initial",
      "run: <snapshot>",
      "step: Clone du dépôt",
      "run: TERM=dumb NO_COLOR=1 rm -rf '/home/u/app.bv-deploy-tmp' && git clone "
      "'git@github-brenvik:acme/shop.git' '/home/u/app.bv-deploy-tmp' --branch 'main' "
      "--single-branch && cp -a '/home/u/app.bv-deploy-tmp'/. '/home/u/app'/ && rm -rf "
      "'/home/u/app.bv-deploy-tmp'",
      kProbe,
      "step: Installation des dépendances",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 composer install --optimize-autoloader "
      "--no-dev --no-interaction --no-scripts --no-ansi",
      "step: Préparation du fichier .env",
      "run: cd '/home/u/app' && { [ -f .env ] || cp .env.example .env; }",
      "step: Configuration initiale (composer setup)",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 composer run setup --no-interaction "
      "--no-ansi",
      "step: Optimisation",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan optimize --no-ansi",
      "run: TERM=dumb NO_COLOR=1 rm -rf '/home/u/app.bv-setup-backup'",
  };
  EXPECT_EQ(rec.journal, want);
}

TEST(LaravelSetup, WithoutSetupScriptGeneratesTheKeyAndMigrates) {
  Recorder rec;
  // Failing the probe selects the path without a setup script.
  rec.FailWhenContains(" -r \"exit(");
  LaravelDeployer d = deployer(rec, false);
  d.AppDir = "/home/u/app/";  // a trailing slash must not put the snapshot inside the directory
  ASSERT_TRUE(d.Setup(kRepo));
  EXPECT_EQ(steps(rec), (std::vector<std::string>{
                            "Sauvegarde de l'état initial", "Clone du dépôt",
                            "Installation des dépendances", "Préparation du fichier .env",
                            "Génération de la clé", "Migration de la base", "Optimisation"}));
  const Journal commands = rec.Commands();
  // The snapshot name is built from the path without its trailing slash, while the copy source
  // keeps the path as given.
  EXPECT_TRUE(commands.front().ends_with("; cp -a '/home/u/app/'/. '/home/u/app.bv-setup-backup'"))
      << commands.front();
  // Index 3 comes after the snapshot, the clone and the probe. In plain mode the command has no
  // TERM prefix and no --no-ansi.
  EXPECT_EQ(commands[3],
            "cd '/home/u/app/' && composer install --optimize-autoloader --no-dev --no-interaction "
            "--no-scripts");
  // The key step greps .env for an existing key and runs key:generate only when none is found; the
  // pattern itself is not pinned here.
  EXPECT_TRUE(commands[5].starts_with("cd '/home/u/app/' && { grep -Eq '^"));
  EXPECT_TRUE(commands[5].ends_with(" .env 2>/dev/null || 'php' artisan key:generate --force; }"))
      << commands[5];
  EXPECT_EQ(commands[6], "cd '/home/u/app/' && 'php' artisan migrate --force");
  EXPECT_EQ(commands[7], "cd '/home/u/app/' && 'php' artisan optimize");
  EXPECT_EQ(commands.back(), "rm -rf '/home/u/app.bv-setup-backup'");
}

TEST(LaravelSetup, FailedSnapshotStopsWithoutRestore) {
  Recorder rec;
  // The recorded output becomes the error text after the step label.
  rec.FailWhenContains("cp -a '/home/u/app'/. '/home/u/app.bv-setup-backup'",
                       "Process exited with status 1\ncp: cannot stat '/home/u/app'");
  const core::Status st = deployer(rec).Setup(kRepo);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "sauvegarde de l'état initial : Process exited with status 1\ncp: cannot stat "
            "'/home/u/app'");
  // Only the snapshot's step line and its command are recorded: no restore is attempted.
  EXPECT_EQ(rec.journal.size(), 2u);
}

TEST(LaravelSetup, FailedCloneIsRestoredBeforeAnyProbe) {
  Recorder rec;
  rec.FailWhenContains("git clone", "Process exited with status 128");
  const core::Status st = deployer(rec).Setup(kRepo);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Clone du dépôt : Process exited with status 128 (le compte a été restauré à son état "
            "d'avant déploiement)");
  // The cause is the bare process error, without the label or the restored note.
  EXPECT_EQ(st.error().Cause()->Message(), "Process exited with status 128");
  EXPECT_EQ(rec.journal.back(), kRestore);
  EXPECT_EQ(rec.journal.size(), 5u);  // snapshot, clone, restore: no probe, no cleanup
}

TEST(LaravelSetup, FailedMigrationRestoresTheSnapshot) {
  Recorder rec;
  rec.FailWhenContains(" -r \"exit(");
  // The probe failure only chooses the path; the migration failure is what aborts the setup.
  rec.FailWhenContains("artisan migrate", "Process exited with status 1\nSQLSTATE[HY000]");
  const core::Status st = deployer(rec).Setup(kRepo);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "Migration de la base : Process exited with status 1\nSQLSTATE[HY000] (le compte a été "
            "restauré à son état d'avant déploiement)");
  EXPECT_EQ(rec.journal.back(), kRestore);
  // The migration's step line is followed by its command and then directly by the restore.
  EXPECT_EQ(rec.journal[rec.journal.size() - 3], "step: Migration de la base");
}

TEST(LaravelSetup, FailedRestoreGivesRollbackFailedError) {
  Recorder rec;
  rec.FailWhenContains("composer run setup", "Process exited with status 2");
  // Makes the restore's move fail after the setup script has failed.
  rec.FailWhenContains("&& mv ", "Process exited with status 1\nmv: cannot move");
  const core::Status st = deployer(rec).Setup(kRepo);
  ASSERT_FALSE(st);
  // Wrapping once more checks that the RollbackFailedError can still be found deeper in the chain.
  const core::Error outer = core::Wrap(st.error(), "setup : {}");
  const auto* rollback = core::Find<core::RollbackFailedError>(outer);
  ASSERT_NE(rollback, nullptr);
  EXPECT_EQ(rollback->Step, "Configuration initiale (composer setup)");
  EXPECT_EQ(rollback->StepErr.Message(), "Process exited with status 2");
  // Whoever reads it learns where the application of before is.
  EXPECT_EQ(rollback->RollbackErr.Message(),
            "restauration impossible, l'application d'avant le setup reste dans "
            "/home/u/app.bv-setup-backup : Process exited with status 1\nmv: cannot move");
  // The direct cause stays the step's own error, not the rollback's.
  EXPECT_EQ(st.error().Cause()->Message(), "Process exited with status 2");
}

TEST(LaravelSetup, FailedCleanupOnlyAddsAStepLine) {
  Recorder rec;
  // Fails only the exact final cleanup entry, leaving every other command successful.
  rec.FailWhen([](const std::string& entry) {
    return entry == "run: TERM=dumb NO_COLOR=1 rm -rf '/home/u/app.bv-setup-backup'";
  });
  ASSERT_TRUE(deployer(rec).Setup(kRepo));
  // A failed cleanup leaves Setup successful and only adds a warning step line with the exit
  // status.
  EXPECT_EQ(rec.journal.back(),
            "step: Avertissement : échec du nettoyage de la sauvegarde temporaire (exit status 1)");
}

}  // namespace
}  // namespace brenvik::deploy
