// `deploy setup`, `deploy` and the static deploy of the example projects (examples/), run as a
// user would: the built program, the sandbox API, and the sandbox sshd's hosting account with
// Debian's real PHP, Composer and Laravel. The deployed sites are fetched over HTTP from PHP's
// built-in web server, serving the account's directories as the account.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/api_sandbox.h"
#include "support/php_server.h"
#include "support/run_binary.h"
#include "support/ssh_sandbox.h"
#include "support/temp_dir.h"
#include "user_home.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::ApiSandbox;
using testing::HttpAnswer;
using testing::PhpServer;
using testing::ReadFile;
using testing::RunResult;
using testing::WriteFile;

const std::string kService = "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c";
const std::string kAppDomain = "shop.boutique-zoe.fr";
const std::string kMainDomain = "boutique-zoe.fr";
const fs::path kExamples = fs::path(BRENVIK_SOURCE_DIR) / "examples";

// The project file `init` writes for each kind of project.
std::string laravelProjectFile() {
  return fmt::format(R"(project: shop
environments:
    production:
        service_uuid: {}
        domain: {}
        branch: main
        build:
            type: laravel
            php: "8.2"
            run_migrations: true
)",
                     kService, kAppDomain);
}

std::string staticProjectFile() {
  return fmt::format(R"(project: site
environments:
    production:
        service_uuid: {}
        domain: {}
        branch: main
        build:
            type: static
            php: "8.4"
            run_migrations: true
            assets:
                enabled: false
                output_dir: .
)",
                     kService, kMainDomain);
}

std::string reactProjectFile() {
  return fmt::format(R"(project: app
environments:
    production:
        service_uuid: {}
        domain: {}
        branch: main
        build:
            type: react
            php: "8.4"
            run_migrations: true
            assets:
                enabled: true
                command: npm run build
                output_dir: dist
)",
                     kService, kMainDomain);
}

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

