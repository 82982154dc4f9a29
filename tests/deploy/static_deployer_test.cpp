#include "deploy/static_deployer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;
using Journal = std::vector<std::string>;

const std::string kSwap =
    "mkdir -p '/home/u/public_html' && find '/home/u/public_html'/ -mindepth 1 -maxdepth 1 ! "
    "-name '.well-known' ! -name 'cgi-bin' -exec rm -rf {} + && cp -a "
    "'/home/u/public_html.bv-deploy-tmp'/. '/home/u/public_html'/ && rm -rf "
    "'/home/u/public_html.bv-deploy-tmp'";

StaticDeployer deployer(Recorder& rec) {
  return StaticDeployer{
      .Uploader = &rec, .SSH = rec, .Docroot = "/home/u/public_html", .Reporter = &rec};
}

TEST(SwapDocrootCmd, SparesThePreservedNamesAndQuotesEveryPath) {
  EXPECT_EQ(swapDocrootCmd("/home/u/public_html", "/home/u/public_html.bv-deploy-tmp"), kSwap);
  EXPECT_EQ(swapDocrootCmd("/home/o'neil/public html", "/home/o'neil/public html.bv-deploy-tmp"),
            "mkdir -p '/home/o'\\''neil/public html' && find '/home/o'\\''neil/public html'/ "
            "-mindepth 1 -maxdepth 1 ! -name '.well-known' ! -name 'cgi-bin' -exec rm -rf {} + && "
            "cp -a '/home/o'\\''neil/public html.bv-deploy-tmp'/. '/home/o'\\''neil/public html'/ "
            "&& rm -rf '/home/o'\\''neil/public html.bv-deploy-tmp'");
}

TEST(StaticDeploy, EmptiesTheTemporaryDirectoryUploadsThenSwaps) {
  Recorder rec;
  ASSERT_TRUE(deployer(rec).Deploy("dist"));
  const Journal want = {
      "step: Upload du build vers un dossier temporaire...",
      "run: rm -rf '/home/u/public_html.bv-deploy-tmp'",
      "upload: dist -> /home/u/public_html.bv-deploy-tmp",
      "step: Remplacement du contenu du docroot...",
      "run: " + kSwap,
  };
  EXPECT_EQ(rec.journal, want);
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
