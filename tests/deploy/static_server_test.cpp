// The static deploy for real: the swap command runs in /bin/sh against a local directory playing
// the server, on a document root whose path holds spaces and a single quote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
        tmpDir_(docroot_.string() + ".bv-deploy-tmp"),
        build_(tmp_ / "dist"),
        quiet_(server_) {
    WriteFile(build_ / "index.html", "new site");
    WriteFile(build_ / "assets/app.js", "app");
    WriteFile(build_ / ".well-known/security.txt", "Contact: x");
  }

  StaticDeployer deployer() {
    return StaticDeployer{
        .Uploader = &server_, .SSH = quiet_, .Docroot = docroot_.string(), .Reporter = &steps_};
  }

  brenvik::testing::TempDir tmp_;
  fakes::ShellServer server_;
  fs::path docroot_, tmpDir_, build_;
  QuietRunner quiet_;
  fakes::Recorder steps_;
};

TEST_F(StaticOnServer, SwapSparesWellKnownAndCgiBinAndRemovesEverythingElse) {
  WriteFile(docroot_ / ".well-known/acme-challenge/token", "proof");
  WriteFile(docroot_ / "cgi-bin/form.cgi", "#!/bin/sh");
  WriteFile(docroot_ / ".htaccess", "RewriteEngine On");
  WriteFile(docroot_ / "old.html", "old site");
  WriteFile(docroot_ / "old/page.html", "old page");
  // Left by an earlier upload that failed half-way: must not be published.
  WriteFile(tmpDir_ / "stale.js", "stale");

  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(brenvik::testing::Tree(docroot_),
            (Tree{".well-known/", ".well-known/acme-challenge/", ".well-known/acme-challenge/token",
                  ".well-known/security.txt", "assets/", "assets/app.js", "cgi-bin/",
                  "cgi-bin/form.cgi", "index.html"}));
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "new site");
  EXPECT_FALSE(fs::exists(tmpDir_));
  EXPECT_FALSE(fs::exists(docroot_.string() + ".bv-deploy-old"));
  EXPECT_EQ(steps_.journal, (Tree{"step: Upload du build vers un dossier temporaire...",
                                  "step: Remplacement du contenu du docroot..."}));
}

TEST_F(StaticOnServer, MissingDocrootIsCreatedAndFilled) {
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(brenvik::testing::Tree(docroot_), (Tree{".well-known/", ".well-known/security.txt", "assets/",
                                             "assets/app.js", "index.html"}));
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
  EXPECT_EQ(brenvik::testing::Tree(real), (Tree{".well-known/", ".well-known/security.txt", "assets/",
                                         "assets/app.js", "index.html"}));
  EXPECT_EQ(ReadFile(real / ".well-known/security.txt"), "Contact: x");
  EXPECT_FALSE(fs::exists(tmpDir_));
}

// Whatever the document root's spelling or links, the server itself refuses to empty the login
// directory (the server's HOME) or a directory above it.
TEST_F(StaticOnServer, DocrootResolvingToTheLoginDirectoryOrAboveIsRefusedByTheServer) {
  const fs::path home = server_.root / "home";
  WriteFile(home / ".ssh/authorized_keys", "key");
  WriteFile(home / "mail/inbox", "mail");
  const auto before = brenvik::testing::Tree(server_.root);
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
    EXPECT_EQ(brenvik::testing::Tree(server_.root), before);
    fs::remove_all(link.string() + ".bv-deploy-tmp");
  }
}

// An aside directory left by an earlier deploy (its removal failed) does not stand in the way.
TEST_F(StaticOnServer, OldContentLeftAsideByAnEarlierDeployIsClearedFirst) {
  WriteFile(docroot_ / "old.html", "old site");
  WriteFile(docroot_.string() + ".bv-deploy-old/older.html", "older site");
  ASSERT_TRUE(deployer().Deploy(build_.string()));
  EXPECT_EQ(ReadFile(docroot_ / "index.html"), "new site");
  EXPECT_FALSE(fs::exists(docroot_ / "old.html"));
  EXPECT_FALSE(fs::exists(docroot_.string() + ".bv-deploy-old"));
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
  EXPECT_FALSE(fs::exists(docroot_.string() + ".bv-deploy-old"));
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
  EXPECT_TRUE(fs::exists(tmpDir_ / "index.html"));  // left for the next deploy to clear
}

}  // namespace
}  // namespace brenvik::deploy
