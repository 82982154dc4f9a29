#include "deploy/static_deployer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "deploy/recorder.h"
#include "deploy/stop_on_request.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

using namespace std::string_literals;
using fakes::Recorder;
using fakes::ServerRecorder;
using Journal = std::vector<std::string>;

const std::string kDocroot = "/home/u/public_html";
const std::string kPrivate = "/home/u/.brenvik/deploy/home%2Fu%2Fpublic_html";
const std::string kStaging = kPrivate + "/staging";
const std::string kManifest = kPrivate + "/manifest";

// A deployer whose every remote operation is journaled into `rec`.
struct Deployment {
  Deployment() : server(rec), incremental{server, server, server, server} {}

  StaticDeployer deployer() {
    return StaticDeployer{.Uploader = &rec,
                          .SSH = rec,
                          .Docroot = kDocroot,
                          .Reporter = &rec,
                          .Incremental = &incremental,
                          .Notes = &rec};
  }
  // The journal entries that start with `prefix`.
  Journal entries(const std::string& prefix) const {
    Journal found;
    for (const std::string& entry : rec.journal) {
      if (entry.starts_with(prefix)) found.push_back(entry);
    }
    return found;
  }

  Recorder rec;
  ServerRecorder server;
  IncrementalUpload incremental;
};

// What the swap command is given is tested here; what it does, on a real shell
// (static_server_test.cpp).
TEST(SwapDocrootCmd, NamesItsThreeDirectoriesOnceEachQuoted) {
  EXPECT_TRUE(swapDocrootCmd(kDocroot, kStaging, kPrivate + "/old", Spared())
                  .starts_with("D='/home/u/public_html'; S='" + kStaging + "'; O='" + kPrivate +
                               "/old'; "));
  const std::string odd =
      swapDocrootCmd("/home/o'neil/public html", "/x/it's staging", "/x/it's old", Spared());
  EXPECT_TRUE(
      odd.starts_with("D='/home/o'\\''neil/public html'; S='/x/it'\\''s staging'; "
                      "O='/x/it'\\''s old'; "))
      << odd;
  // Used through the variables only.
  EXPECT_EQ(odd.find("neil", odd.find("; ", odd.find("O='"))), std::string::npos);
  EXPECT_EQ(odd.find('\n'), std::string::npos);
}

// A first deploy into an empty document root: the whole tree into the private staging
// directory, swapped in, the old content dropped, the manifest written; nothing to explain.
TEST(StaticDeploy, FirstDeployStagesInThePrivateDirectorySwapsAndRecordsTheManifest) {
  Deployment d;
  ASSERT_TRUE(d.deployer().Deploy("dist"));
  const Journal& journal = d.rec.journal;
  ASSERT_EQ(journal.size(), 10u) << ::testing::PrintToString(journal);
  EXPECT_EQ(journal[0], "step: Upload du build vers un dossier temporaire...");
  EXPECT_EQ(journal[1], "scan: dist");
  EXPECT_TRUE(
      journal[2].starts_with("read: E=\"$HOME\"/.brenvik/deploy/'home%2Fu%2Fpublic_html'; "))
      << journal[2];
  // What an earlier failed upload left, and the manifest, go before anything changes.
  EXPECT_TRUE(journal[3].starts_with("read: wipe() {")) << journal[3];
  EXPECT_NE(journal[3].find("for P in '" + kStaging + "' '" + kManifest + "' '" + kManifest +
                            ".new'; do"),
            std::string::npos)
      << journal[3];
  EXPECT_EQ(journal[4], "upload: dist -> " + kStaging);
  EXPECT_EQ(journal[5], "step: Remplacement du contenu du docroot...");
  EXPECT_EQ(journal[6], "run: " + swapDocrootCmd(kDocroot, kStaging, kPrivate + "/old", Spared()));
  EXPECT_NE(journal[7].find("wipe '" + kPrivate + "/old' 2>&1"), std::string::npos);
  EXPECT_TRUE(journal[8].starts_with("read: cd '/home/u/public_html' && find ")) << journal[8];
  EXPECT_TRUE(journal[9].starts_with("input: cat > '" + kManifest + "'.new && mv -f "))
      << journal[9];
}

// A private directory on another file system than the document root: the swap could not be
// renames, so the staging and old-content directories go beside the document root, and the user
// is told why.
TEST(StaticDeploy, PrivateDirectoryOnAnotherFileSystemStagesBesideTheDocroot) {
  Deployment d;
  d.server.sameFileSystem = false;
  ASSERT_TRUE(d.deployer().Deploy("dist"));
  EXPECT_EQ(
      d.entries("info: "),
      Journal{"info: Dossiers de travail à côté du docroot (/home/u/public_html.bv-deploy-tmp, "
              ".bv-deploy-old) : " +
              kPrivate + " est sur un autre système de fichiers que lui"});
  EXPECT_EQ(d.entries("upload: "), Journal{"upload: dist -> /home/u/public_html.bv-deploy-tmp"});
  EXPECT_EQ(d.entries("run: D=")[0],
            "run: " + swapDocrootCmd(kDocroot, kDocroot + ".bv-deploy-tmp",
                                     kDocroot + ".bv-deploy-old", Spared()));
  EXPECT_TRUE(d.entries("input: ")[0].starts_with("input: cat > '" + kManifest + "'.new"));
}

