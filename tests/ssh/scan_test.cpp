// What a re-deploy learns of the local tree: every entry an upload would publish, with the
// digest of its content.
#include "ssh/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ssh/crypto.h"
#include "tree_fixture.h"

namespace brenvik::ssh {
namespace {

namespace fs = std::filesystem;

const ScannedEntry& entryAt(const std::vector<ScannedEntry>& entries, const std::string& path) {
  for (const ScannedEntry& entry : entries) {
    if (entry.path == path) return entry;
  }
  throw std::runtime_error("no entry " + path);
}

TEST(ScanTreeTest, ListsWhatTheUploadPublishesWithTheDigestOfEachFile) {
  testing::TempDir root;
  makeSiteTree(root.path());
  fs::create_directories(root / "config" / ".env.d");
  auto scanned = scanTree(root.path().string(), {});
  ASSERT_TRUE(scanned) << scanned.error().Message();

  std::vector<std::string> paths;
  for (const ScannedEntry& entry : *scanned) paths.push_back(entry.path);
  EXPECT_THAT(paths,
              ::testing::ElementsAre("assets/blob.bin", "bin/run.sh", "café/crème brûlée.txt",
                                     "empty", "escape", "home.html", "lib/node_modules/a.js",
                                     "long/" + std::string(150, 'n'), "nested/empty",
                                     "public/.env.example", "public/index.html"));
  const ScannedEntry& script = entryAt(*scanned, "bin/run.sh");
  EXPECT_EQ(script.digest, "a8076d3d28d21e02012b20eaf7dbf75409a6277134439025f282e368e3305abf")
      << "sha256 of \"#!/bin/sh\\n\"";
  EXPECT_EQ(script.size, 10u);
  EXPECT_EQ(script.mode, 0755u);
  const ScannedEntry& link = entryAt(*scanned, "home.html");
  EXPECT_TRUE(link.link);
  EXPECT_EQ(link.size, std::string("public/index.html").size());
  // An empty directory is published; one that holds only what is left out (config/.env.d, or
  // src/.env) is not: nothing is published there.
  for (const char* dir : {"empty", "nested/empty"}) {
    EXPECT_TRUE(entryAt(*scanned, dir).directory) << dir;
    EXPECT_EQ(entryAt(*scanned, dir).digest, "") << dir;
  }
}

// A digest is never an empty text that would compare equal to another: a digest that cannot be
// given (here: asked twice) is an error.
TEST(ScanTreeTest, ADigestThatCannotBeComputedIsAnError) {
  ASSERT_TRUE(LoadCrypto());
  Sha256 sha;
  sha.Update(std::string_view("abc"));
  auto first = sha.HexDigest();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha.HexDigest());
}

}  // namespace
}  // namespace brenvik::ssh
