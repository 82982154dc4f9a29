// The Laravel pipelines run for real: /bin/sh, git with a local bare repository as origin, and
// the fake php and composer of fixtures/bin, on paths full of spaces and single quotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/rollback_failed_error.h"
#include "deploy/laravel.h"
#include "deploy/quiet_runner.h"
#include "deploy/recorder.h"
#include "deploy/shell_server.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;
using brenvik::testing::ReadFile;
using brenvik::testing::WriteFile;

// Contains a single quote and $HOME, so any unquoted or double-quoted use of the branch in a shell
// command would break or expand it.
const std::string kBranch = "release/it's-$HOME";
// With no setup script, Setup takes the key-generation and migration path.
const std::string kNoSetupScript = R"({"name": "acme/shop"})";
// Defines scripts.setup, so Setup runs composer run setup instead of generating the key and
// migrating.
const std::string kWithSetupScript =
    R"({"name": "acme/shop", "scripts": {"setup": ["@php artisan key:generate"]}})";

// Builds a fake server tree under a temporary directory. It holds a bare origin repository, a
// developer checkout on kBranch pointing at it, the application directory and a php interpreter
// copied from the fixtures. Several of these paths contain spaces or single quotes.
class LaravelOnServer : public ::testing::Test {
 protected:
  // The initializers rely on declaration order. tmp_ is constructed before the paths under it, and
  // server_ before quiet_, which wraps it.
  LaravelOnServer()
      : server_(tmp_ / "server"),
        origin_(tmp_ / "it's a remote/shop.git"),
        work_(tmp_ / "work"),
        appDir_(tmp_ / "server/home/u/my app's dir"),
        phpBin_(tmp_ / "server/opt/php 8'2/bin/php"),
        quiet_(server_) {
    fs::create_directories(phpBin_.parent_path());
    // BRENVIK_SOURCE_DIR must be defined by the build. The copy lands in a directory whose name
    // has both a space and a quote.
    fs::copy_file(fs::path(BRENVIK_SOURCE_DIR) / "tests/deploy/fixtures/bin/php", phpBin_);
    fs::create_directories(origin_);
    server_.Git(origin_, {"init", "--quiet", "--bare"});
    fs::create_directories(work_);
    // The developer repository starts directly on kBranch, so the first push creates that branch
    // on origin.
    server_.Git(work_, {"init", "--quiet", "-b", kBranch});
    server_.Git(work_, {"remote", "add", "origin", origin_.string()});
  }

  // Commits the files on the developer's side and pushes the branch to origin.
  void push(const std::vector<std::pair<std::string, std::string>>& files) {
    // Writes every listed file, then stages the whole tree, so each push is exactly one commit on
    // kBranch.
    for (const auto& [name, content] : files) WriteFile(work_ / name, content);
    server_.Git(work_, {"add", "--all"});
    server_.Git(work_, {"commit", "--quiet", "-m", "change"});
    server_.Git(work_, {"push", "--quiet", "origin", kBranch});
  }

  void pushApp(const std::string& composerJSON) {
    // The minimal layout Setup needs. The route file's content, v1, marks which version is
    // deployed.
    push({{"composer.json", composerJSON},
          {"artisan", "<?php // console"},
          {".env.example", "APP_NAME=Shop\n"},
          {"routes/web.php", "v1"}});
  }

  // Runs through the quiet runner against the fake server, with the copied interpreter, and
  // reports steps to steps_. Tests change fields on the returned copy.
  LaravelDeployer deployer() {
    return LaravelDeployer{.SSH = quiet_,
                           .Uploader = &server_,
                           .AppDir = appDir_.string(),
                           .PHPBin = phpBin_.string(),
                           .Branch = kBranch,
                           .Reporter = &steps_,
                           .QuietRemote = true};
  }

  // The test's measure of maintenance mode is whether storage/framework/down exists.
  bool inMaintenance() const { return fs::exists(appDir_ / "storage/framework/down"); }
  // Appends the suffix to the path string instead of joining with a separator, so siblings such as
  // the .bv-setup-backup directory can be checked.
  bool exists(const std::string& suffix) const { return fs::exists(appDir_.string() + suffix); }
  // Keeps only the artisan invocations from the server's call log, in call order.
  std::vector<std::string> artisanCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : server_.Calls()) {
      if (call.starts_with("artisan ")) calls.push_back(call);
    }
    return calls;
  }

  // Declared first, so it is created before every path and fake built from it and destroyed after
  // them.
  brenvik::testing::TempDir tmp_;
  fakes::ShellServer server_;
  fs::path origin_, work_, appDir_, phpBin_;
  QuietRunner quiet_;
  fakes::Recorder steps_;
};

