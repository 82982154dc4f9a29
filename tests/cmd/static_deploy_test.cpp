// The static deploy ("static" and "react" projects) through `deploy` and `deploy setup`, on the
// built program against the sandbox API and the sandbox sshd account: what lands in the document
// root, what is recorded, and what is refused before connecting.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "core/text.h"
#include "deploy_expect.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::ConnectLine;
using testing::DeployFixture;
using testing::ExpectedRecord;
using testing::ExpectRecord;
using testing::HeaderLines;
using testing::RunResult;
using testing::StepLine;
using testing::Tree;
using testing::WithoutSeconds;
using testing::WriteFile;
using Lines = std::vector<std::string>;

const std::string kHeader = HeaderLines("Déploiement → boutique-zoe.fr (production)");
const std::string kPublish = StepLine("Upload du build vers un dossier temporaire...") +
                             StepLine("Remplacement du contenu du docroot...");
// Over a site no manifest describes.
const std::string kPublishWhole =
    StepLine("Upload du build vers un dossier temporaire...") +
    "ℹ Tout le site est envoyé : aucun manifeste du déploiement précédent\n" +
    StepLine("Remplacement du contenu du docroot...");
const std::string kSuccess = "\n✔ Déploiement réussi en <N>s → https://boutique-zoe.fr\n";
const std::string kFetch = StepLine("Récupération des informations de connexion...");
// The project directory holds a .env, never published.
const std::string kLeftOut = "ℹ Laissés de côté : 1 fichier de secrets (.env)\n";

class StaticDeployTest : public ::testing::Test {
 protected:
  StaticDeployTest() : docroot_(fixture_.AccountDir() + "/public_html") {
    fixture_.SetTarget(docroot_, docroot_);
    fixture_.Commit({{"index.html", "<h1>new</h1>"},
                     {"css/site.css", "h1 {}"},
                     {".env", "SECRET=1"},
                     {"node_modules/lib/index.js", "lib"}},
                    "site");
  }

