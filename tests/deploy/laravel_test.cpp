/*
 * Checks LaravelDeployer::Deploy against a Recorder that acts as SSH runner, uploader and step
 * reporter. Each step reports a line and then runs one command in the application directory. The
 * upload is skipped when no local assets directory is set, and the migration when the first
 * argument is false. On a failure the deploy stops and runs artisan up as its rollback; the error
 * names the failed step, and a failed rollback becomes a RollbackFailedError.
 */
#include "deploy/laravel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rollback_failed_error.h"
#include "core/text.h"
#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;
using Journal = std::vector<std::string>;

// Sets AssetsLocalDir, so the upload step runs unless a test clears it.
LaravelDeployer deployer(Recorder& rec, bool quiet = true) {
  return LaravelDeployer{.SSH = rec,
                         .Uploader = &rec,
                         .AppDir = "/home/u/app",
                         .PHPBin = "php",
                         .Branch = "main",
                         .AssetsLocalDir = "public/build",
                         .Reporter = &rec,
                         .QuietRemote = quiet};
}

TEST(LaravelDeploy, RunsTheEightStepsWithTheirExactCommands) {
  Recorder rec;
  // The remote assets path loses its leading and trailing slashes before being joined to AppDir:
  // /public/build/ becomes /home/u/app/public/build.
  ASSERT_TRUE(deployer(rec).Deploy(true, "/public/build/"));
  // Optimize and the four cache clears share one command. queue:restart ends with || true, so its
  // failure never fails that step.
  const Journal want = {
      "step: Maintenance ON",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan down --retry=10 --no-ansi",
      "step: Mise à jour du code",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 git pull origin 'main'",
      "step: Upload des assets",
      "upload: public/build -> /home/u/app/public/build",
      "step: Dépendances composer",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 composer install --optimize-autoloader "
      "--no-dev --no-interaction --no-scripts --no-ansi",
      "step: Migration",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan migrate --force --no-ansi",
      "step: Optimisation",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan optimize --no-ansi && 'php' "
      "artisan config:clear --no-ansi && 'php' artisan cache:clear --no-ansi && 'php' artisan "
      "route:clear --no-ansi && 'php' artisan view:clear --no-ansi",
      "step: Redémarrage workers",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan queue:restart --no-ansi "
      "2>/dev/null || true",
      "step: Maintenance OFF",
      "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan up --no-ansi",
  };
  EXPECT_EQ(rec.journal, want);
}

TEST(LaravelDeploy, SkipsUploadAndMigrationSilentlyAndDropsPlainTextOptionsWhenNotQuiet) {
  Recorder rec;
  LaravelDeployer d = deployer(rec, false);
  // With no local assets directory and migration off, both steps are left out without even a step
  // line.
  d.AssetsLocalDir = "";
  d.Uploader = nullptr;  // not needed when nothing is uploaded
  ASSERT_TRUE(d.Deploy(false, "public/build"));
  // Not quiet, so TERM=dumb NO_COLOR=1 and every --no-ansi are dropped.
  const Journal want = {
      "step: Maintenance ON",
      "run: cd '/home/u/app' && 'php' artisan down --retry=10",
      "step: Mise à jour du code",
      "run: cd '/home/u/app' && git pull origin 'main'",
      "step: Dépendances composer",
      "run: cd '/home/u/app' && composer install --optimize-autoloader --no-dev --no-interaction "
      "--no-scripts",
      "step: Optimisation",
      "run: cd '/home/u/app' && 'php' artisan optimize && 'php' artisan config:clear && 'php' "
      "artisan cache:clear && 'php' artisan route:clear && 'php' artisan view:clear",
      "step: Redémarrage workers",
      "run: cd '/home/u/app' && 'php' artisan queue:restart 2>/dev/null || true",
      "step: Maintenance OFF",
      "run: cd '/home/u/app' && 'php' artisan up",
  };
  EXPECT_EQ(rec.journal, want);
}

TEST(LaravelDeploy, QuotesPathsBranchAndInterpreter) {
  Recorder rec;
  LaravelDeployer d = deployer(rec);
  d.AppDir = "/home/o'neil/my app";
  d.PHPBin = "/opt/php 8.2/bin/php";
  d.Branch = "feat/it's-$HOME";
  ASSERT_TRUE(d.Deploy(false, "public/build"));
  const Journal commands = rec.Commands();
  // A single quote inside a value is written as '\'' (close, escaped quote, reopen), and $HOME
  // stays literal inside single quotes.
  EXPECT_EQ(commands[0],
            "cd '/home/o'\\''neil/my app' && TERM=dumb NO_COLOR=1 '/opt/php 8.2/bin/php' artisan "
            "down --retry=10 --no-ansi");
  EXPECT_EQ(commands[1],
            "cd '/home/o'\\''neil/my app' && TERM=dumb NO_COLOR=1 git pull origin "
            "'feat/it'\\''s-$HOME'");
  // The upload line shows the path unquoted.
  EXPECT_EQ(rec.journal[5], "upload: public/build -> /home/o'neil/my app/public/build");
}

