// The static deploy for real: its commands run in /bin/sh against a local directory playing the
// server (its HOME holds the private directory), on a document root whose path holds spaces and
// a single quote.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "deploy/private_dir.h"
#include "deploy/quiet_runner.h"
#include "deploy/recorder.h"
#include "deploy/shell_server.h"
#include "deploy/static_deployer.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;
using brenvik::testing::ReadFile;
using brenvik::testing::WriteFile;
using Tree = std::vector<std::string>;

class StaticOnServer : public ::testing::Test {
 protected:
  StaticOnServer()
      : server_(tmp_ / "server"),
        docroot_(tmp_ / "server/home/o'neil/public html"),
        build_(tmp_ / "dist"),
        quiet_(server_),
        incremental_(server_.Incremental()) {
    WriteFile(build_ / "index.html", "new site");
    WriteFile(build_ / "assets/app.js", "app");
    WriteFile(build_ / ".well-known/security.txt", "Contact: x");
  }

  StaticDeployer deployer() {
    return StaticDeployer{.Uploader = &server_,
                          .SSH = quiet_,
                          .Docroot = docroot_.string(),
                          .Reporter = &steps_,
                          .Incremental = &incremental_,
                          .Notes = &steps_};
  }
  fs::path privateDir() const {
    return server_.root / "home/.brenvik/deploy" / PrivateDirName(docroot_.string());
  }
  fs::path sibling(const std::string& suffix) const { return docroot_.string() + suffix; }
  // Nothing of ours is left anywhere but the lock-free private directory and its manifest.
  void expectNoLeftovers() const {
    for (const char* suffix : {".bv-deploy-tmp", ".bv-deploy-old", ".bv-deploy-manifest"}) {
      EXPECT_FALSE(fs::exists(sibling(suffix))) << suffix;
    }
    EXPECT_FALSE(fs::exists(privateDir() / "staging"));
    EXPECT_FALSE(fs::exists(privateDir() / "old"));
    EXPECT_TRUE(fs::is_regular_file(privateDir() / "manifest"));
  }

  brenvik::testing::TempDir tmp_;
  fakes::ShellServer server_;
  fs::path docroot_, build_;
  QuietRunner quiet_;
  IncrementalUpload incremental_;
  fakes::Recorder steps_;
};

TEST_F(StaticOnServer, SwapSparesWellKnownAndCgiBinAndRemovesEverythingElse) {
  WriteFile(docroot_ / ".well-known/acme-challenge/token", "proof");
  WriteFile(docroot_ / "cgi-bin/form.cgi", "#!/bin/sh");
  WriteFile(docroot_ / ".htaccess", "RewriteEngine On");
  WriteFile(docroot_ / "old.html", "old site");
  WriteFile(docroot_ / "old/page.html", "old page");
  // Left by an earlier upload that failed half-way: must not be published.
  WriteFile(privateDir() / "staging/stale.js", "stale");

  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(brenvik::testing::Tree(docroot_),
            (Tree{".well-known/", ".well-known/acme-challenge/", ".well-known/acme-challenge/token",
                  ".well-known/security.txt", "assets/", "assets/app.js", "cgi-bin/",
                  "cgi-bin/form.cgi", "index.html"}));
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "new site");
  expectNoLeftovers();
  // A site was there, but no manifest said what it was.
  EXPECT_EQ(steps_.journal, (Tree{"step: Upload du build vers un dossier temporaire...",
                                  "info: Tout le site est envoyé : aucun manifeste du "
                                  "déploiement précédent",
                                  "step: Remplacement du contenu du docroot..."}));
}

TEST_F(StaticOnServer, MissingDocrootIsCreatedAndFilled) {
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(brenvik::testing::Tree(docroot_), (Tree{".well-known/", ".well-known/security.txt",
                                                    "assets/", "assets/app.js", "index.html"}));
  expectNoLeftovers();
}

