// What a re-deploy sends and removes, from the local tree, the manifest of the last deploy and
// the server's listing of today; and the two text formats it reads.
#include "deploy/sync_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/manifest.h"

namespace brenvik::deploy {
namespace {

using Paths = std::vector<std::string>;

// The mode defaults to 0644, the same as listed's default, so a file and its listing entry agree
// unless a case changes one of them.
LocalEntry file(std::string path, std::string digest, std::uint32_t mode = 0644) {
  return {
      .path = std::move(path), .type = EntryType::File, .mode = mode, .digest = std::move(digest)};
}

// The defaults (size 1, time "100.0", mode 0644) are shared by every published entry, so a case
// marks a server-side edit by changing just one of them.
ServerEntry listed(std::string path, EntryType type = EntryType::File, std::uint64_t size = 1,
                   std::string modified = "100.0", std::uint32_t mode = 0644) {
  // A directory always gets 0755, whatever mode is passed.
  return {.path = std::move(path),
          .type = type,
          .mode = type == EntryType::Directory ? 0755 : mode,
          .size = size,
          .modified = std::move(modified)};
}

ServerEntry dir(std::string path) { return listed(std::move(path), EntryType::Directory, 4096); }

// A directory carries no digest; the manifest stores an empty one for it.
LocalEntry emptyDir(std::string path) {
  return {.path = std::move(path), .type = EntryType::Directory, .mode = 0755};
}

// The site as the last deploy left it: a.html, css/site.css, old.html.
struct Published {
  // The manifest ties each listed path to the local digest and to the size, time and mode the
  // server reported, which is what a re-deploy compares against.
  std::vector<LocalEntry> local = {file("a.html", "A"), file("css/site.css", "C"),
                                   file("old.html", "O")};
  std::vector<ServerEntry> listing = {listed("a.html"), dir("css"), listed("css/site.css"),
                                      listed("old.html")};
  Manifest manifest = BuildManifest(listing, local);
};

// Each case plans a re-deploy of Published. Removal of a directory covers its contents, as tmp
// does for tmp/shell.php. The deleted count counts files that are gone from the build, not files
// that are only replaced. So "content changed" removes a.html but counts 0. "directory becomes a
// file" counts 1, for css/site.css.
TEST(PlanSyncTest, SendsWhatChangedAndRemovesWhatIsGoneOrReplaced) {
  struct Case {
    const char* name;
    std::vector<LocalEntry> local;     // the new build
    std::vector<ServerEntry> listing;  // empty: as published
    Paths send, remove;
    std::size_t deleted;
  };
  const Published p;
  const std::vector<Case> cases = {
      {"nothing changed", p.local, {}, {}, {}, 0},
      {"content changed",
       {file("a.html", "A2"), file("css/site.css", "C"), file("old.html", "O")},
       {},
       {"a.html"},
       {"a.html"},
       0},
      {"mode changed locally",
       {file("a.html", "A", 0600), file("css/site.css", "C"), file("old.html", "O")},
       {},
       {"a.html"},
       {"a.html"},
       0},
      {"file added and file deleted",
       {file("a.html", "A"), file("css/site.css", "C"), file("new.html", "N")},
       {},
       {"new.html"},
       {"old.html"},
       1},
      {"directory emptied", {file("a.html", "A"), file("old.html", "O")}, {}, {}, {"css"}, 1},
      {"file becomes a directory",
       {file("a.html/index.html", "I"), file("css/site.css", "C"), file("old.html", "O")},
       {},
       {"a.html/index.html"},
       {"a.html"},
       1},
      {"directory becomes a file",
       {file("a.html", "A"), file("css", "F"), file("old.html", "O")},
       {},
       {"css"},
       {"css"},
       1},
      {"edited on the server (size and time differ)",
       p.local,
       {listed("a.html", EntryType::File, 9, "200.5"), dir("css"), listed("css/site.css"),
        listed("old.html")},
       {"a.html"},
       {"a.html"},
       0},
      {"mode changed on the server",
       p.local,
       {listed("a.html", EntryType::File, 1, "100.0", 0600), dir("css"), listed("css/site.css"),
        listed("old.html")},
       {"a.html"},
       {"a.html"},
       0},
      {"deleted on the server",
       p.local,
       {listed("a.html"), dir("css"), listed("css/site.css")},
       {"old.html"},
       {},
       0},
      {"added by hand on the server",
       p.local,
       {listed("a.html"), dir("css"), listed("css/site.css"), listed("css/x.php"),
        listed("old.html"), dir("tmp"), listed("tmp/shell.php")},
       {},
       {"css/x.php", "tmp"},
       2},
      {"empty directory added",
       {file("a.html", "A"), file("css/site.css", "C"), file("old.html", "O"), emptyDir("uploads")},
       {},
       {"uploads"},
       {},
       0},
      {"directory emptied",
       {file("a.html", "A"), emptyDir("css"), file("old.html", "O")},
       {},
       {"css"},
       {"css"},
       1},
      {"a link where a file was",
       {{.path = "a.html", .type = EntryType::Link, .mode = 0777, .digest = "T"},
        file("css/site.css", "C"),
        file("old.html", "O")},
       {},
       {"a.html"},
       {"a.html"},
       0},
  };
  // An empty listing in a case stands for the site exactly as published. Each failure is reported
  // with the case name.
  for (const Case& c : cases) {
    // For "deleted on the server", old.html is missing from the listing, so it is sent again with
    // nothing to remove. For "added by hand", the unknown css/x.php and tmp are removed, and the 2
    // files inside them are counted.
    const SyncPlan plan = PlanSync(c.local, p.manifest, c.listing.empty() ? p.listing : c.listing);
    EXPECT_EQ(plan.send, c.send) << c.name;
    EXPECT_EQ(plan.remove, c.remove) << c.name;
    EXPECT_EQ(plan.deleted, c.deleted) << c.name;
  }
}

// An empty directory published last time is kept as it is, and counted as no file.
TEST(PlanSyncTest, AnEmptyDirectoryAlreadyPublishedIsKept) {
  const std::vector<LocalEntry> local = {file("a.html", "A"), emptyDir("uploads")};
  const std::vector<ServerEntry> listing = {listed("a.html"), dir("uploads")};
  // The manifest and the listing already agree with the build, so nothing moves.
  const SyncPlan kept = PlanSync(local, BuildManifest(listing, local), listing);
  EXPECT_EQ(kept.send, Paths{});
  EXPECT_EQ(kept.remove, Paths{});

  // With no manifest and no listing, as on a first deploy, every path is sent, the empty directory
  // included. The summary still counts only 1 file.
  const SyncPlan first = PlanSync(local, {}, {});
  EXPECT_EQ(first.send, (Paths{"a.html", "uploads"}));
  EXPECT_EQ(DescribeSync(first), "1 fichier modifié, 0 supprimé");
}

// The check of a staging copy before it goes online: exactly the local tree, its empty
// directories included, whatever lies under the spared names.
TEST(SameTreeTest, ListsTheLocalTreeAndNothingElse) {
  const std::vector<LocalEntry> local = {file("a.html", "A"), file("css/site.css", "C"),
                                         emptyDir("uploads"), file(".well-known/x", "W")};
  const auto same = [](std::string path) { return listed(std::move(path), EntryType::File, 0); };
  // The listed sizes are the same for every file here, so only the shape of the tree decides.
  // .well-known/x is absent from the listing and still passes.
  EXPECT_TRUE(SameTree({same("a.html"), dir("css"), same("css/site.css"), dir("uploads")}, local));
  // The empty directory uploads is missing from the listing, so the trees differ.
  EXPECT_FALSE(SameTree({same("a.html"), dir("css"), same("css/site.css")}, local));
  // An extra directory, tmp, makes the trees differ.
  EXPECT_FALSE(SameTree(
      {same("a.html"), dir("css"), same("css/site.css"), dir("uploads"), dir("tmp")}, local));
  // Only the size of a.html differs, and that alone fails the check.
  EXPECT_FALSE(SameTree(
      {listed("a.html", EntryType::File, 2), dir("css"), same("css/site.css"), dir("uploads")},
      local));
}

TEST(PlanSyncTest, WithoutAManifestEverythingIsSentAndReplaced) {
  const Published p;
  // Nothing can be trusted without a manifest. Every local file is sent, and every top-level
  // listed path is removed, css as a whole.
  const SyncPlan plan = PlanSync(p.local, {}, p.listing);
  EXPECT_EQ(plan.send, (Paths{"a.html", "css/site.css", "old.html"}));
  EXPECT_EQ(plan.remove, (Paths{"a.html", "css", "old.html"}));
}

TEST(PlanSyncTest, DescribesTheChangeInFrench) {
  // The counts 0 and 1 take the singular and 2 or more the plural, for both numbers.
  EXPECT_EQ(DescribeSync({.remove = {}, .send = {"a", "b", "c"}, .deleted = 2}),
            "3 fichiers modifiés, 2 supprimés");
  EXPECT_EQ(DescribeSync({.remove = {}, .send = {"a"}, .deleted = 0}),
            "1 fichier modifié, 0 supprimé");
}

TEST(ManifestTest, RoundTripsEveryPathAndRefusesWhatItDidNotWrite) {
  // The paths hold a space, a backslash, a newline and non-ASCII letters, and each must survive
  // the format unchanged.
  const std::vector<LocalEntry> local = {file("a b/c.html", "d1"), file("back\\slash", "d2"),
                                         file("line\nfeed", "d3"), file("été.txt", "d4")};
  std::vector<ServerEntry> listing = {dir("a b"), listed("a b/c.html", EntryType::File, 5, "1.5"),
                                      listed("back\\slash"), listed("line\nfeed"),
                                      listed("été.txt", EntryType::File, 7, "1734200000.25")};
  const Manifest manifest = BuildManifest(listing, local);
  const std::string text = FormatManifest(manifest);
  const auto parsed = ParseManifest(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  // Formatting the parsed result gives back the same text, so nothing is lost or reordered.
  EXPECT_EQ(FormatManifest(*parsed), text);
  EXPECT_EQ(parsed->at("line\nfeed").digest, "d3");
  EXPECT_EQ(parsed->at("a b").digest, "");

  // Rejected inputs: an empty text, another version header, a text cut by its last character, a
  // line with a non-numeric field, a line one field short, and an unknown type letter.
  for (const std::string& damaged :
       {std::string(), std::string("brenvik-manifest 0\n"), text.substr(0, text.size() - 1),
        text + "f 644 x 1.0 644 d p\n", text + "f 644 1 1.0 644 d\n", text + "z 1 1 1 1 d p\n"}) {
    EXPECT_FALSE(ParseManifest(damaged).has_value()) << damaged;
  }
}

TEST(ManifestTest, ReadsTheServersListing) {
  using namespace std::string_literals;
  // Records end with NUL, so a path may hold spaces or a newline. The leading "./" is stripped,
  // and the mode is read as octal.
  const auto entries = ParseTreeListing(
      "d 755 4096 1700000000.0000000000 ./css\0f 644 12 1700000000.5000000000 ./css/a b.css\0"
      "l 777 6 1700000000.0000000000 ./link\0p 644 0 1.0 ./fifo\0f 600 1 2.0 ./x\ny\0"s);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 5u);
  EXPECT_EQ((*entries)[1].path, "css/a b.css");
  EXPECT_EQ((*entries)[1].size, 12u);
  EXPECT_EQ((*entries)[2].type, EntryType::Link);
  // A type letter the code does not model, such as p, becomes Other rather than an error.
  EXPECT_EQ((*entries)[3].type, EntryType::Other);
  EXPECT_EQ((*entries)[4].path, "x\ny");
  EXPECT_EQ((*entries)[4].mode, 0600u);
  // Rejected inputs: a record with no closing NUL, a path without "./", a missing field, a mode
  // that is not octal, and a path that is empty after "./".
  for (const std::string& bad : {"f 644 1 1.0 ./a"s, "f 644 1 1.0 a\0"s, "f 644 1 ./a\0"s,
                                 "f 9z 1 1.0 ./a\0"s, "f 644 1 1.0 ./\0"s}) {
    EXPECT_FALSE(ParseTreeListing(bad).has_value()) << bad;
  }
  // An empty listing parses as no entries, not as a failure.
  EXPECT_EQ(ParseTreeListing("")->size(), 0u);
}

}  // namespace
}  // namespace brenvik::deploy