// Everything below `dir` as the account would see it: type, mode, owner, and the content of
// files (with their modification time) or the target of links, by relative path.
std::map<std::string, std::string> treeState(const fs::path& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid);
    if (entry.is_symlink()) {
      line += " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += " " + std::to_string(st.st_mtim.tv_sec) + " " + ReadFile(entry.path());
    }
    state[fs::relative(entry.path(), dir).string()] = line;
  }
  return state;
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// Waits for `path` to appear, at most a few minutes (the pipeline runs on a shared machine).
bool appears(const fs::path& path) {
  for (int i = 0; i < 6000 && !fs::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(path);
}

class ExampleDeployTest : public ::testing::Test {
 protected:
  ExampleDeployTest() {
    // The account clones from the bare origin below.
    fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    asAccount(appDir() / "public");
    asAccount(docroot());
    core::JSON account = {{"host", ssh_.host()},
                          {"port", ssh_.port()},
                          {"user", ssh_.user()},
                          {"home", ssh_.workDir()},
                          {"php_bin", "php"}};
    core::JSON mainDomain = {
        {"domain", kMainDomain}, {"type", "main"}, {"directory", docroot().string()}};
    core::JSON appDomain = {{"domain", kAppDomain},
                            {"type", "subdomain"},
                            {"directory", (appDir() / "public").string()},
                            {"app_directory", appDir().string()}};
    core::JSON domains = core::JSON::object();
    domains[kService] = core::JSON::array({mainDomain, appDomain});
    api_.PatchState({{"ssh", account}, {"domains", domains}, {"deploys", core::JSON::array()}});
    user_.writeSettings(
        testing::UserHome::Settings(ApiSandbox::kToken, api_.BaseURL(), ssh_.keyPath()));
  }

  fs::path appDir() const { return fs::path(ssh_.workDir()) / "apps/shop"; }
  fs::path docroot() const { return fs::path(ssh_.workDir()) / "public_html"; }
  fs::path project() const { return tmp_ / "project"; }

  // Creates `dir` (with its parents) for the hosting account, as the provider would.
  void asAccount(const fs::path& dir) const {
    fs::create_directories(dir);
    if (geteuid() != 0) return;
    const RunResult r = testing::RunProgram(
        "/bin/chown", {"-R", ssh_.user() + ":", fs::path(ssh_.workDir()).string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The user's environment, in the project directory.
  testing::RunOptions inProject() const {
    testing::RunOptions options;
    options.env = user_.env();
    options.workDir = project().string();
    return options;
  }

  void git(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {
        "-C", project().string(), "-c", "user.name=Zoé", "-c", "user.email=zoe@boutique-zoe.fr"};
    full.insert(full.end(), args.begin(), args.end());
    const RunResult r = testing::RunProgram("/usr/bin/git", full, inProject());
    ASSERT_EQ(r.status, 0) << "git " << args[0] << ": " << r.err;
  }

  // The example copied into the project directory, with its project file and, for `repository`,
  // as a Git repository whose first commit is pushed to a bare origin.
  void makeProject(const std::vector<std::string>& examples, const std::string& projectFile,
                   bool repository) {
    for (const std::string& example : examples) {
      fs::copy(kExamples / example, project(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    WriteFile(project() / ".brenvik.yml", projectFile);
    if (!repository) return;
    const std::string origin = (tmp_ / "origin.git").string();
    const RunResult made = testing::RunProgram(
        "/usr/bin/git", {"init", "--quiet", "--bare", "-b", "main", origin}, inProject());
    ASSERT_EQ(made.status, 0) << made.err;
    git({"init", "--quiet", "-b", "main"});
    git({"remote", "add", "origin", origin});
    commit("first version");
    git({"push", "--quiet", "origin", "main"});
    fs::permissions(origin, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }

  void commit(const std::string& message) {
    git({"add", "--all"});
    git({"commit", "--quiet", "-m", message});
  }

  RunResult brenvik(const std::vector<std::string>& args) const {
    return testing::RunBrenvik(args, inProject());
  }

  // The deploy-history records the program posted, oldest first.
  std::vector<core::JSON> records() const {
    std::vector<core::JSON> found;
    for (const auto& request : api_.Requests()) {
      if (request.method == "POST" && request.path == ApiSandbox::Path("/cli/deploys")) {
        found.push_back(core::ParseJSON(request.body).value());
      }
    }
    return found;
  }

  // Runs a PHP snippet against the deployed application's SQLite database.
  std::string query(const std::string& sql) const {
    const std::string code =
        "$db = new PDO('sqlite:" + (appDir() / "database/database.sqlite").string() +
        "'); foreach ($db->query(\"" + sql +
        "\")->fetchAll(PDO::FETCH_COLUMN) as $v) echo $v, \"\\n\";";
    const RunResult r = testing::RunProgram("/usr/bin/php", {"-r", code});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
  }

  void setUpLaravel(const std::vector<std::string>& examples = {"laravel"}) {
    makeProject(examples, laravelProjectFile(), true);
    const RunResult setup = brenvik({"deploy", "setup", "--yes"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    ASSERT_NE(setup.out.find("Setup terminé en"), std::string::npos) << setup.out;
  }

  testing::TempDir tmp_;
  testing::UserHome user_;
  testing::SshSandbox ssh_;
  ApiSandbox api_;
};

TEST_F(ExampleDeployTest, SetupInstallsTheApplicationAndDeployBringsAChangeOnline) {
  setUpLaravel();
  PhpServer site(appDir() / "public", ssh_.user());
  HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body << site.log();
  EXPECT_NE(page.body.find("<h1>Bonjour depuis Laravel</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Version du site : v1"), std::string::npos);
  EXPECT_EQ(query("SELECT migration FROM migrations"),
            "2024_01_01_000000_create_greetings_table\n");
  EXPECT_NE(ReadFile(appDir() / ".env").find("APP_KEY=base64:"), std::string::npos);

  WriteFile(project() / "database/migrations/2024_02_01_000000_add_an_announcement.php",
            kSecondGreeting);
  const std::string view = ReadFile(project() / "resources/views/home.blade.php");
  WriteFile(project() / "resources/views/home.blade.php",
            view.substr(0, view.find("v1")) + "v2" + view.substr(view.find("v1") + 2));
  commit("announce the new version");
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("Déploiement réussi en"), std::string::npos) << deployed.out;

  page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("<h1>Nouvelle version en ligne</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Version du site : v2"), std::string::npos);
  EXPECT_FALSE(fs::exists(appDir() / "storage/framework/down"));

  const auto posted = records();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["type"], "setup");
  EXPECT_EQ(posted[0]["status"], "success");
  EXPECT_EQ(posted[1]["type"], "deploy");
  EXPECT_EQ(posted[1]["status"], "success");
}

TEST_F(ExampleDeployTest, TheSiteAnswers503WhileTheDeployHoldsMaintenanceAnd200After) {
  setUpLaravel();
  PhpServer site(appDir() / "public", ssh_.user());
  ASSERT_EQ(site.Get().status, 200);

  WriteFile(project() / "database/migrations/2024_02_01_000000_hold_the_deploy.php",
            kHoldingMigration);
  commit("a migration that waits");
  auto deploy = std::async(std::launch::async, [&] { return brenvik({"deploy", "--yes"}); });
  ASSERT_TRUE(appears(appDir() / "deploy-is-waiting"));
  const HttpAnswer during = site.Get();
  EXPECT_EQ(during.status, 503) << during.body;
  EXPECT_NE(during.body.find("Service Unavailable"), std::string::npos);

  WriteFile(appDir() / "deploy-may-continue", "");
  const RunResult deployed = deploy.get();
  EXPECT_EQ(deployed.status, 0) << deployed.out << deployed.err;
  EXPECT_EQ(site.Get().status, 200);
}

TEST_F(ExampleDeployTest, AFailingMigrationLeavesTheSiteLiveAndIsRecordedFailed) {
  setUpLaravel();
  PhpServer site(appDir() / "public", ssh_.user());

  WriteFile(project() / "database/migrations/2024_02_01_000000_alter_a_missing_table.php",
            kBrokenMigration);
  commit("a migration on a table that does not exist");
  const RunResult deployed = brenvik({"deploy", "--yes"});
  EXPECT_EQ(deployed.status, 1) << deployed.out << deployed.err;
  EXPECT_NE(deployed.err.find("Migration : "), std::string::npos) << deployed.err;
  EXPECT_NE(deployed.err.find("no such table: orders"), std::string::npos) << deployed.err;

  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("Bonjour depuis Laravel"), std::string::npos);
  const auto posted = records();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1]["type"], "deploy");
  EXPECT_EQ(posted[1]["status"], "failed");
  EXPECT_NE(posted[1].value("error_message", "").find("Migration"), std::string::npos)
      << posted[1].dump();
}

TEST_F(ExampleDeployTest, AFailingSetupStepPutsTheAccountBackByteForByte) {
  // What the account held before: the host's placeholder page, a private file, a link.
  WriteFile(appDir() / "public/index.html", "<p>Bientôt en ligne</p>\n");
  WriteFile(appDir() / ".htaccess", "Options -Indexes\n");
  WriteFile(appDir() / "notes/private.txt", "à garder\n");
  fs::permissions(appDir() / "notes/private.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("public", appDir() / "current");
  asAccount(appDir());
  const auto before = treeState(appDir());
  const auto besideBefore = names(appDir().parent_path());

  makeProject({"laravel"}, laravelProjectFile(), true);
  WriteFile(project() / "database/migrations/2024_02_01_000000_alter_a_missing_table.php",
            kBrokenMigration);
  commit("a migration on a table that does not exist");
  git({"push", "--quiet", "origin", "main"});
  const RunResult setup = brenvik({"deploy", "setup", "--yes"});
  EXPECT_EQ(setup.status, 1) << setup.out << setup.err;
  EXPECT_NE(setup.err.find("Migration de la base : "), std::string::npos) << setup.err;
  EXPECT_NE(setup.err.find("(le compte a été restauré à son état d'avant déploiement)"),
            std::string::npos)
      << setup.err;

  EXPECT_EQ(treeState(appDir()), before);
  EXPECT_EQ(names(appDir().parent_path()), besideBefore);
  const auto posted = records();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["type"], "setup");
  EXPECT_EQ(posted[0]["status"], "failed");
}

TEST_F(ExampleDeployTest, SetupRunsTheProjectsOwnComposerSetupScript) {
  setUpLaravel({"laravel", "laravel-setup-script"});
  PhpServer site(appDir() / "public", ssh_.user());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200) << page.body << site.log();
  EXPECT_NE(page.body.find("<h1>Bonjour depuis Laravel</h1>"), std::string::npos) << page.body;
  EXPECT_NE(ReadFile(appDir() / ".env").find("APP_KEY=base64:"), std::string::npos);
}

// The host's entries of the document root, and a page of the previous site.
void fillDocroot(const fs::path& docroot) {
  WriteFile(docroot / "old-page.html", "<p>Ancienne page</p>\n");
  WriteFile(docroot / ".well-known/acme-challenge/token", "preuve\n");
  WriteFile(docroot / "cgi-bin/hello.cgi", "#!/bin/sh\n");
}

TEST_F(ExampleDeployTest, AStaticSiteIsServedFromTheDocumentRoot) {
  fillDocroot(docroot());
  asAccount(docroot());
  makeProject({"static-site"}, staticProjectFile(), false);
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;

  EXPECT_EQ(names(docroot()), (std::vector<std::string>{".well-known", "cgi-bin", "contact.html",
                                                        "css", "index.html"}));
  PhpServer site(docroot(), ssh_.user());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1>Site statique d'exemple</h1>"), std::string::npos) << page.body;
  EXPECT_EQ(site.Get("/css/style.css").status, 200);
  EXPECT_EQ(site.Get("/old-page.html").status, 404);
  EXPECT_EQ(site.Get("/.well-known/acme-challenge/token").body, "preuve\n");
}

TEST_F(ExampleDeployTest, AReactBuildIsServedFromTheDocumentRoot) {
  fillDocroot(docroot());
  asAccount(docroot());
  makeProject({"react-app"}, reactProjectFile(), false);
  const RunResult deployed = brenvik({"deploy", "--yes"});
  ASSERT_EQ(deployed.status, 0) << deployed.out << deployed.err;

  EXPECT_EQ(names(docroot()),
            (std::vector<std::string>{".well-known", "assets", "cgi-bin", "index.html"}));
  PhpServer site(docroot(), ssh_.user());
  const HttpAnswer page = site.Get();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"assets/app.js\"></script>"), std::string::npos);
  const HttpAnswer script = site.Get("/assets/app.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_TRUE(script.body.starts_with("/* built ")) << script.body;
}

}  // namespace
}  // namespace brenvik
