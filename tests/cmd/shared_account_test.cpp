// Static deploys on an account the way cPanel users have them, on the built program against the
// sandbox API and the sandbox sshd account: a subdomain served from inside the main site, a
// directory the account made read-only, what a deploy keeps left in strange states, two deploys
// from two containers at once, a lock left by a machine that crashed; and what is published of
// a local tree (its empty directories, never its secrets).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "core/text.h"
#include "deploy_expect.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::DeployFixture;
using testing::ErrorText;
using testing::ReadFile;
using testing::RunResult;
using testing::Tree;
using testing::WriteFile;
using Lines = std::vector<std::string>;

const std::string kShop = "shop.boutique-zoe.fr";

class SharedAccount {
 public:
  SharedAccount() : docroot(fixture.AccountDir() + "/public_html") {
    fixture.SetTarget(docroot, docroot);
    fixture.Commit({{"README", "two sites"}});
  }

  // A static site of `domain` published from `outputDir` of the project.
  config::EnvConfig site(const std::string& domain, const std::string& outputDir) const {
    config::EnvConfig env = fixture.ProjectEnv();
    env.Domain = domain;
    env.Build.Type = "static";
    env.Build.Assets.OutputDir = outputDir;
    return env;
  }
  RunResult deploy(const config::EnvConfig& env) {
    fixture.WriteProject(env);
    return fixture.Run({"deploy", "--yes"});
  }
  void build(const std::string& outputDir, const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files)
      WriteFile(fixture.ProjectDir() / outputDir / path, content);
  }
  void account(const std::string& command) {
    const RunResult r = fixture.AccountShell(command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
  }
  // What the deploys left of theirs in the account, out of its private directory: nothing.
  Lines oursOutsideThePrivateDirectory() const {
    Lines found;
    for (const std::string& path : Tree(fixture.AccountDir())) {
      if (!path.starts_with(".brenvik/") && path.find(".bv-deploy") != std::string::npos) {
        found.push_back(path);
      }
    }
    return found;
  }
  // Nothing but the manifest stays in the private directory after a deploy.
  void expectOnlyTheManifestKept(const std::string& target) const {
    for (const char* gone : {"/staging", "/old", "/lock"}) {
      EXPECT_FALSE(fs::exists(fixture.PrivateDir(target) + gone)) << gone;
    }
    EXPECT_TRUE(fs::is_regular_file(fixture.PrivateDir(target) + "/manifest"));
  }

  DeployFixture fixture;
  std::string docroot;
};

// --- a subdomain served from inside the main site ----------------------------------------------

struct Layout {
  std::string shopPath;  // the shop's document root, relative to the main one
  bool shopFirst;
};

class NestedSiteTest : public ::testing::TestWithParam<Layout> {};