// The new site is online: what of the old one stays is named with the reason rm gives, and the
// deploy succeeds.
TEST(StaticDeploy, OldContentThatCannotBeRemovedIsNamedInAWarning) {
  Deployment d;
  d.server.printed.push_back(
      {"wipe '" + kPrivate + "/old'", "rm: cannot remove 'data/f': Permission denied\n"});
  ASSERT_TRUE(d.deployer().Deploy("dist"));
  EXPECT_EQ(d.entries("step: Avertissement"),
            Journal{"step: Avertissement : l'ancien contenu du docroot n'a pas pu être "
                    "entièrement supprimé, il reste dans " +
                    kPrivate + "/old (rm: cannot remove 'data/f': Permission denied)"});
}

TEST(StaticDeploy, MissingUploaderOrDocrootFailsBeforeAnything) {
  struct Case {
    bool uploader;
    std::string docroot;
    std::string want;
  };
  const Case cases[] = {
      {false, "", "uploader non configuré"},
      {false, kDocroot, "uploader non configuré"},
      {true, "", "docroot cible non renseigné (public_dir vide)"},
  };
  for (const Case& c : cases) {
    Deployment d;
    StaticDeployer deployer = d.deployer();
    deployer.Docroot = c.docroot;
    if (!c.uploader) deployer.Uploader = nullptr;
    const core::Status st = deployer.Deploy("dist");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_TRUE(d.rec.journal.empty());
  }
}

TEST(StaticDeploy, EachFailureStopsTheChainWithItsContext) {
  struct Case {
    std::string fragment;
    std::string want;
    std::size_t journalSize;
  };
  const Case cases[] = {
      {"printf 'E %s\\0'", "état du serveur : boom", 3},
      {"manifest.new'; do", "vidage du dossier temporaire : boom", 4},
      {"upload: ", "upload du build : boom", 5},
      {"mkdir -p \"$D\"", "remplacement du docroot : boom", 7},
  };
  for (const Case& c : cases) {
    Deployment d;
    d.rec.FailWhenContains(c.fragment, "boom");
    const core::Status st = d.deployer().Deploy("dist");
    ASSERT_FALSE(st) << c.want << ::testing::PrintToString(d.rec.journal);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(d.rec.journal.size(), c.journalSize) << c.want;
  }
  // What a removal could not remove is the error, with rm's own words.
  Deployment d;
  d.server.printed.push_back(
      {"manifest.new'; do", "rm: cannot remove 'x/y': Operation not permitted\n"});
  const core::Status st = d.deployer().Deploy("dist");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "vidage du dossier temporaire : rm: cannot remove 'x/y': Operation not permitted");
}

// The site published last time: a.html (digest A), b.html (B) and old.html, as manifest and
// listing.
void publishedBefore(ServerRecorder& server) {
  const std::vector<ServerEntry> listing = {{"a.html", EntryType::File, 0644, 1, "1.0"},
                                            {"b.html", EntryType::File, 0644, 1, "1.0"},
                                            {"old.html", EntryType::File, 0644, 1, "1.0"}};
  server.manifest =
      FormatManifest(BuildManifest(listing, {{"a.html", EntryType::File, 0644, "A"},
                                             {"b.html", EntryType::File, 0644, "B"},
                                             {"old.html", EntryType::File, 0644, "O"}}));
  server.listing = "f 644 1 1.0 ./a.html\0f 644 1 1.0 ./b.html\0f 644 1 1.0 ./old.html\0"s;
  server.local = std::vector<LocalEntry>{{"a.html", EntryType::File, 0644, "A2"},
                                         {"b.html", EntryType::File, 0644, "B"}};
  server.staged = "f 644 0 1.0 ./a.html\0f 644 0 1.0 ./b.html\0"s;
}

