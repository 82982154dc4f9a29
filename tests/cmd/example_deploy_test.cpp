// `deploy setup`, `deploy` and the static deploy of the example projects (examples/), run as a
// user would (tests/support/deploy_fixture.h) on the sandbox sshd's hosting account with
// Debian's real PHP, Composer and Laravel. The deployed sites are fetched over HTTP from PHP's
// built-in web server, serving the account's directories as the account.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/deploy_fixture.h"
#include "support/php_server.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::DeployFixture;
using testing::HttpAnswer;
using testing::PhpServer;
using testing::ReadFile;
using testing::RunResult;
using testing::WriteFile;

// The example projects live in the source tree named by the BRENVIK_SOURCE_DIR macro.
// commitExamples copies them into the project, so the tests read them but never change them.
const fs::path kExamples = fs::path(BRENVIK_SOURCE_DIR) / "examples";

// A migration that holds the deploy, maintenance on, until the test creates "deploy-may-continue"
// in the application directory; it says it is waiting with "deploy-is-waiting".
const std::string kHoldingMigration = R"(<?php

use Illuminate\Database\Migrations\Migration;

class HoldTheDeploy extends Migration
{
    public function up()
    {
        touch(base_path('deploy-is-waiting'));
        $deadline = time() + 300;
        while (! file_exists(base_path('deploy-may-continue'))) {
            if (time() > $deadline) {
                throw new RuntimeException('never released');
            }
            usleep(20000);
        }
    }
}
)";

// Alters a table the Laravel example's database does not have, so SQLite fails with "no such
// table: orders". The deploy or setup that runs it must then report the migration step as failed.
const std::string kBrokenMigration = R"(<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Support\Facades\DB;

class AlterAMissingTable extends Migration
{
    public function up()
    {
        DB::statement('ALTER TABLE orders ADD COLUMN paid_at TEXT');
    }
}
)";

// Changes the message of greeting row 1. The first test expects it as the page's heading, which
// shows both that the migration ran and that the new code is served.
const std::string kSecondGreeting = R"(<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Support\Facades\DB;

class AddAnAnnouncement extends Migration
{
    public function up()
    {
        DB::table('greetings')->where('id', 1)->update(['message' => 'Nouvelle version en ligne']);
    }
}
)";