// Both sites exact after each deploy, in both orders, with the shop at the top of the main site
// or deeper (where the main site's own files beside it are replaced like the rest); nothing of
// the deploys inside either document root.
TEST_P(NestedSiteTest, EachDeploySparesTheOtherSite) {
  const Layout& layout = GetParam();
  SharedAccount a;
  const std::string shopRoot = a.docroot + "/" + layout.shopPath;
  a.fixture.AddDomain(kShop, shopRoot);
  a.build("main", {{"index.html", "main v1"}, {"about.html", "about"}});
  if (layout.shopPath != "shop") a.build("main", {{"sites/page.html", "main's own page"}});
  a.build("shop-site", {{"index.html", "shop v1"}, {"cart/index.html", "cart"}});
  Lines mainTree = {"about.html", "index.html"};
  if (layout.shopPath != "shop")
    mainTree = {"about.html", "index.html", "sites/", "sites/page.html"};
  const Lines shopTree = {"cart/", "cart/index.html", "index.html"};

  const auto deployMain = [&] {
    const RunResult r = a.deploy(a.site(DeployFixture::kDomain, "main"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ℹ Sites d'autres domaines gardés tels quels dans le docroot : " +
                         layout.shopPath + " (" + kShop + ")\n"),
              std::string::npos)
        << r.out;
    // The shop is no drift to undo: a re-deploy sends what changed only.
    EXPECT_EQ(r.out.find("Tout le site est envoyé : aucun"), std::string::npos) << r.out;
  };
  const auto deployShop = [&] {
    const RunResult r = a.deploy(a.site(kShop, "shop-site"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  const auto expectBothSites = [&] {
    Lines both = mainTree;
    for (const std::string& path : shopTree) both.push_back(layout.shopPath + "/" + path);
    for (std::string dir = layout.shopPath;; dir = fs::path(dir).parent_path().string()) {
      both.push_back(dir + "/");
      if (dir.find('/') == std::string::npos) break;
    }
    std::sort(both.begin(), both.end());
    both.erase(std::unique(both.begin(), both.end()), both.end());
    EXPECT_EQ(Tree(a.docroot), both);
    EXPECT_EQ(Tree(shopRoot), shopTree);
    EXPECT_EQ(ReadFile(shopRoot + "/index.html"), "shop v1");
    EXPECT_EQ(a.oursOutsideThePrivateDirectory(), Lines{});
  };

  if (layout.shopFirst) deployShop();
  deployMain();
  if (!layout.shopFirst) deployShop();
  expectBothSites();
  a.expectOnlyTheManifestKept(a.docroot);
  a.expectOnlyTheManifestKept(shopRoot);
  const std::string manifest = ReadFile(a.fixture.PrivateDir(a.docroot) + "/manifest");
  EXPECT_EQ(manifest.find("cart"), std::string::npos) << manifest;

  // Re-deploys of both, the main one with a change.
  a.build("main", {{"index.html", "main v2"}});
  deployMain();
  deployShop();
  expectBothSites();
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "main v2");
}

INSTANTIATE_TEST_SUITE_P(Layouts, NestedSiteTest,
                         ::testing::Values(Layout{"shop", true}, Layout{"shop", false},
                                           Layout{"sites/shop", true}, Layout{"sites/shop", false}),
                         [](const auto& param) {
                           return std::string(param.param.shopPath == "shop" ? "AtTheTop"
                                                                             : "Deeper") +
                                  (param.param.shopFirst ? "_ShopFirst" : "_MainFirst");
                         });

TEST(SharedAccountTest, ABuildTakingTheOtherSitesPlaceIsRefusedBeforeAnyChange) {
  SharedAccount a;
  a.fixture.AddDomain(kShop, a.docroot + "/shop");
  a.build("shop-site", {{"index.html", "shop"}});
  ASSERT_EQ(a.deploy(a.site(kShop, "shop-site")).status, 0);
  a.build("main", {{"index.html", "main"}, {"shop/index.html", "the main site's idea of a shop"}});
  a.account("echo old > " + core::ShellQuote(a.docroot + "/old.html"));
  const auto before = testing::TreeState(a.docroot);

  const RunResult r = a.deploy(a.site(DeployFixture::kDomain, "main"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ErrorText(r), "déploiement : build refusé : il contient « shop », là où " + kShop +
                              " est servi (" + a.docroot +
                              "/shop) — le publier écraserait ce site ; renommez-le dans le "
                              "build ou changez le document root de " +
                              kShop);
  EXPECT_EQ(testing::TreeDifferences(before, testing::TreeState(a.docroot)), Lines{});
}

// --- what a deploy meets on the server ---------------------------------------------------------

// A directory the account made read-only, in the site online before the first deploy and after
// it: each deploy succeeds, and the next one too.
TEST(SharedAccountTest, ReadOnlyDirectoriesOnTheServerBlockNoDeploy) {
  SharedAccount a;
  const config::EnvConfig main = a.site(DeployFixture::kDomain, "main");
  a.build("main", {{"index.html", "v1"}});
  const std::string d = core::ShellQuote(a.docroot);
  a.account("mkdir -p " + d + "/by-hand && echo h > " + d + "/by-hand/h && chmod 555 " + d +
            "/by-hand");
  for (int deploy = 0; deploy < 3; ++deploy) {
    SCOPED_TRACE(deploy);
    if (deploy == 1) {
      a.account("mkdir " + d + "/locked && echo s > " + d + "/locked/s && chmod 555 " + d +
                "/locked");
    }
    a.build("main", {{"index.html", "v" + std::to_string(deploy + 1)}});
    const RunResult r = a.deploy(main);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Tree(a.docroot), Lines{"index.html"});
    EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "v" + std::to_string(deploy + 1));
    a.expectOnlyTheManifestKept(a.docroot);
  }
}

// What a deploy keeps, left in strange states (by hand, by a crash): cleared or ignored with a
// whole upload, never a stuck deploy; the deploy after it is a small one again.
TEST(SharedAccountTest, WhatADeployKeepsInAStrangeStateNeverBlocksTheNext) {
  SharedAccount a;
  const config::EnvConfig main = a.site(DeployFixture::kDomain, "main");
  a.build("main", {{"index.html", "v1"}, {"css/site.css", "css"}});
  ASSERT_EQ(a.deploy(main).status, 0);
  const std::string e = core::ShellQuote(a.fixture.PrivateDir(a.docroot));
  a.account("cd " + e + " && rm manifest && mkdir -p manifest/x manifest.new staging/d old/d && " +
            "echo f > staging/d/f && echo f > old/d/f && chmod 555 manifest/x staging/d old/d " +
            "staging && echo no > lock");

  a.build("main", {{"index.html", "v2"}});
  RunResult r = a.deploy(main);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ℹ Tout le site est envoyé : aucun manifeste du déploiement précédent\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "v2");
  a.expectOnlyTheManifestKept(a.docroot);

  a.build("main", {{"index.html", "v3"}});
  r = a.deploy(main);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Tout le site est envoyé"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "v3");
}