TEST_F(StaticOnServer, DocrootLinkedToADirectoryIsSwappedThroughTheLink) {
  // Shared hosting often makes public_html a link to the real directory.
  const fs::path real = tmp_ / "server/home/o'neil/www data";
  WriteFile(real / "old.html", "old site");
  WriteFile(real / ".well-known/security.txt", "Contact: old");
  fs::create_directories(docroot_.parent_path());
  fs::create_directory_symlink(real, docroot_);

  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_TRUE(fs::is_symlink(docroot_));
  EXPECT_EQ(brenvik::testing::Tree(real), (Tree{".well-known/", ".well-known/security.txt",
                                                "assets/", "assets/app.js", "index.html"}));
  EXPECT_EQ(ReadFile(real / ".well-known/security.txt"), "Contact: x");
  expectNoLeftovers();
}

// Whatever the document root's spelling or links, the server itself refuses to empty the login
// directory (the server's HOME) or a directory above it.
TEST_F(StaticOnServer, DocrootResolvingToTheLoginDirectoryOrAboveIsRefusedByTheServer) {
  const fs::path home = server_.root / "home";
  WriteFile(home / ".ssh/authorized_keys", "key");
  WriteFile(home / "mail/inbox", "mail");
  // What is not the deploy's own.
  const auto accountFiles = [&] {
    Tree files;
    for (const std::string& path : brenvik::testing::Tree(server_.root)) {
      if (!path.starts_with("home/.brenvik/")) files.push_back(path);
    }
    return files;
  };
  const auto before = accountFiles();
  for (const fs::path& target : {home, server_.root}) {
    SCOPED_TRACE(target.string());
    const fs::path link = tmp_ / "www";
    fs::remove(link);
    fs::create_directory_symlink(target, link);
    StaticDeployer d = deployer();
    d.Docroot = link.string();

    const core::Status st = d.Deploy(build_.string());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "remplacement du docroot : Process exited with status 1\n"
              "docroot refusé : " +
                  fs::canonical(target).string() +
                  " est le dossier de connexion ou l'un de ses parents — "
                  "rien n'a été supprimé");
    EXPECT_EQ(accountFiles(), before);
  }
}

// Old content left aside by an earlier deploy (its removal failed), in either layout, does not
// stand in the way.
TEST_F(StaticOnServer, OldContentLeftAsideByAnEarlierDeployIsClearedFirst) {
  WriteFile(docroot_ / "old.html", "old site");
  WriteFile(privateDir() / "old/older.html", "older site");
  WriteFile(privateDir() / "old.123/oldest.html", "oldest site");
  WriteFile(sibling(".bv-deploy-old/older.html"), "older site");
  WriteFile(sibling(".bv-deploy-tmp/partial.html"), "a failed upload");
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "new site");
  EXPECT_FALSE(fs::exists(docroot_ / "old.html"));
  EXPECT_FALSE(fs::exists(privateDir() / "old.123"));
  expectNoLeftovers();
}

// A failure once the old site is aside puts it back whole, and the new files go.
TEST_F(StaticOnServer, SwapFailingHalfWayPutsTheOldSiteBack) {
  WriteFile(docroot_ / "index.html", "old site");
  WriteFile(docroot_ / "old/page.html", "old page");
  WriteFile(docroot_ / ".well-known", "a file where the build has a directory");
  const auto before = brenvik::testing::Tree(docroot_);

  const core::Status st = deployer().Deploy(build_.string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().ends_with(
      "\nremplacement annulé : l'ancien contenu du docroot est remis en place"))
      << st.error().Message();
  EXPECT_EQ(brenvik::testing::Tree(docroot_), before);
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "old site");
  EXPECT_FALSE(fs::exists(privateDir() / "old"));
}

TEST_F(StaticOnServer, FailedSwapCarriesTheRemoteOutput) {
  // A document root that is a file: mkdir -p fails and nothing is deleted.
  WriteFile(docroot_, "not a directory");
  const core::Status st = deployer().Deploy(build_.string());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with(
      "remplacement du docroot : Process exited with status 1\nmkdir: "))
      << st.error().Message();
  EXPECT_EQ(ReadFile(docroot_), "not a directory");
  EXPECT_TRUE(fs::exists(privateDir() / "staging/index.html"));  // for the next deploy to clear
}