// Names of the direct entries of `dir` only, hidden ones included. They are sorted so they can be
// compared with a literal vector whatever order the directory listing gives.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// Waits for `path` to appear, at most a few minutes (the pipeline runs on a shared machine).
bool appears(const fs::path& path) {
  // 6000 tries of 50 ms make 300 seconds, the same as the holding migration's own deadline.
  for (int i = 0; i < 6000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Checked once more after the loop, so the answer is right whether the loop ended because the
  // file appeared or because it ran out of tries.
  return fs::exists(path);
}

class ExampleDeployTest : public ::testing::Test {
 protected:
  // Each test constructs its own fixture. fakeServerTools is off, so the deploy runs the server's
  // actual tools rather than substitutes.
  ExampleDeployTest() : fixture_({.fakeServerTools = false}) {}

  fs::path appDir() const { return fixture_.AppDir(); }
  // The account's public_html: the static and React tests publish there, and it also holds entries
  // of the host's own.
  fs::path docroot() const { return fs::path(fixture_.AccountDir()) / "public_html"; }
  fs::path project() const { return fixture_.ProjectDir(); }
  std::string account() { return fixture_.Account().user(); }

  // What the test put in the account's directories belongs to the account, as if it had put it
  // there itself.
  void giveToAccount() {
    // Changing owner needs root. Run as any other user, the step is skipped and the files keep the
    // owner the test process gave them.
    if (geteuid() != 0) return;
    // "user:" with an empty group also sets the group to the account's login group.
    const RunResult r =
        testing::RunProgram("/bin/chown", {"-R", account() + ":", fixture_.AccountDir()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The examples, one over the other, committed as the project with `env` in its project file.
  void commitExamples(const std::vector<std::string>& examples, const config::EnvConfig& env) {
    // Later examples are copied over earlier ones, overwriting files they share. So {"laravel",
    // "laravel-setup-script"} gives the Laravel example with the second one's files on top.
    for (const std::string& example : examples) {
      fs::copy(kExamples / example, project(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Written after the copies, so `env` wins over any file of the same name an example brings.
    fixture_.WriteProject(env);
    fixture_.Commit({}, "first version");
  }

  // The environment `init` writes for a Laravel application.
  config::EnvConfig laravelEnv() const {
    config::EnvConfig env = fixture_.ProjectEnv();
    // The migration tests below depend on RunMigrations being true.
    env.Build.PHP = "8.2";
    env.Build.RunMigrations = true;
    return env;
  }

  // The same for a static site or a React build, published into docroot().
  config::EnvConfig filesEnv(const std::string& type, bool build, const std::string& outputDir) {
    fixture_.SetTarget(docroot().string(), docroot().string());
    config::EnvConfig env = fixture_.ProjectEnv();
    env.Build.Type = type;
    env.Build.Assets.Enabled = build;
    // Only a built site gets a build command; the static example publishes its directory "." as
    // committed.
    if (build) env.Build.Assets.Command = "npm run build";
    env.Build.Assets.OutputDir = outputDir;
    return env;
  }

  // Returns the exit status, standard output and standard error of one run, for the assertions to
  // print on failure.
  RunResult brenvik(const std::vector<std::string>& args) const { return fixture_.Run(args); }

  // Commits a change of `path` in the project.
  void commit(const std::string& path, const std::string& content, const std::string& message) {
    fixture_.Commit({{path, content}}, message);
  }

  // The values of the first column of `sql` on the deployed application's SQLite database.
  std::string query(const std::string& sql) const {
    // PHP code for `php -r` that opens the SQLite file with PDO and prints each value on its own
    // line, so one migration row reads "name\n". `sql` sits inside a double-quoted PHP string and
    // must contain no double quote.
    const std::string code =
        "$db = new PDO('sqlite:" + (appDir() / "database/database.sqlite").string() +
        "'); foreach ($db->query(\"" + sql +
        "\")->fetchAll(PDO::FETCH_COLUMN) as $v) echo $v, \"\\n\";";
    const RunResult r = testing::RunProgram("/usr/bin/php", {"-r", code});
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }

  // The application installed by `deploy setup` from what origin holds.
  void setUpLaravel(const std::vector<std::string>& examples = {"laravel"}) {
    commitExamples(examples, laravelEnv());
    // Setup installs from what origin holds, so the commit is pushed first.
    fixture_.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
    const RunResult setup = brenvik({"deploy", "setup", "--yes"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    // The success line must appear as well as the exit status being 0.
    ASSERT_NE(setup.out.find("Setup terminé en"), std::string::npos) << setup.out;
  }

  DeployFixture fixture_;
};

TEST_F(ExampleDeployTest, SetupInstallsTheApplicationAndDeployBringsAChangeOnline) {
  setUpLaravel();
  // Serves public/ as the account, so the page comes from the deployed code running with the
  // account's permissions.
  PhpServer site(appDir() / "public", account());
  HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body << site.log();
  EXPECT_NE(page.body.find("<h1>Bonjour depuis Laravel</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Version du site : v1"), std::string::npos);
  // Exactly one migration is recorded: the example's own.
  EXPECT_EQ(query("SELECT migration FROM migrations"),
            "2024_01_01_000000_create_greetings_table\n");
  EXPECT_NE(ReadFile(appDir() / ".env").find("APP_KEY=base64:"), std::string::npos);

  std::string view = ReadFile(project() / "resources/views/home.blade.php");
  // Turns the view's first "v1" into "v2". If the view lost that text, find() would give npos and
  // replace() would throw.
  view.replace(view.find("v1"), 2, "v2");
  fixture_.Commit(
      {{"database/migrations/2024_02_01_000000_add_an_announcement.php", kSecondGreeting},
       {"resources/views/home.blade.php", view}},
      "announce the new version");
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("Déploiement réussi en"), std::string::npos) << deployed.out;

  page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("<h1>Nouvelle version en ligne</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Version du site : v2"), std::string::npos);
  // Laravel's maintenance marker is gone, so the deploy switched maintenance off after migrating.
  EXPECT_FALSE(fs::exists(appDir() / "storage/framework/down"));

  const auto posted = fixture_.HistoryPosts();
  // One record per command run, in order: the setup, then this deploy.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["type"], "setup");
  EXPECT_EQ(posted[0]["status"], "success");
  EXPECT_EQ(posted[1]["type"], "deploy");
  EXPECT_EQ(posted[1]["status"], "success");
}

TEST_F(ExampleDeployTest, TheSiteAnswers503WhileTheDeployHoldsMaintenanceAnd200After) {
  setUpLaravel();
  PhpServer site(appDir() / "public", account());
  ASSERT_EQ(site.Get().status, 200);

  commit("database/migrations/2024_02_01_000000_hold_the_deploy.php", kHoldingMigration,
         "a migration that waits");
  // The deploy runs on another thread, so the test can fetch the page while the holding migration
  // keeps maintenance on.
  auto deploy = std::async(std::launch::async, [&] { return brenvik({"deploy", "--yes"}); });
  const bool waiting = appears(appDir() / "deploy-is-waiting");
  // Fetched while the migration is still waiting, so maintenance must be on at this moment.
  const HttpAnswer during = site.Get();
  WriteFile(appDir() / "deploy-may-continue", "");  // also when the wait failed: no hang
  // Joined before any ASSERT. An early return would leave the future's destructor waiting for a
  // deploy that only the file written above lets finish.
  const RunResult deployed = deploy.get();
  ASSERT_TRUE(waiting) << deployed.out << deployed.err;
  EXPECT_EQ(during.status, 503) << during.body;
  EXPECT_NE(during.body.find("Service Unavailable"), std::string::npos);
  EXPECT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  // Once released, the deploy finishes and maintenance is off again.
  EXPECT_EQ(site.Get().status, 200);
}

TEST_F(ExampleDeployTest, AFailingMigrationLeavesTheSiteLiveAndIsRecordedFailed) {
  setUpLaravel();
  PhpServer site(appDir() / "public", account());

  commit("database/migrations/2024_02_01_000000_alter_a_missing_table.php", kBrokenMigration,
         "a migration on a table that does not exist");
  const RunResult deployed = brenvik({"deploy", "--yes"});
  // Exit status 1: an ordinary failure, not a failed rollback.
  EXPECT_EQ(deployed.status, 1) << deployed.out << deployed.err;
  EXPECT_NE(deployed.err.find("Migration : "), std::string::npos) << deployed.err;
  EXPECT_NE(deployed.err.find("no such table: orders"), std::string::npos) << deployed.err;

  // The previous release still answers, so the failed migration neither took the site down nor
  // left it in maintenance.
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("Bonjour depuis Laravel"), std::string::npos);
  const auto posted = fixture_.HistoryPosts();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1]["type"], "deploy");
  EXPECT_EQ(posted[1]["status"], "failed");
  // value() with a default gives "" when the record has no error_message, so a record without the
  // field fails this check rather than the lookup.
  EXPECT_NE(posted[1].value("error_message", "").find("Migration"), std::string::npos)
      << posted[1].dump();
}

TEST_F(ExampleDeployTest, AFailingSetupStepPutsTheAccountBackByteForByte) {
  // What the account held before: the host's placeholder page, a private file, a link.
  WriteFile(appDir() / "public/index.html", "<p>Bientôt en ligne</p>\n");
  WriteFile(appDir() / ".htaccess", "Options -Indexes\n");
  WriteFile(appDir() / "notes/private.txt", "à garder\n");
  // Owner read and write only, so the restore has to bring back modes as well as bytes.
  fs::permissions(appDir() / "notes/private.txt", fs::perms::owner_read | fs::perms::owner_write);
  // A relative link named current pointing at public; restoring must keep it a link, not a copy of
  // its target.
  fs::create_symlink("public", appDir() / "current");
  giveToAccount();
  // Taken after giveToAccount(), so the state to restore is the one the account itself would have.
  const auto before = testing::TreeState(appDir());
  // The entries beside the application directory, compared afterwards to catch anything setup
  // leaves next to it.
  const auto besideBefore = names(appDir().parent_path());

  commitExamples({"laravel"}, laravelEnv());
  // The Laravel example plus a migration that fails, so setup fails at its database migration
  // step.
  commit("database/migrations/2024_02_01_000000_alter_a_missing_table.php", kBrokenMigration,
         "a migration on a table that does not exist");
  fixture_.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
  const RunResult setup = brenvik({"deploy", "setup", "--yes"});
  EXPECT_EQ(setup.status, 1) << setup.out << setup.err;
  EXPECT_NE(setup.err.find("Migration de la base : "), std::string::npos) << setup.err;
  EXPECT_NE(setup.err.find("(le compte a été restauré à son état d'avant déploiement)"),
            std::string::npos)
      << setup.err;

  // No difference at all between before and after, the private file and the link included.
  EXPECT_EQ(testing::TreeDifferences(before, testing::TreeState(appDir())),
            std::vector<std::string>{});
  EXPECT_EQ(names(appDir().parent_path()), besideBefore);
  const auto posted = fixture_.HistoryPosts();
  // Only the setup is recorded, and it is recorded as failed.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["type"], "setup");
  EXPECT_EQ(posted[0]["status"], "failed");
}

// `deploy setup` run again on the installed application keeps its key: a new one would log every
// user out and make what the old one encrypted unreadable.
TEST_F(ExampleDeployTest, SetupAgainKeepsTheApplicationKey) {
  setUpLaravel();
  // The whole APP_KEY line from .env, or "" when there is none; the file is read afresh on each
  // call.
  const auto key = [this] {
    for (const std::string& line : testing::Lines(ReadFile(appDir() / ".env"))) {
      if (line.starts_with("APP_KEY=")) return line;
    }
    return std::string();
  };
  const std::string first = key();
  ASSERT_TRUE(first.starts_with("APP_KEY=base64:")) << first;

  const RunResult again = brenvik({"deploy", "setup", "--yes"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  // The key step still runs and reports itself, yet the key stays the same.
  EXPECT_NE(again.out.find("Génération de la clé"), std::string::npos) << again.out;
  EXPECT_EQ(key(), first);
  PhpServer site(appDir() / "public", account());
  EXPECT_EQ(site.Get().status, 200) << site.log();
}

TEST_F(ExampleDeployTest, SetupRunsTheProjectsOwnComposerSetupScript) {
  // The laravel-setup-script example is laid over the Laravel one. Setup must run its Composer
  // script and still end with a working site and key.
  setUpLaravel({"laravel", "laravel-setup-script"});
  PhpServer site(appDir() / "public", account());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body << site.log();
  EXPECT_NE(page.body.find("<h1>Bonjour depuis Laravel</h1>"), std::string::npos) << page.body;
  EXPECT_NE(ReadFile(appDir() / ".env").find("APP_KEY=base64:"), std::string::npos);
}

// The host's entries of the document root, and a page of the previous site.
void fillDocroot(const fs::path& docroot) {
  // old-page.html must be gone after a deploy, while the two host directories stay.
  WriteFile(docroot / "old-page.html", "<p>Ancienne page</p>\n");
  WriteFile(docroot / ".well-known/acme-challenge/token", "preuve\n");
  WriteFile(docroot / "cgi-bin/hello.cgi", "#!/bin/sh\n");
}

TEST_F(ExampleDeployTest, AStaticSiteIsServedFromTheDocumentRoot) {
  fillDocroot(docroot());
  giveToAccount();
  commitExamples({"static-site"}, filesEnv("static", false, "."));
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;

  // Exactly the committed site plus the host's two directories; old-page.html is gone.
  EXPECT_EQ(names(docroot()), (std::vector<std::string>{".well-known", "cgi-bin", "contact.html",
                                                        "css", "index.html"}));
  PhpServer site(docroot(), account());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1>Site statique d'exemple</h1>"), std::string::npos) << page.body;
  EXPECT_EQ(site.Get("/css/style.css").status, 200);
  EXPECT_EQ(site.Get("/old-page.html").status, 404);
  // The host's file is still served with its bytes unchanged.
  EXPECT_EQ(site.Get("/.well-known/acme-challenge/token").body, "preuve\n");
}

TEST_F(ExampleDeployTest, AReactBuildIsServedFromTheDocumentRoot) {
  fillDocroot(docroot());
  giveToAccount();
  // Built with npm run build and published from dist/.
  commitExamples({"react-app"}, filesEnv("react", true, "dist"));
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;

  EXPECT_EQ(names(docroot()),
            (std::vector<std::string>{".well-known", "assets", "cgi-bin", "index.html"}));
  PhpServer site(docroot(), account());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"assets/app.js\"></script>"), std::string::npos);
  const HttpAnswer script = site.Get("/assets/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_TRUE(script.body.starts_with("/* built ")) << script.body;
}

}  // namespace
}  // namespace brenvik