TEST_F(LaravelOnServer, SetupClonesOverTheDirectoryThenDeployUpdatesIt) {
  pushApp(kNoSetupScript);
  // Files already in the application directory must survive, because the clone is copied over the
  // directory rather than replacing it.
  WriteFile(appDir_ / "keep-me.txt", "from the hosting panel");
  WriteFile(appDir_ / ".env", "APP_ENV=production\n");

  ASSERT_TRUE(deployer().Setup(origin_.string()));
  EXPECT_TRUE(fs::is_directory(appDir_ / ".git"));
  EXPECT_EQ(ReadFile(appDir_ / "routes/web.php"), "v1");
  EXPECT_EQ(ReadFile(appDir_ / "keep-me.txt"), "from the hosting panel");
  // The existing .env is kept and only gains the generated key line.
  EXPECT_EQ(ReadFile(appDir_ / ".env"), "APP_ENV=production\nAPP_KEY=base64:generated\n");
  EXPECT_TRUE(fs::exists(appDir_ / "vendor/autoload.php"));
  // Both temporary siblings, the setup snapshot and the clone area, are gone after a successful
  // setup.
  EXPECT_FALSE(exists(".bv-setup-backup"));
  EXPECT_FALSE(exists(".bv-deploy-tmp"));
  EXPECT_EQ(artisanCalls(), (std::vector<std::string>{"artisan key:generate --force --no-ansi",
                                                      "artisan migrate --force --no-ansi",
                                                      "artisan optimize --no-ansi"}));

  // The built asset is written to the work tree but not committed, so it can only reach the server
  // through the upload step.
  push({{"routes/web.php", "v2"}});
  WriteFile(work_ / "public/build/app-3f2a.js", "console.log(1)");
  LaravelDeployer d = deployer();
  d.AssetsLocalDir = (work_ / "public/build").string();
  // Clears the setup's step lines so the count below covers the deploy's eight steps alone.
  steps_.journal.clear();
  ASSERT_TRUE(d.Deploy(true, "public/build"));
  EXPECT_EQ(ReadFile(appDir_ / "routes/web.php"), "v2");
  EXPECT_EQ(ReadFile(appDir_ / "public/build/app-3f2a.js"), "console.log(1)");
  EXPECT_FALSE(inMaintenance());
  const std::vector<std::string> calls = artisanCalls();
  // The three setup calls come first, so index 3 is the deploy's first artisan call, which turns
  // maintenance on.
  EXPECT_EQ(calls.at(3), "artisan down --retry=10 --no-ansi");
  EXPECT_EQ(calls.back(), "artisan up --no-ansi");
  // One migration comes from the setup and one from the deploy.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "artisan migrate --force --no-ansi"), 2);
  EXPECT_EQ(steps_.journal.size(), 8u);
}

TEST_F(LaravelOnServer, SetupRunsTheProjectsOwnSetupScriptWhenComposerDefinesOne) {
  pushApp(kWithSetupScript);
  // The application directory exists but is empty. .env is copied from .env.example and the key
  // comes from the project's own script.
  fs::create_directories(appDir_);
  ASSERT_TRUE(deployer().Setup(origin_.string()));
  EXPECT_EQ(ReadFile(appDir_ / ".env"), "APP_NAME=Shop\nAPP_KEY=base64:from-setup-script\n");
  // With a setup script, neither key:generate nor migrate is called directly; only optimize
  // reaches artisan.
  EXPECT_EQ(artisanCalls(), std::vector<std::string>{"artisan optimize --no-ansi"});
  EXPECT_NE(std::find(steps_.journal.begin(), steps_.journal.end(),
                      "step: Configuration initiale (composer setup)"),
            steps_.journal.end());
}

TEST_F(LaravelOnServer, FailedMigrationDuringSetupRestoresTheSnapshot) {
  pushApp(kNoSetupScript);
  // The test relies on the fixture php failing the migration while this file is in the tree.
  push({{"fail-migration", ""}});
  WriteFile(appDir_ / "index.html", "default page");
  WriteFile(appDir_ / ".htaccess", "Options -Indexes");
  // Lists the tree before setup, so the comparison afterwards proves the restore put back exactly
  // the prior contents.
  const std::vector<std::string> before = brenvik::testing::Tree(appDir_);

  const core::Status st = deployer().Setup(origin_.string());
  ASSERT_FALSE(st);
  // The message joins the step label, the process status and its output, then the note that the
  // account was restored.
  EXPECT_EQ(st.error().Message(),
            "Migration de la base : Process exited with status 1\n"
            "Migrating: 2024_01_01_000000_create_orders_table\n"
            "SQLSTATE[42S01]: Base table or view already exists: 1050 Table 'orders' already "
            "exists (le compte a été restauré à son état d'avant déploiement)");
  EXPECT_EQ(brenvik::testing::Tree(appDir_), before);
  EXPECT_EQ(ReadFile(appDir_ / "index.html"), "default page");
  EXPECT_FALSE(exists(".bv-setup-backup"));
}