// Each step failing alone: the site leaves maintenance mode and the error names the step.
TEST(LaravelDeploy, AFailedStepRollsBackWithArtisanUpAndNamesTheStep) {
  const std::string up = "run: cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan up --no-ansi";
  struct Case {
    std::string fragment;
    std::string label;
  };
  const Case cases[] = {
      {"artisan down", "Maintenance ON"},       {"git pull", "Mise à jour du code"},
      {"upload: ", "Upload des assets"},        {"composer install", "Dépendances composer"},
      {"artisan migrate", "Migration"},         {"artisan optimize", "Optimisation"},
      {"queue:restart", "Redémarrage workers"}, {"artisan up", "Maintenance OFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Recorder rec;
    rec.FailWhenContains(c.fragment, "Process exited with status 1\nboom", 1);
    const core::Status st = deployer(rec).Deploy(true, "public/build");
    ASSERT_FALSE(st);
    // The message is the step label, a colon and the command's output, while the cause holds the
    // output alone.
    EXPECT_EQ(st.error().Message(), c.label + " : Process exited with status 1\nboom");
    ASSERT_NE(st.error().Cause(), nullptr);
    EXPECT_EQ(st.error().Cause()->Message(), "Process exited with status 1\nboom");
    EXPECT_EQ(core::Find<core::RollbackFailedError>(st.error()), nullptr);
    // The failed step's line, its action, then only the rollback: no step line, nothing after.
    ASSERT_GE(rec.journal.size(), 3u);
    // For Maintenance OFF the failing step is itself artisan up, and the rollback runs it once
    // more.
    EXPECT_EQ(rec.journal.back(), up);
    EXPECT_EQ(rec.journal[rec.journal.size() - 3], "step: " + c.label);
  }
}

TEST(LaravelDeploy, FailedRollbackGivesRollbackFailedErrorFoundThroughTheChain) {
  Recorder rec;
  rec.FailWhenContains("git pull", "Process exited with status 128");
  // The pull fails, and then the rollback's artisan up fails too.
  rec.FailWhenContains("artisan up",
                       "Process exited with status 255\nCould not open input file: artisan");
  const core::Status st = deployer(rec).Deploy(true, "public/build");
  ASSERT_FALSE(st);
  const core::Error outer = core::Wrap(st.error(), "déploiement : {}");
  const auto* rollback = core::Find<core::RollbackFailedError>(outer);
  ASSERT_NE(rollback, nullptr);
  EXPECT_EQ(rollback->Step, "Mise à jour du code");
  EXPECT_EQ(rollback->RollbackErr.Message(),
            "Process exited with status 255\nCould not open input file: artisan");
  // The top message combines both errors and tells the operator to run artisan up by hand, while
  // its cause remains the step's own error.
  EXPECT_EQ(st.error().Message(),
            "Mise à jour du code : Process exited with status 128 — ET le rollback a échoué "
            "(Process exited with status 255\nCould not open input file: artisan) : le site reste "
            "probablement en mode maintenance, connectez-vous en SSH et lancez `artisan up` "
            "manuellement");
  ASSERT_NE(st.error().Cause(), nullptr);
  EXPECT_EQ(st.error().Cause()->Message(), "Process exited with status 128");
  EXPECT_EQ(rec.Commands().size(), 3u);  // down, pull, up
}

TEST(LaravelDeploy, MissingUploaderFailsOnlyWhenAnUploadIsDue) {
  Recorder rec;
  LaravelDeployer d = deployer(rec);
  // With no uploader, the deploy fails only when the upload step is reached, and it still rolls
  // back with artisan up.
  d.Uploader = nullptr;
  const core::Status st = d.Deploy(false, "public/build");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Upload des assets : uploader non configuré");
  EXPECT_EQ(rec.Commands().back(),
            "cd '/home/u/app' && TERM=dumb NO_COLOR=1 'php' artisan up --no-ansi");
}

TEST(LaravelDeploy, WithoutReporterPrintsStepLines) {
  Recorder rec;
  LaravelDeployer d = deployer(rec);
  // Without a reporter, step lines go to stdout with an arrow prefix; any ANSI styling is stripped
  // before comparing.
  d.Reporter = nullptr;
  d.AssetsLocalDir = "";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(d.Deploy(false, "public/build"));
  EXPECT_EQ(core::StripANSI(::testing::internal::GetCapturedStdout()),
            "  → Maintenance ON\n  → Mise à jour du code\n  → Dépendances composer\n"
            "  → Optimisation\n  → Redémarrage workers\n  → Maintenance OFF\n");
  EXPECT_EQ(rec.journal.size(), 6u);  // commands only
}

}  // namespace
}  // namespace brenvik::deploy
