#include "deploy/static_deployer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;
using Journal = std::vector<std::string>;

StaticDeployer deployer(Recorder& rec) {
  return StaticDeployer{
      .Uploader = &rec, .SSH = rec, .Docroot = "/home/u/public_html", .Reporter = &rec};
}

const std::string kTmp = "'/home/u/public_html.bv-deploy-tmp'";
const std::string kAside = "'/home/u/public_html.bv-deploy-old'";

// What the swap does is tested on a real shell (static_server_test.cpp); here, what it is given.
TEST(SwapDocrootCmd, NamesItsThreeDirectoriesOnceEachQuoted) {
  EXPECT_TRUE(swapDocrootCmd("/home/u/public_html", "/home/u/public_html.bv-deploy-tmp")
                  .starts_with("D='/home/u/public_html'; S=" + kTmp + "; O=" + kAside + "; "));
  const std::string odd =
      swapDocrootCmd("/home/o'neil/public html", "/home/o'neil/public html.bv-deploy-tmp");
  EXPECT_TRUE(odd.starts_with(
      "D='/home/o'\\''neil/public html'; S='/home/o'\\''neil/public html.bv-deploy-tmp'; "
      "O='/home/o'\\''neil/public html.bv-deploy-old'; "))
      << odd;
  // Used through the variables only.
  EXPECT_EQ(odd.find("neil", odd.find("; ", odd.find("O='"))), std::string::npos);
  EXPECT_EQ(odd.find('\n'), std::string::npos);
}

TEST(StaticDeploy, EmptiesTheTemporaryDirectoryUploadsSwapsThenDropsTheOldContent) {
  Recorder rec;
  ASSERT_TRUE(deployer(rec).Deploy("dist"));
  const Journal want = {
      "step: Upload du build vers un dossier temporaire...",
      "run: rm -rf " + kTmp,
      "upload: dist -> /home/u/public_html.bv-deploy-tmp",
      "step: Remplacement du contenu du docroot...",
      "run: " + swapDocrootCmd("/home/u/public_html", "/home/u/public_html.bv-deploy-tmp"),
      "run: rm -rf " + kAside,
  };
  EXPECT_EQ(rec.journal, want);
}

// The new site is online: what of the old one stays is named, and the deploy succeeds.
TEST(StaticDeploy, OldContentThatCannotBeRemovedIsNamedInAWarning) {
  Recorder rec;
  rec.FailWhenContains(
      "run: rm -rf " + kAside,
      "Process exited with status 1\nrm: cannot remove 'data/f': Permission denied");
  ASSERT_TRUE(deployer(rec).Deploy("dist"));
  EXPECT_EQ(rec.journal.back(),
            "step: Avertissement : l'ancien contenu du docroot n'a pas pu être entièrement "
            "supprimé, il reste dans /home/u/public_html.bv-deploy-old (Process exited with "
            "status 1;rm: cannot remove 'data/f': Permission denied)");
}

TEST(StaticDeploy, TrailingSlashOnTheDocrootKeepsTheTemporaryDirectoryOutsideIt) {
  Recorder rec;
  StaticDeployer d = deployer(rec);
  d.Docroot = "/home/u/public_html/";
  ASSERT_TRUE(d.Deploy("dist"));
  EXPECT_EQ(rec.journal[2], "upload: dist -> /home/u/public_html.bv-deploy-tmp");
}

TEST(StaticDeploy, MissingUploaderOrDocrootFailsBeforeAnything) {
  struct Case {
    bool uploader;
    std::string docroot;
    std::string want;
  };
  const Case cases[] = {
      {false, "", "uploader non configuré"},
      {false, "/home/u/public_html", "uploader non configuré"},
      {true, "", "docroot cible non renseigné (public_dir vide)"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    StaticDeployer d = deployer(rec);
    d.Docroot = c.docroot;
    if (!c.uploader) d.Uploader = nullptr;
    const core::Status st = d.Deploy("dist");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_TRUE(rec.journal.empty());
  }
}

TEST(StaticDeploy, EachFailureStopsTheChainWithItsContext) {
  struct Case {
    std::string fragment;
    std::string want;
    std::size_t journalSize;
  };
  const Case cases[] = {
      {"run: rm -rf", "vidage du dossier temporaire : boom", 2},
      {"upload: ", "upload du build : boom", 3},
      {"mkdir -p", "remplacement du docroot : boom", 5},
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.FailWhenContains(c.fragment, "boom");
    const core::Status st = deployer(rec).Deploy("dist");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    ASSERT_NE(st.error().Cause(), nullptr);
    EXPECT_EQ(st.error().Cause()->Message(), "boom");
    EXPECT_EQ(rec.journal.size(), c.journalSize);
  }
}

// The swap empties the document root: a value that names the account, its home or a directory
// holding the application is refused before anything is uploaded.
TEST(ValidateDocroot, RefusesWhatWouldEmptyTheAccountOrTheApplication) {
  const std::string app = "/home/u/apps/shop";
  const std::string refused[] = {"/",
                                 "//",
                                 "~",
                                 "~/",
                                 ".",
                                 "./",
                                 "..",
                                 "../..",
                                 "~/..",
                                 "/home/u",
                                 "/home/u/",
                                 "/home",
                                 "/home/u/apps",
                                 "/home/u/apps/./",
                                 "/home/u/public_html/..",
                                 "/.."};
  for (const std::string& docroot : refused) {
    const core::Status st = ValidateDocroot(docroot, app);
    ASSERT_FALSE(st) << docroot;
    EXPECT_EQ(st.error().Message(),
              "docroot cible refusé (public_dir '" + docroot +
                  "') : le remplacer viderait le compte ou le dossier de l'application — "
                  "vérifiez le document root du domaine");
  }
  const std::string accepted[] = {"",  // Deploy reports the empty one itself
                                  "/home/u/public_html",
                                  "/home/u/apps/shop",
                                  "/home/u/apps/shop/public",
                                  "/home/u/apps/shopfront",
                                  "public_html",
                                  "~/public_html",
                                  "../public_html"};
  for (const std::string& docroot : accepted) EXPECT_TRUE(ValidateDocroot(docroot, app)) << docroot;
  // Relative paths are compared with relative ones only.
  EXPECT_FALSE(ValidateDocroot("apps", "apps/shop"));
  EXPECT_TRUE(ValidateDocroot("apps", "/home/u/apps/shop"));
}

}  // namespace
}  // namespace brenvik::deploy