  config::EnvConfig env(const std::string& type) const {
    config::EnvConfig e = fixture_.ProjectEnv();
    e.Build.Type = type;
    e.Hooks = {.PreDeploy = {"echo pre >> ../hooks.log"},
               .PostDeploy = {"echo post >> ../hooks.log"}};
    return e;
  }
  // The site that is online now, with the two entries the hosting account needs.
  void publishOldSite(const std::string& dir) {
    const std::string d = core::ShellQuote(dir);
    const RunResult made = fixture_.AccountShell(
        "mkdir -p " + d + "/.well-known/acme-challenge " + d + "/cgi-bin " + d + "/old && cd " + d +
        " && echo proof > .well-known/acme-challenge/token && echo cgi > cgi-bin/form.cgi" +
        " && echo old > old.html && echo old > old/page.html && echo deny > .htaccess");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // A directory of the site holding a file, made by another user (the web server's: uploads,
  // caches): the account can neither write into it nor make it writable. The tests run as root
  // to make one.
  void foreignDir(const std::string& relative) {
    const fs::path dir = fs::path(docroot_) / relative;
    const RunResult made =
        fixture_.AccountShell("mkdir -p " + core::ShellQuote(dir.parent_path().string()));
    ASSERT_EQ(made.status, 0) << made.err;
    fs::create_directory(dir);
    WriteFile(dir / "file", "x");
  }
  // A directory of the site holding a file, which the account made read-only.
  void readOnlyDir(const std::string& relative) {
    const std::string dir = core::ShellQuote(docroot_ + "/" + relative);
    const RunResult made =
        fixture_.AccountShell("mkdir -p " + dir + " && echo s > " + dir + "/s && chmod 555 " + dir);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  core::JSON record(const std::string& type, const std::string& status) const {
    return ExpectedRecord(type, status, fixture_.Git({"rev-parse", "HEAD"}));
  }
  bool hooksRan() const { return fs::exists(fixture_.Home() / "hooks.log"); }

  DeployFixture fixture_;
  std::string docroot_;
};

TEST_F(StaticDeployTest, StaticSitePublishesTheProjectDirectoryWithoutExcludedNames) {
  fixture_.WriteProject(env("static"));
  publishOldSite(docroot_);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto out = WithoutSeconds(r.out);
  EXPECT_EQ(out.text, kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") + kLeftOut +
                          kFetch + ConnectLine(fixture_) + kPublishWhole +
                          StepLine("[post_deploy] echo post >> ../hooks.log") + kSuccess);
  EXPECT_EQ(Tree(docroot_), (Lines{".well-known/", ".well-known/acme-challenge/",
                                   ".well-known/acme-challenge/token", "cgi-bin/",
                                   "cgi-bin/form.cgi", "css/", "css/site.css", "index.html"}));
  EXPECT_EQ(testing::ReadFile(fs::path(docroot_) / "index.html"), "<h1>new</h1>");
  EXPECT_FALSE(fs::exists(docroot_ + ".bv-deploy-tmp"));
  EXPECT_EQ(testing::ReadFile(fixture_.Home() / "hooks.log"), "pre\npost\n");

  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(ExpectRecord(posts[0], record("deploy", "success")), out.seconds);
}

TEST_F(StaticDeployTest, ReactBuildPublishesItsOutputDirectoryOnly) {
  config::EnvConfig e = env("react");
  e.Build.Assets = {.Enabled = true,
                    .Command =
                        "mkdir -p dist/assets && echo app > dist/assets/app.js && "
                        "echo '<div id=root>' > dist/index.html",
                    .OutputDir = ""};
  fixture_.WriteProject(e);
  fixture_.Commit({{"package.json", "{}"}, {"src/App.jsx", "export default 1"}});
  publishOldSite(docroot_);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(WithoutSeconds(r.out).text,
            kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") +
                StepLine("Build des assets : " + e.Build.Assets.Command) + kFetch +
                ConnectLine(fixture_) + kPublishWhole +
                StepLine("[post_deploy] echo post >> ../hooks.log") + kSuccess);
  EXPECT_EQ(Tree(docroot_), (Lines{".well-known/", ".well-known/acme-challenge/",
                                   ".well-known/acme-challenge/token", "assets/", "assets/app.js",
                                   "cgi-bin/", "cgi-bin/form.cgi", "index.html"}));
}

TEST_F(StaticDeployTest, MissingOrEmptyOutputDirectoryStopsBeforeAnyRequest) {
  const struct {
    std::string type;
    std::string outputDir;
    std::string error;
  } cases[] = {
      {"react", "",
       "✖ répertoire d'assets introuvable : dist — le build a-t-il réussi ? (ou désactivez "
       "build.assets.enabled)\n"},
      {"static", "empty", "✖ répertoire d'assets vide : empty\n"},
  };
  fs::create_directories(fixture_.ProjectDir() / "empty");
  for (const auto& c : cases) {
    config::EnvConfig e = env(c.type);
    e.Build.Assets.OutputDir = c.outputDir;
    fixture_.WriteProject(e);
    const RunResult r = fixture_.Run({"deploy", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_TRUE(fixture_.Api().Requests().empty());
  }
}

TEST_F(StaticDeployTest, EmptyPublicDirectoryIsRecordedAsAFailedDeploy) {
  fixture_.WriteProject(env("static"));
  fixture_.SetTarget(docroot_, "");

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") + kLeftOut + kFetch +
                       ConnectLine(fixture_));
  EXPECT_EQ(r.err, "✖ déploiement : docroot cible non renseigné (public_dir vide)\n");
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  core::JSON want = record("deploy", "failed");
  want["error_message"] = "docroot cible non renseigné (public_dir vide)";
  ExpectRecord(posts[0], want);
}

// The swap empties the public directory: a value naming the account itself, or a directory
// holding the application, however spelled, is refused before connecting or changing anything;
// the refusal shows the directory it names.
TEST_F(StaticDeployTest, PublicDirectoryThatWouldEmptyTheAccountIsRefusedBeforeConnecting) {
  fixture_.WriteProject(env("static"));
  const std::string account = fixture_.AccountDir();
  ASSERT_EQ(fixture_.AccountShell("echo keep > " + core::ShellQuote(account + "/keep.txt")).status,
            0);
  const auto connections = [&] {
    const std::string log = fixture_.Account().log();
    std::size_t count = 0;
    for (auto at = log.find("Accepted publickey"); at != std::string::npos;
         at = log.find("Accepted publickey", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::size_t before = connections();

  for (const std::string& publicDir :
       {std::string("/"), account, account + "/", account + "/.", account + "/public_html/..",
        std::string("~"), std::string("."), std::string("..")}) {
    SCOPED_TRACE(publicDir);
    fixture_.SetTarget(account + "/apps/site", publicDir);
    fixture_.Api().ClearRequests();

    const RunResult r = fixture_.Run({"deploy", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") + kLeftOut + kFetch);
    EXPECT_EQ(r.err, "✖ docroot cible refusé (public_dir '" + core::CleanPath(publicDir) +
                         "') : le remplacer viderait le compte ou le dossier de l'application — "
                         "vérifiez le document root du domaine\n");
    EXPECT_EQ(fixture_.Api().Requests().size(), 1u);  // the deploy information only
    EXPECT_TRUE(fixture_.HistoryPosts().empty());
  }
  EXPECT_EQ(connections(), before);
  EXPECT_TRUE(fs::exists(account + "/keep.txt"));
}

// Published from the project directory itself, what Git ignores stays home; from anywhere, so do
// the .env files of secrets. A build output directory, which Git usually ignores, goes whole.
TEST_F(StaticDeployTest, SecretsAndWhatGitIgnoresAreNotPublished) {
  fixture_.Commit({{".gitignore", ".npmrc\ndist/\n.env.local\n"},
                   {".env.production", "DB_PASSWORD=prod"},
                   {".env.example", "DB_PASSWORD="},
                   {"sub/.env", "TOKEN=1"},
                   {"sub/.env.example", "TOKEN="},
                   {"sub/page.html", "page"}});
  WriteFile(fixture_.ProjectDir() / ".env.local", "DB_PASSWORD=mine");
  WriteFile(fixture_.ProjectDir() / ".npmrc", "//registry.npmjs.org/:_authToken=npm_secret");
  WriteFile(fixture_.ProjectDir() / "dist/app.js", "app");
  WriteFile(fixture_.ProjectDir() / "dist/.env", "API_KEY=built-in");
  WriteFile(fixture_.ProjectDir() / "dist/.env.local", "API_KEY=mine");
  WriteFile(fixture_.ProjectDir() / "dist/.npmrc", "registry=https://example.test/");
  WriteFile(fixture_.ProjectDir() / "notes.txt", "untracked, not ignored");

  const struct {
    std::string outputDir;
    std::string leftOut;
    Lines published;
  } cases[] = {
      {"",
       "ℹ Laissés de côté : 2 éléments ignorés par Git, 4 fichiers de secrets (.env)\n",
       {".env.example", ".gitignore", "css/", "css/site.css", "index.html", "notes.txt", "sub/",
        "sub/.env.example", "sub/page.html"}},
      {"dist", "ℹ Laissés de côté : 2 fichiers de secrets (.env)\n", {".npmrc", "app.js"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outputDir);
    config::EnvConfig e = env("static");
    e.Build.Assets.OutputDir = c.outputDir;
    fixture_.WriteProject(e);

    const RunResult r = fixture_.Run({"deploy", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(kHeader + StepLine("[pre_deploy] echo pre >> ../hooks.log") +
                                  c.leftOut + kFetch))
        << r.out;
    EXPECT_EQ(Tree(docroot_), c.published);
  }
}

// A public directory spelled with "." or "..", as the provider may send it, is the directory it
// names: the temporary upload lands beside it, not inside, and the site is replaced whole.
TEST_F(StaticDeployTest, PublicDirectorySpelledWithDotsIsTheDirectoryItNames) {
  fixture_.WriteProject(env("static"));
  for (const std::string& spelled : {docroot_ + "/.", docroot_ + "/css/..", docroot_ + "//"}) {
    SCOPED_TRACE(spelled);
    publishOldSite(docroot_);
    fixture_.SetTarget(fixture_.AccountDir() + "/apps/site", spelled);

    const RunResult r = fixture_.Run({"deploy", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Tree(docroot_), (Lines{".well-known/", ".well-known/acme-challenge/",
                                     ".well-known/acme-challenge/token", "cgi-bin/",
                                     "cgi-bin/form.cgi", "css/", "css/site.css", "index.html"}));
    for (const char* sibling : {".bv-deploy-tmp", ".bv-deploy-old", ".bv-deploy-lock"}) {
      EXPECT_FALSE(fs::exists(docroot_ + sibling)) << sibling;
    }
  }
}

// Shared hosting often makes the document root a link to the real directory.
TEST_F(StaticDeployTest, DocrootLinkedToADirectoryIsReplacedThroughTheLink) {
  fixture_.WriteProject(env("static"));
  const std::string real = fixture_.AccountDir() + "/www";
  publishOldSite(real);
  ASSERT_EQ(
      fixture_.AccountShell("ln -s " + core::ShellQuote(real) + " " + core::ShellQuote(docroot_))
          .status,
      0);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_symlink(docroot_));
  EXPECT_EQ(Tree(real), (Lines{".well-known/", ".well-known/acme-challenge/",
                               ".well-known/acme-challenge/token", "cgi-bin/", "cgi-bin/form.cgi",
                               "css/", "css/site.css", "index.html"}));
}

// However the document root is spelled or linked, the server refuses to empty the login
// directory: here a link to it, which no check of the path as written can see.
TEST_F(StaticDeployTest, DocrootLinkedToTheLoginDirectoryIsRefusedByTheServer) {
  fixture_.WriteProject(env("static"));
  const RunResult home = fixture_.AccountShell("cd && pwd -P");
  ASSERT_EQ(home.status, 0) << home.err;
  const std::string login(core::TrimSpace(home.out));
  ASSERT_EQ(
      fixture_
          .AccountShell("ln -s " + core::ShellQuote(login) + " " + core::ShellQuote(docroot_) +
                        " && cd && mkdir mail && echo m > mail/inbox")
          .status,
      0);
  // The account's own files; the deploy's private directory aside.
  const auto accountFiles = [&] {
    Lines files;
    for (const std::string& path : Tree(login)) {
      if (!path.starts_with(".brenvik/")) files.push_back(path);
    }
    return files;
  };
  const auto before = accountFiles();

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testing::ErrorText(r),
            "déploiement : remplacement du docroot : Process exited with status 1\ndocroot "
            "refusé : " +
                login +
                " est le dossier de connexion ou l'un de ses parents — rien n'a été supprimé");
  EXPECT_EQ(accountFiles(), before);
  EXPECT_EQ(testing::ReadFile(login + "/mail/inbox"), "m\n");
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(docroot_) + "/lock"));
}

// An entry the account cannot move (a directory of the web server's user, say) stops the swap
// before anything is lost: the old site is put back whole.
TEST_F(StaticDeployTest, SwapThatCannotFinishPutsTheOldSiteBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's directory needs root to make";
  fixture_.WriteProject(env("static"));
  publishOldSite(docroot_);
  foreignDir("uploads");
  const auto before = testing::TreeState(docroot_);

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testing::ErrorText(r),
            "déploiement : remplacement du docroot : Process exited with status 1\nmv: cannot "
            "move '" +
                docroot_ + "/uploads' to '" + fixture_.PrivateDir(docroot_) +
                "/old/uploads': Permission denied\nremplacement annulé : l'ancien "
                "contenu du docroot est remis en place");
  EXPECT_EQ(testing::TreeDifferences(before, testing::TreeState(docroot_)),
            std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(docroot_) + "/old"));
  EXPECT_FALSE(fs::exists(fixture_.PrivateDir(docroot_) + "/lock"));
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "failed");
}

// The new site is in place: what of the old one the account cannot delete is named, set aside
// out of the document root, and stands in the way of no later deploy.
TEST_F(StaticDeployTest, OldContentThatCannotBeDeletedIsNamedAndSetAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's directory needs root to make";
  fixture_.WriteProject(env("static"));
  publishOldSite(docroot_);
  foreignDir("data/cache");
  for (int deploy = 0; deploy < 2; ++deploy) {
    const RunResult r = fixture_.Run({"deploy", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Tree(docroot_), (Lines{".well-known/", ".well-known/acme-challenge/",
                                     ".well-known/acme-challenge/token", "cgi-bin/",
                                     "cgi-bin/form.cgi", "css/", "css/site.css", "index.html"}));
    if (deploy == 0) {
      EXPECT_NE(r.out.find(StepLine(
                    "Avertissement : l'ancien contenu du docroot n'a pas pu être entièrement "
                    "supprimé, il reste dans " +
                    fixture_.PrivateDir(docroot_) + "/old (rm: cannot remove '" +
                    fixture_.PrivateDir(docroot_) + "/old/data/cache/file': Permission denied)")),
                std::string::npos)
          << r.out;
    }
  }
  EXPECT_EQ(fixture_.HistoryPosts().size(), 2u);
}

// A client killed in the middle of its upload cannot release its lock: the next deploy from this
// machine sees that the process is gone, takes the lock over with a warning, and publishes.
TEST_F(StaticDeployTest, DeployAfterAClientKilledMidUploadTakesItsLockOverAndSucceeds) {
  fixture_.WriteProject(env("static"));
  publishOldSite(docroot_);
  const std::string started = fixture_.AccountDir() + "/tar-started";
  // The first upload never ends; later ones are the real tar.
  fixture_.ReplaceServerTool("tar", "if [ -e " + core::ShellQuote(started) +
                                        " ]; then exec /bin/tar \"$@\"; fi\ntouch " +
                                        core::ShellQuote(started) + "\nexec sleep 60");
  const fs::path lock = fixture_.PrivateDir(docroot_) + "/lock";
  auto killed = std::async(std::launch::async, [&] { return fixture_.Run({"deploy", "--yes"}); });
  while (!fs::exists(started) &&
         killed.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
  }
  std::string owner = testing::ReadFile(lock / "owner");
  const auto pid = owner.find("pid=");
  ASSERT_NE(pid, std::string::npos) << owner;
  const pid_t client = static_cast<pid_t>(std::stol(owner.substr(pid + 4)));
  ASSERT_EQ(::kill(client, SIGKILL), 0);
  EXPECT_EQ(killed.get().status, 128 + SIGKILL);
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(fs::path(docroot_) / "old.html"));

  const RunResult r = fixture_.Run({"deploy", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = WithoutSeconds(r.out).text;
  const std::string warning =
      "⚠ Verrou de déploiement de boutique-zoe.fr repris : il était tenu par ";
  const auto at = out.find(ConnectLine(fixture_) + warning);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find(" (processus " + std::to_string(client) + ") depuis ", at), std::string::npos)
      << out;
  EXPECT_NE(out.find(", qui ne tourne plus\n" + kPublishWhole, at), std::string::npos) << out;
  EXPECT_EQ(Tree(docroot_), (Lines{".well-known/", ".well-known/acme-challenge/",
                                   ".well-known/acme-challenge/token", "cgi-bin/",
                                   "cgi-bin/form.cgi", "css/", "css/site.css", "index.html"}));
  EXPECT_FALSE(fs::exists(lock));
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "success");
}

// `deploy setup` of a static project is the same deploy, recorded as a setup, without hooks
// and without needing a Git remote.
TEST_F(StaticDeployTest, SetupOfAStaticProjectIsAStaticDeployWithoutHooks) {
  fixture_.WriteProject(env("static"));
  fixture_.Git({"remote", "remove", "origin"});

  const RunResult r = fixture_.Run({"deploy", "setup", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto out = WithoutSeconds(r.out);
  EXPECT_EQ(out.text, kHeader + kLeftOut + kFetch + ConnectLine(fixture_) + kPublish + kSuccess);
  EXPECT_FALSE(hooksRan());
  EXPECT_EQ(Tree(docroot_), (Lines{"css/", "css/site.css", "index.html"}));
  const auto posts = fixture_.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(ExpectRecord(posts[0], record("setup", "success")), out.seconds);
}

TEST_F(StaticDeployTest, WithoutYesANonInteractiveRunPublishesNothing) {
  fixture_.WriteProject(env("static"));
  for (const std::vector<std::string>& args :
       {Lines{"deploy"}, Lines{"deploy", "setup"}, Lines{"deploy", "--plain"}}) {
    const RunResult r = fixture_.Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHeader);
    EXPECT_EQ(r.err,
              "✖ confirmation requise pour cette action en environnement non interactif — "
              "relancez avec --yes\n");
  }
  EXPECT_FALSE(hooksRan());
  EXPECT_TRUE(fixture_.Api().Requests().empty());
  EXPECT_FALSE(fs::exists(docroot_));
}

}  // namespace
}  // namespace brenvik