// The document roots of other sites inside this one are never touched, at the top or deeper;
// the directories that lead to a deeper one stay, and their other entries are replaced like the
// rest. Twice: the re-deploy, from the manifest, spares them too.
TEST_F(StaticOnServer, OtherSitesInsideTheDocrootAreSparedAtAnyDepth) {
  WriteFile(docroot_ / "shop/index.php", "the shop");
  WriteFile(docroot_ / "sites/blog/index.html", "the blog");
  WriteFile(docroot_ / "sites/page.html", "the old site's own page");
  WriteFile(docroot_ / "old.html", "old site");
  WriteFile(build_ / "sites/new.html", "a new page");
  StaticDeployer d = deployer();
  d.OtherSites = {{"shop.fr", docroot_.string() + "/shop/"},
                  {"blog.fr", docroot_.string() + "/sites/blog"}};
  const Tree published = {".well-known/",   ".well-known/security.txt",
                          "assets/",        "assets/app.js",
                          "index.html",     "shop/",
                          "shop/index.php", "sites/",
                          "sites/blog/",    "sites/blog/index.html",
                          "sites/new.html"};
  for (int deploy = 0; deploy < 2; ++deploy) {
    SCOPED_TRACE(deploy);
    steps_.journal.clear();
    ASSERT_TRUE(d.Deploy(build_.string()));
    EXPECT_EQ(brenvik::testing::Tree(docroot_), published);
    EXPECT_EQ(steps_.journal[1],
              "info: Sites d'autres domaines gardés tels quels dans le docroot : shop (shop.fr), "
              "sites/blog (blog.fr)");
    const std::string manifest = ReadFile(privateDir() / "manifest");
    EXPECT_EQ(manifest.find("shop"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("blog"), std::string::npos) << manifest;
    expectNoLeftovers();
    WriteFile(build_ / "index.html", "newer site");
  }
  EXPECT_EQ(ReadFile(docroot_ / "shop/index.php"), "the shop");
  EXPECT_EQ(ReadFile(docroot_ / "sites/blog/index.html"), "the blog");
}

// The files of the earlier layout, beside the document root, are moved into the private
// directory once; the manifest keeps the next deploy a small one.
TEST_F(StaticOnServer, EarlierLayoutIsMovedIntoThePrivateDirectoryOnce) {
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  fs::rename(privateDir() / "manifest", sibling(".bv-deploy-manifest"));
  WriteFile(sibling(".bv-deploy-tmp/stale.js"), "stale");
  struct stat kept {};
  ASSERT_EQ(::stat((docroot_ / "assets/app.js").c_str(), &kept), 0);

  WriteFile(build_ / "index.html", "newer site");
  steps_.journal.clear();
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  expectNoLeftovers();
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "newer site");
  struct stat now {};
  ASSERT_EQ(::stat((docroot_ / "assets/app.js").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, kept.st_ino) << "an unchanged file is not sent again";
  EXPECT_EQ(steps_.journal.size(), 2u) << ::testing::PrintToString(steps_.journal);
}

// The swap renames between the document root and the staging and old-content directories: with
// the private directory on another file system, they go beside the document root.
TEST_F(StaticOnServer, PrivateDirectoryOnAnotherFileSystemStagesBesideTheDocroot) {
  struct stat shm {
  }, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string made = "/dev/shm/brenvik-test-XXXXXX";
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path elsewhere = made;
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
      &elsewhere, [](const fs::path* dir) { fs::remove_all(*dir); });
  fs::create_directories(server_.root / "home");
  fs::create_directory_symlink(elsewhere / "brenvik", server_.root / "home/.brenvik");
  fs::create_directories(elsewhere / "brenvik");
  WriteFile(docroot_ / "old.html", "old site");

  for (int deploy = 0; deploy < 2; ++deploy) {
    steps_.journal.clear();
    ASSERT_TRUE(deployer().Deploy(build_.string()));
    EXPECT_EQ(steps_.journal[1],
              "info: Dossiers de travail à côté du docroot (" + sibling(".bv-deploy-tmp").string() +
                  ", .bv-deploy-old) : " + (elsewhere / "brenvik/deploy").string() + "/" +
                  PrivateDirName(docroot_.string()) +
                  " est sur un autre système de fichiers que lui");
    EXPECT_EQ(ReadFile(docroot_ / "index.html"), "new site");
    EXPECT_FALSE(fs::exists(docroot_ / "old.html"));
    expectNoLeftovers();
  }
}

}  // namespace
}  // namespace brenvik::deploy