// Shared hosting often makes the application directory a link: the snapshot and the restore are
// of what it points to, and the link stays as it was.
TEST_F(LaravelOnServer, FailedSetupThroughALinkedApplicationDirectoryRestoresItsTarget) {
  pushApp(kNoSetupScript);
  push({{"fail-migration", ""}});
  const fs::path real = tmp_ / "server/home/u/real app's dir";
  WriteFile(real / "index.html", "default page");
  WriteFile(real / ".env", "APP_KEY=base64:old\n");
  fs::create_directories(appDir_.parent_path());
  // The application path is a link to real, so the snapshot and the restore must act on real's
  // contents and leave the link itself alone.
  fs::create_directory_symlink(real, appDir_);
  const auto before = brenvik::testing::TreeState(real);

  const core::Status st = deployer().Setup(origin_.string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("Migration de la base : ")) << st.error().Message();
  // An empty list of differences means the restore left real exactly as it was.
  EXPECT_EQ(brenvik::testing::TreeDifferences(before, brenvik::testing::TreeState(real)),
            std::vector<std::string>{});
  EXPECT_TRUE(fs::is_symlink(appDir_));
  EXPECT_EQ(fs::read_symlink(appDir_), real);
  EXPECT_FALSE(exists(".bv-setup-backup"));
}

// A snapshot left by a restore that failed may be the only copy of the old application.
TEST_F(LaravelOnServer, SetupRefusesToStartOverASnapshotLeftBehind) {
  pushApp(kNoSetupScript);
  WriteFile(appDir_ / "index.html", "half-cloned");
  // A leftover snapshot next to the application directory, as a failed restore would leave it.
  WriteFile(appDir_.string() + ".bv-setup-backup/index.html", "the old application");
  const auto app = brenvik::testing::TreeState(appDir_);
  const auto backup = brenvik::testing::TreeState(appDir_.string() + ".bv-setup-backup");

  const core::Status st = deployer().Setup(origin_.string());
  ASSERT_FALSE(st);
  // The refusal comes from the snapshot command on the server. It surfaces as that step's failure,
  // with the shell's explanation after the status line.
  EXPECT_EQ(st.error().Message(),
            "sauvegarde de l'état initial : Process exited with status 1\n"
            "setup refusé : " +
                appDir_.string() +
                ".bv-setup-backup existe déjà, laissé par un setup précédent "
                "qui n'a pas pu restaurer — c'est peut-être la seule copie "
                "de l'ancienne application : remettez-la à la place du "
                "dossier de l'application ou supprimez-la, puis relancez");
  EXPECT_EQ(brenvik::testing::TreeDifferences(app, brenvik::testing::TreeState(appDir_)),
            std::vector<std::string>{});
  EXPECT_EQ(brenvik::testing::TreeDifferences(
                backup, brenvik::testing::TreeState(appDir_.string() + ".bv-setup-backup")),
            std::vector<std::string>{});
  // Only the snapshot step is reported. Nothing after it runs, and neither the application nor the
  // leftover snapshot is changed.
  EXPECT_EQ(steps_.journal, std::vector<std::string>{"step: Sauvegarde de l'état initial"});
}

// The restore empties the application directory: the server refuses one that resolves to the
// login directory (the server's HOME) or above, before changing anything.
TEST_F(LaravelOnServer, SetupRefusesAnApplicationDirectoryThatIsTheLoginDirectory) {
  pushApp(kNoSetupScript);
  // The test treats server_.root / home as the login directory.
  const fs::path home = server_.root / "home";
  WriteFile(home / "mail/inbox", "mail");
  fs::create_directories(appDir_.parent_path());
  // The application directory resolves to the login directory only through the link, so the check
  // has to see through it.
  fs::create_directory_symlink(home, appDir_);
  const auto before = brenvik::testing::TreeState(home);

  const core::Status st = deployer().Setup(origin_.string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "sauvegarde de l'état initial : Process exited with status 1\n"
            "dossier de l'application refusé : " +
                fs::canonical(home).string() +
                " est le dossier de connexion ou l'un de ses parents — rien "
                "n'a été supprimé");
  EXPECT_EQ(brenvik::testing::TreeDifferences(before, brenvik::testing::TreeState(home)),
            std::vector<std::string>{});
  EXPECT_FALSE(exists(".bv-setup-backup"));
}