// Ctrl+C while a re-deploy copies the site on the server: that step ends, nothing more starts,
// the site online stays as it was, the lock is released, and the next deploy goes through.
TEST(SharedAccountTest, CtrlCDuringARedeployStopsBeforeItsNextStep) {
  SharedAccount a;
  a.fixture.WriteProject(a.site(DeployFixture::kDomain, "main"));
  a.build("main", {{"index.html", "v1"}, {"css/site.css", "css"}});
  ASSERT_EQ(a.fixture.Run({"deploy", "--yes"}).status, 0);
  a.build("main", {{"index.html", "v2"}});
  const std::string held = core::ShellQuote(a.fixture.AccountDir() + "/held");
  const std::string go = a.fixture.AccountDir() + "/go";
  a.fixture.ReplaceServerTool("cp", "if [ \"$1\" = -al ]; then touch " + held + "; while [ ! -e " +
                                        core::ShellQuote(go) +
                                        " ]; do sleep 0.1; done; fi\nexec /bin/cp \"$@\"");
  auto running = std::async(std::launch::async, [&] { return a.fixture.Run({"deploy", "--yes"}); });
  const fs::path owner = a.fixture.PrivateDir(a.docroot) + "/lock/owner";
  while (!fs::exists(a.fixture.AccountDir() + "/held") &&
         running.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
  }
  pid_t holder = -1;
  for (const std::string& line : testing::Lines(ReadFile(owner))) {
    if (line.starts_with("pid=")) holder = static_cast<pid_t>(std::stol(line.substr(4)));
  }
  ASSERT_GT(holder, 0);
  ASSERT_EQ(::kill(holder, SIGINT), 0);
  WriteFile(go, "");

  const RunResult r = running.get();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(ErrorText(r),
            "déploiement : upload du build : interrompu à la demande de l'utilisateur");
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "v1");
  EXPECT_EQ(Tree(a.docroot), (Lines{"css/", "css/site.css", "index.html"}));
  EXPECT_FALSE(fs::exists(owner));
  const RunResult next = a.fixture.Run({"deploy", "--yes"});
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "v2");
}

// --- the lock ----------------------------------------------------------------------------------

// Two CI jobs of one image on one host: the same host name, the same machine, two process-id
// namespaces where both deploys are process 1. Neither may take the other's lock.
TEST(SharedAccountTest, DeploysFromTwoProcessNamespacesRefuseEachOther) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) {
    GTEST_SKIP() << "new process-id namespaces need root and unshare";
  }
  SharedAccount a;
  a.fixture.WriteProject(a.site(DeployFixture::kDomain, "main"));
  a.build("main", {{"index.html", "from the first job"}});
  const std::string started = a.fixture.AccountDir() + "/tar-started";
  const std::string go = a.fixture.AccountDir() + "/go";
  // The first upload waits until the test lets it go.
  a.fixture.ReplaceServerTool("tar", "if [ ! -e " + core::ShellQuote(started) + " ]; then touch " +
                                         core::ShellQuote(started) + "; while [ ! -e " +
                                         core::ShellQuote(go) +
                                         " ]; do sleep 0.1; done; fi\nexec /bin/tar \"$@\"");
  const auto inNamespace = [&] {
    testing::RunOptions options;
    options.env = a.fixture.UserEnv();
    options.workDir = a.fixture.ProjectDir().string();
    return testing::RunProgram(
        "/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", BRENVIK_BINARY, "deploy", "--yes"},
        options);
  };
  auto first = std::async(std::launch::async, inNamespace);
  while (!fs::exists(started) &&
         first.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
  }
  ASSERT_TRUE(fs::exists(started));

  const RunResult second = inNamespace();
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  const std::string error = ErrorText(second);
  EXPECT_TRUE(error.starts_with("déploiement de boutique-zoe.fr déjà en cours, lancé par "))
      << error;
  EXPECT_NE(error.find(" (processus 1) depuis "), std::string::npos) << error;
  EXPECT_EQ(second.out.find("repris"), std::string::npos) << second.out;

  WriteFile(go, "");
  const RunResult r = first.get();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(a.docroot + "/index.html"), "from the first job");
  EXPECT_FALSE(fs::exists(a.fixture.PrivateDir(a.docroot) + "/lock"));
}