TEST(StaticDeploy, ARedeploySendsOnlyWhatChangedIntoALinkedCopyAndRecordsTheManifest) {
  Deployment d;
  publishedBefore(d.server);
  ASSERT_TRUE(d.deployer().Deploy("dist"));

  const Journal& journal = d.rec.journal;
  ASSERT_EQ(journal.size(), 13u) << ::testing::PrintToString(journal);
  // The manifest goes before anything changes; the changed a.html and the gone old.html are
  // removed from the linked copy before a.html is sent anew.
  EXPECT_TRUE(journal[3].starts_with("read: wipe() {"));
  EXPECT_TRUE(journal[4].starts_with("run: T='" + kStaging + "'; D='/home/u/public_html'; mkdir "))
      << journal[4];
  EXPECT_NE(journal[4].find("cp -al"), std::string::npos);
  EXPECT_TRUE(journal[5].starts_with("input: L='" + kPrivate + "'/remove; cat > \"$L\" && cd '" +
                                     kStaging + "' && "))
      << journal[5];
  EXPECT_TRUE(journal[5].ends_with(" <<< ./a.html\0./old.html\0"s)) << journal[5];
  EXPECT_EQ(journal[6],
            "files: dist [a.html;] -> " + kStaging + " (1 fichier modifié, 1 supprimé)");
  // Checked before it goes online.
  EXPECT_TRUE(journal[7].starts_with("read: cd '" + kStaging + "' && find ")) << journal[7];
  EXPECT_EQ(journal[8], "step: Remplacement du contenu du docroot...");
  EXPECT_TRUE(journal[12].starts_with("input: cat > '" + kManifest + "'.new")) << journal[12];
  EXPECT_TRUE(d.entries("info: ").empty());
}

// Whenever the server's side cannot be trusted or used, the whole tree goes, and one line says
// why; into an empty document root without a manifest, there is nothing to say.
TEST(StaticDeploy, AWholeUploadInsteadOfARedeploySaysWhy) {
  const struct {
    const char* name;
    std::function<void(Deployment&)> arrange;
    std::string why;  // empty: no line
  } cases[] = {
      {"nothing published yet", [](Deployment&) {}, ""},
      {"no manifest",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.server.manifest.reset();
       },
       "aucun manifeste du déploiement précédent"},
      {"damaged manifest",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.server.manifest = "brenvik-manifest 1\ngarbage\n";
       },
       "le manifeste du déploiement précédent est illisible"},
      {"no find -printf",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.server.listed = false;
       },
       "le serveur ne sait pas lister le site (find -printf)"},
      {"no hard links",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.rec.FailWhenContains("cp -al");
       },
       "le serveur n'a pas pu préparer la copie par liens physiques"},
      {"staging differs",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.server.staged = "f 644 0 1.0 ./a.html\0"s;
       },
       "la copie préparée sur le serveur ne correspondait pas au site local"},
      {"local tree unreadable",
       [](Deployment& d) {
         publishedBefore(d.server);
         d.server.local = core::Fail(core::Error("open dist/a.html: permission denied"));
       },
       "le site local n'a pas pu être lu : open dist/a.html: permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment d;
    c.arrange(d);
    ASSERT_TRUE(d.deployer().Deploy("dist"));
    EXPECT_EQ(d.entries("info: "),
              c.why.empty() ? Journal{} : Journal{"info: Tout le site est envoyé : " + c.why});
    const auto upload = std::ranges::find(d.rec.journal, "upload: dist -> " + kStaging);
    ASSERT_NE(upload, d.rec.journal.end());
    // Into an empty staging directory.
    const auto emptied = std::find_if(std::make_reverse_iterator(upload), d.rec.journal.rend(),
                                      [](const std::string& e) { return e.starts_with("read: "); });
    ASSERT_NE(emptied, d.rec.journal.rend());
    EXPECT_NE(emptied->find("for P in '" + kStaging + "'"), std::string::npos) << *emptied;
  }
}

// Ctrl+C during any remote step of a re-deploy: the next one does not start, and the refusal is
// not taken for a server that cannot stage.
TEST(StaticDeploy, AStopAskedDuringAnyRemoteStepOfARedeployStopsBeforeTheNext) {
  const struct {
    std::string during;  // the journal entry during which Ctrl+C comes
    std::string error;
  } cases[] = {
      {"printf 'E %s\\0'", "vidage du dossier temporaire : "},  // the listing
      {"cp -al", "upload du build : "},                         // the staging copy
      {"files: ", "upload du build : "},                        // the upload of changes
      {"read: cd '" + kStaging, "remplacement du docroot : "},  // the check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.during);
    Deployment d;
    publishedBefore(d.server);
    bool stopped = false;
    // Asked before each remote operation: the one just done is where Ctrl+C came.
    const auto lastRemote = [&] {
      const auto last =
          std::find_if(d.rec.journal.rbegin(), d.rec.journal.rend(), [](const std::string& e) {
            return !e.starts_with("step: ") && !e.starts_with("info: ");
          });
      return last == d.rec.journal.rend() ? std::string() : *last;
    };
    StopOnRequest stoppable(d.rec, d.rec, d.incremental, [&] {
      const bool now = !stopped && lastRemote().find(c.during) != std::string::npos;
      stopped = stopped || now;
      return now;
    });
    IncrementalUpload incremental = stoppable.Incremental();
    StaticDeployer deployer{.Uploader = &stoppable,
                            .SSH = stoppable,
                            .Docroot = kDocroot,
                            .Reporter = &d.rec,
                            .Incremental = &incremental,
                            .Notes = &d.rec};
    const std::size_t before = d.rec.journal.size();
    const core::Status st = deployer.Deploy("dist");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error + "interrompu à la demande de l'utilisateur");
    EXPECT_NE(lastRemote().find(c.during), std::string::npos) << lastRemote();
    EXPECT_GT(d.rec.journal.size(), before);
    EXPECT_TRUE(d.entries("info: ").empty());  // no whole upload
  }
}