// A key already in .env is kept: a new one would log every user out and make what the old one
// encrypted unreadable.
TEST_F(LaravelOnServer, SetupGeneratesAKeyOnlyWhenEnvHasNone) {
  pushApp(kNoSetupScript);
  const struct {
    std::string env;
    bool generated;
  } cases[] = {
      {"APP_NAME=Shop\n", true},
      {"APP_KEY=\n", true},
      {"APP_KEY=\"\"\n", true},
      {"APP_KEY=''\n", true},
      {"#APP_KEY=base64:old\n", true},
      {"APP_KEY=base64:old\n", false},
      {"APP_KEY=\"base64:old\"\n", false},
      {"  APP_KEY = base64:old\n", false},
      {"APP_NAME=Shop\nAPP_KEY=base64:old\nAPP_DEBUG=false\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    // Each case starts with no application directory and an empty call log file, so the artisan
    // count belongs to that case alone.
    fs::remove_all(appDir_);
    fs::remove(server_.root / "calls.log");
    WriteFile(appDir_ / ".env", c.env);

    ASSERT_TRUE(deployer().Setup(origin_.string()));
    EXPECT_EQ(ReadFile(appDir_ / ".env"),
              c.generated ? c.env + "APP_KEY=base64:generated\n" : c.env);
    const auto calls = artisanCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "artisan key:generate --force --no-ansi"),
              c.generated ? 1 : 0);
  }
}

// The ".env" step on its own: when it cannot enter the application directory it fails, and
// copies nothing into the login directory.
TEST_F(LaravelOnServer, EnvStepFailsWhenTheApplicationDirectoryCannotBeEntered) {
  fakes::Recorder planned;
  // A Recorder stands in for SSH, so Setup only records its planned commands without running them.
  LaravelDeployer plan{.SSH = planned, .AppDir = appDir_.string(), .Reporter = &planned};
  ASSERT_TRUE(plan.Setup(origin_.string()));
  const auto commands = planned.Commands();
  // The .env step is the first planned command that mentions .env.example.
  const auto envStep = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
    return c.find(".env.example") != std::string::npos;
  });
  ASSERT_NE(envStep, commands.end());

  const fs::path login = server_.root / "home";
  // A .env.example in the login directory would be copied there if the command went on after
  // failing to enter the application directory.
  WriteFile(login / ".env.example", "APP_NAME=Other\n");
  ASSERT_FALSE(fs::exists(appDir_));
  // Runs the step on the real shell while the application directory does not exist. It must fail
  // and leave no .env in the login directory.
  EXPECT_FALSE(quiet_.Run(*envStep));
  EXPECT_FALSE(fs::exists(login / ".env"));

  fs::create_directories(appDir_);
  WriteFile(appDir_ / ".env.example", "APP_NAME=Shop\n");
  // Once the directory exists, the step copies .env.example to .env.
  EXPECT_TRUE(quiet_.Run(*envStep));
  EXPECT_EQ(ReadFile(appDir_ / ".env"), "APP_NAME=Shop\n");
  EXPECT_TRUE(quiet_.Run(*envStep));  // an existing .env is kept
}

TEST_F(LaravelOnServer, FailedStepDuringDeployLeavesTheSiteOutOfMaintenance) {
  pushApp(kNoSetupScript);
  fs::create_directories(appDir_);
  ASSERT_TRUE(deployer().Setup(origin_.string()));
  // The next push both breaks the migration and changes the route file.
  push({{"fail-migration", ""}, {"routes/web.php", "v2"}});

  const core::Status st = deployer().Deploy(true, "public/build");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("Migration : Process exited with status 1\n"));
  EXPECT_TRUE(st.error().Message().ends_with("Table 'orders' already exists"));
  // The rollback itself succeeded, so no RollbackFailedError appears in the chain.
  EXPECT_EQ(core::Find<core::RollbackFailedError>(st.error()), nullptr);
  EXPECT_FALSE(inMaintenance());
  EXPECT_EQ(artisanCalls().back(), "artisan up --no-ansi");
  EXPECT_EQ(ReadFile(appDir_ / "routes/web.php"), "v2");  // the rollback only leaves maintenance
}

TEST_F(LaravelOnServer, EmptyInterpreterFailsTheStepAndTheRollback) {
  pushApp(kNoSetupScript);
  fs::create_directories(appDir_);
  ASSERT_TRUE(deployer().Setup(origin_.string()));
  LaravelDeployer d = deployer();
  // An empty interpreter makes every artisan command fail, the first step's and the rollback's
  // alike.
  d.PHPBin = "";
  const core::Status st = d.Deploy(false, "public/build");
  ASSERT_FALSE(st);
  const auto* rollback = core::Find<core::RollbackFailedError>(st.error());
  ASSERT_NE(rollback, nullptr);
  // The failure is reported against the first step, and the rollback's own error is kept in a
  // separate field.
  EXPECT_EQ(rollback->Step, "Maintenance ON");
  EXPECT_TRUE(rollback->RollbackErr.Message().starts_with("Process exited with status 12"));
}

}  // namespace
}  // namespace brenvik::deploy