// A lock nobody renewed for more than a day (its machine crashed) is taken over; a recent one of
// another machine, or one of the earlier version, is not.
TEST(SharedAccountTest, OnlyALockOlderThanTheLeaseIsTakenOverFromAnotherMachine) {
  SharedAccount a;
  a.fixture.WriteProject(a.site(DeployFixture::kDomain, "main"));
  a.build("main", {{"index.html", "v1"}});
  const std::string lock = a.fixture.PrivateDir(a.docroot) + "/lock";
  const std::string earlier = a.docroot + ".bv-deploy-lock";
  const std::string owner =
      "printf '%s\\n' user=ci host=runner pid=7 'since=2025-03-01 09:00:00 +0000' "
      "'machine=other-boot - pid:[1]' started=42 > ";
  const struct {
    std::string path;
    bool aged;
    bool taken;
  } cases[] = {
      {lock, false, false}, {earlier, false, false}, {earlier, true, true}, {lock, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.aged ? " aged" : ""));
    const std::string q = core::ShellQuote(c.path);
    a.account("rm -rf " + core::ShellQuote(lock) + " " + core::ShellQuote(earlier) +
              " && mkdir -p " + q + " && " + owner + q + "/owner" +
              (c.aged ? " && touch -d '25 hours ago' " + q + "/owner" : ""));
    const RunResult r = a.fixture.Run({"deploy", "--yes"});
    if (!c.taken) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(ErrorText(r),
                "déploiement de boutique-zoe.fr déjà en cours, lancé par ci@runner (processus 7) "
                "depuis 2025-03-01 09:00:00 +0000 — s'il ne tourne plus, supprimez son verrou "
                "sur le serveur : rm -rf " +
                    q + " (passé 24 h, il est repris de lui-même)");
      EXPECT_TRUE(fs::exists(c.path + "/owner"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("⚠ Verrou de déploiement de boutique-zoe.fr repris : il était tenu par "
                         "ci@runner (processus 7) depuis 2025-03-01 09:00:00 +0000, sans "
                         "nouvelles depuis plus de 24 h\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(c.path));
  }
}

// --- what is published -------------------------------------------------------------------------

// Empty directories are published, on a whole upload and on a re-deploy alike.
TEST(SharedAccountTest, EmptyDirectoriesArePublished) {
  SharedAccount a;
  const config::EnvConfig main = a.site(DeployFixture::kDomain, "main");
  a.build("main", {{"index.html", "v1"}});
  fs::create_directories(a.fixture.ProjectDir() / "main/uploads");
  fs::create_directories(a.fixture.ProjectDir() / "main/cache/views");
  ASSERT_EQ(a.deploy(main).status, 0);
  EXPECT_EQ(Tree(a.docroot), (Lines{"cache/", "cache/views/", "index.html", "uploads/"}));

  fs::remove(a.fixture.ProjectDir() / "main/uploads");
  fs::create_directories(a.fixture.ProjectDir() / "main/tmp");
  a.build("main", {{"cache/views/page.php", "view"}});
  const RunResult r = a.deploy(main);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Tout le site est envoyé"), std::string::npos) << r.out;
  EXPECT_EQ(Tree(a.docroot),
            (Lines{"cache/", "cache/views/", "cache/views/page.php", "index.html", "tmp/"}));
}

// Every entry named .env or .env.* stays home, a directory too, and each one is counted.
TEST(SharedAccountTest, SecretsStayHomeEvenAsDirectoriesAndAreAllCounted) {
  SharedAccount a;
  a.build("site", {{"index.html", "i"},
                   {".env", "A=1"},
                   {".env.example", "A="},
                   {"sub/.env.local", "B=1"},
                   {"config/.env/database", "C=1"},
                   {"config/app.json", "{}"}});
  const RunResult r = a.deploy(a.site(DeployFixture::kDomain, "site"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ℹ Laissés de côté : 3 fichiers de secrets (.env)\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Tree(a.docroot), (Lines{".env.example", "config/", "config/app.json", "index.html"}));
}

}  // namespace
}  // namespace brenvik