// The other sites inside the document root, as spelled and as the server resolves them; a
// preserved name, the document root itself and what lies outside are not.
TEST(NestedSitesTest, FindsTheOtherSitesInsideTheDocumentRoot) {
  const std::vector<OtherSite> others = {{"shop.fr", "/home/u/public_html/shop"},
                                         {"blog.fr", "/home/u/public_html/sites//blog/"},
                                         {"alias.fr", "/home/u/public_html"},
                                         {"api.fr", "/home/u/apps/api/public"},
                                         {"acme.fr", "/home/u/public_html/.well-known/acme"},
                                         {"linked.fr", "/home/u/linked"}};
  EXPECT_EQ(NestedSites(kDocroot + "/", others),
            (std::vector<NestedSite>{{"shop", "shop.fr"}, {"sites/blog", "blog.fr"}}));
  ServerSurvey survey;
  survey.resolvedDocroot = "/data/www";
  survey.resolvedSites = {"/data/www/shop", "", "/data/www", "", "", "/data/www/old/linked"};
  EXPECT_EQ(NestedSites(kDocroot, others, &survey),
            (std::vector<NestedSite>{
                {"shop", "shop.fr"}, {"sites/blog", "blog.fr"}, {"old/linked", "linked.fr"}}));
}

// A build holding the place of another site is refused before anything changes; the sites kept
// are named, and never listed, staged or counted.
TEST(StaticDeploy, OtherSitesInsideTheDocrootAreSparedAndNeverOverwritten) {
  testing::TempDir local;
  testing::WriteFile(local / "index.html", "home");
  for (const std::string taken : {"shop/index.html", "sites"}) {
    testing::TempDir build;
    testing::WriteFile(build / taken, "x");
    Deployment d;
    StaticDeployer deployer = d.deployer();
    deployer.OtherSites = {{"shop.fr", kDocroot + "/shop"}, {"blog.fr", kDocroot + "/sites/blog"}};
    const core::Status st = deployer.Deploy(build.path().string());
    ASSERT_FALSE(st);
    const std::string place = taken == "sites" ? "sites" : "shop";
    const std::string domain = taken == "sites" ? "blog.fr" : "shop.fr";
    EXPECT_EQ(st.error().Message(),
              "build refusé : il contient « " + place + " », là où " + domain + " est servi (" +
                  kDocroot + (taken == "sites" ? "/sites/blog" : "/shop") +
                  ") — le publier écraserait ce site ; renommez-le dans le build ou changez le "
                  "document root de " +
                  domain);
    EXPECT_EQ(d.rec.journal, Journal{"step: Upload du build vers un dossier temporaire..."});
  }

  Deployment d;
  publishedBefore(d.server);
  // Seen through a link by the server only: its entries were listed and must not count.
  d.server.listing += "d 755 4096 1.0 ./www\0f 644 1 1.0 ./www/shop.html\0"s;
  d.server.resolvedSites = {"", "/home/u/public_html/www"};
  StaticDeployer deployer = d.deployer();
  deployer.OtherSites = {{"shop.fr", kDocroot + "/shop"}, {"linked.fr", "/srv/linked"}};
  ASSERT_TRUE(deployer.Deploy(local.path().string()));
  EXPECT_EQ(d.entries("info: "),
            Journal{"info: Sites d'autres domaines gardés tels quels dans le docroot : shop "
                    "(shop.fr), www (linked.fr)"});
  // Not removed from the staging copy, nor counted as deleted.
  EXPECT_EQ(d.entries("files: "), Journal{"files: " + local.path().string() + " [a.html;] -> " +
                                          kStaging + " (1 fichier modifié, 1 supprimé)"});
  const Journal swaps = d.entries("run: D=");
  ASSERT_EQ(swaps.size(), 1u);
  EXPECT_NE(swaps[0].find("! -name 'shop' ! -name 'www'"), std::string::npos) << swaps[0];
  const Journal staging = d.entries("run: T=");
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_NE(staging[0].find("! -name 'shop' ! -name 'www'"), std::string::npos) << staging[0];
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
