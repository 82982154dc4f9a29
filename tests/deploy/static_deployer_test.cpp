#include "deploy/static_deployer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "deploy/recorder.h"
#include "deploy/stop_on_request.h"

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

// The server's side of an incremental deploy, journaled into the recorder: "scan: <dir>",
// "read: <command>", "input: <command> <<< <input>", "files: <local> [<paths>] -> <remote>".
class IncrementalRecorder final : public TreeScanner,
                                  public OutputReader,
                                  public InputRunner,
                                  public FilesUploader {
 public:
  explicit IncrementalRecorder(Recorder& rec) : rec_(rec) {}

  core::Result<std::vector<LocalEntry>> Scan(const std::string& localDir) override {
    rec_.journal.push_back("scan: " + localDir);
    return local;
  }
  core::Result<std::string> ReadOutput(const std::string& command) override {
    rec_.journal.push_back("read: " + command);
    if (command.find(".bv-deploy-tmp") != std::string::npos) return staged;
    if (!command.starts_with("cat ")) return published.substr(published.find('\0') + 1);
    if (published.empty()) return core::Fail(core::Error("exit status 1"));
    return published;
  }
  core::Status RunWithInput(const std::string& command, std::string_view input) override {
    rec_.journal.push_back("input: " + command + " <<< " + std::string(input));
    return {};
  }
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary) override {
    std::string entry = "files: " + localDir + " [";
    for (const std::string& path : paths) entry += path + ";";
    rec_.journal.push_back(entry + "] -> " + remoteDir + " (" + std::string(summary) + ")");
    return {};
  }

  std::vector<LocalEntry> local = {{"a.html", EntryType::File, 0644, "A2"},
                                   {"b.html", EntryType::File, 0644, "B"}};
  // The manifest, a NUL and the listing: what ReadOutput answers, the listing alone when the
  // manifest is not asked for. Empty: there is no manifest.
  std::string published;
  // The listing of the staging directory: the local tree, unless a test says otherwise.
  std::string staged = std::string("f 644 0 1.0 ./a.html\0f 644 0 1.0 ./b.html\0", 42);

 private:
  Recorder& rec_;
};

// The site published last time: a.html (digest A), b.html (B) and old.html, as manifest and
// listing.
std::string publishedState() {
  using namespace std::string_literals;
  const std::vector<ServerEntry> listing = {{"a.html", EntryType::File, 0644, 1, "1.0"},
                                            {"b.html", EntryType::File, 0644, 1, "1.0"},
                                            {"old.html", EntryType::File, 0644, 1, "1.0"}};
  const Manifest manifest = BuildManifest(listing, {{"a.html", EntryType::File, 0644, "A"},
                                                    {"b.html", EntryType::File, 0644, "B"},
                                                    {"old.html", EntryType::File, 0644, "O"}});
  return FormatManifest(manifest) + "\0"s + "f 644 1 1.0 ./a.html\0f 644 1 1.0 ./b.html\0"s +
         "f 644 1 1.0 ./old.html\0"s;
}

const std::string kManifest = "'/home/u/public_html.bv-deploy-manifest'";

TEST(StaticDeploy, ARedeploySendsOnlyWhatChangedIntoALinkedCopyAndRecordsTheManifest) {
  Recorder rec;
  IncrementalRecorder server(rec);
  server.published = publishedState();
  IncrementalUpload incremental{server, server, server, server};
  StaticDeployer d = deployer(rec);
  d.Incremental = &incremental;
  ASSERT_TRUE(d.Deploy("dist"));

  ASSERT_EQ(rec.journal.size(), 13u);
  EXPECT_EQ(rec.journal[1], "scan: dist");
  EXPECT_TRUE(rec.journal[2].starts_with("read: cat " + kManifest + " && printf '\\0' && cd "))
      << rec.journal[2];
  // The manifest goes before anything changes; the changed a.html and the gone old.html are
  // removed from the linked copy before a.html is sent anew.
  EXPECT_EQ(rec.journal[3], "run: rm -rf " + kTmp + " && rm -f " + kManifest);
  EXPECT_TRUE(rec.journal[4].starts_with("run: mkdir " + kTmp + " && find '/home/u/public_html'/"))
      << rec.journal[4];
  EXPECT_EQ(rec.journal[5], "input: cd " + kTmp + " && xargs -0 rm -rf -- <<< " +
                                std::string("./a.html\0./old.html\0", 20));
  EXPECT_EQ(rec.journal[6],
            "files: dist [a.html;] -> /home/u/public_html.bv-deploy-tmp (1 fichier modifié, 1 "
            "supprimé)");
  // Checked before it goes online.
  EXPECT_TRUE(rec.journal[7].starts_with("read: cd " + kTmp + " && find ")) << rec.journal[7];
  EXPECT_EQ(rec.journal[8], "step: Remplacement du contenu du docroot...");
  EXPECT_TRUE(rec.journal[11].starts_with("read: cd '/home/u/public_html' && find "));
  EXPECT_TRUE(rec.journal[12].starts_with("input: cat > " + kManifest + ".new && mv -f "))
      << rec.journal[12];
}

TEST(StaticDeploy, WithoutAManifestLinksOrAFaithfulStagingTheWholeTreeIsSent) {
  enum class Fault { NoManifest, LinksRefused, StagingDiffers };
  for (const Fault fault : {Fault::NoManifest, Fault::LinksRefused, Fault::StagingDiffers}) {
    Recorder rec;
    IncrementalRecorder server(rec);
    if (fault != Fault::NoManifest) server.published = publishedState();
    if (fault == Fault::LinksRefused) rec.FailWhenContains("cp -al");
    if (fault == Fault::StagingDiffers) server.staged = std::string("f 644 0 1.0 ./a.html\0", 21);
    IncrementalUpload incremental{server, server, server, server};
    StaticDeployer d = deployer(rec);
    d.Incremental = &incremental;
    ASSERT_TRUE(d.Deploy("dist"));
    const auto upload =
        std::ranges::find(rec.journal, "upload: dist -> /home/u/public_html.bv-deploy-tmp");
    ASSERT_NE(upload, rec.journal.end()) << static_cast<int>(fault);
    EXPECT_TRUE((upload - 1)->starts_with("run: rm -rf " + kTmp)) << static_cast<int>(fault);
    EXPECT_TRUE(rec.journal.back().starts_with("input: cat > " + kManifest))
        << static_cast<int>(fault);
  }
}

TEST(StaticDeploy, AStopAskedDuringStagingIsNotTakenForAServerWithoutLinks) {
  Recorder rec;
  IncrementalRecorder server(rec);
  server.published = publishedState();
  bool stop = false;
  rec.FailWhen([&](const std::string& entry) {
    stop = stop || entry.find("&& rm -f ") != std::string::npos;  // asked just before staging
    return false;
  });
  StopOnRequest stoppable(rec, rec, [&] { return std::exchange(stop, false); });
  IncrementalUpload incremental{server, server, server, server};
  StaticDeployer d{.Uploader = &stoppable,
                   .SSH = stoppable,
                   .Docroot = "/home/u/public_html",
                   .Reporter = &rec,
                   .Incremental = &incremental};
  const core::Status st = d.Deploy("dist");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "upload du build : interrompu à la demande de l'utilisateur");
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
