/*
 * Checks which paths are kept out of an upload. Classify takes a relative path and whether it is a
 * directory, and returns a LeftOut category. `.git` and `node_modules` are excluded only at the
 * top. `.env` and `.env.*` are secrets at any depth, except `.env.example`. Names listed in
 * `ignored` are Ignored. CountLeftOut walks a real tree and counts ignored and secret entries.
 */
#include "ssh/upload_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

TEST(UploadFilter, LeavesOutExcludedNamesSecretsAtAnyDepthAndWhatGitIgnores) {
  // "dist/" matches only a directory named dist. "logs/debug.log" matches that file but not its
  // parent `logs`.
  const UploadFilter filter{.ignored = {".npmrc", "dist/", "logs/debug.log"}};
  const struct {
    std::string path;
    bool directory;
    LeftOut want;
  } cases[] = {
      {".git", true, LeftOut::Excluded},
      {"node_modules/x/index.js", false, LeftOut::Excluded},
      {".env", false, LeftOut::Secret},
      {".env", true, LeftOut::Secret},
      {".env.local", false, LeftOut::Secret},
      {".env.production", false, LeftOut::Secret},
      {"sub/.env", false, LeftOut::Secret},
      {"sub/deep/.env.staging", false, LeftOut::Secret},
      {".env.example", false, LeftOut::No},
      {"sub/.env.example", false, LeftOut::No},
      {".envrc", false, LeftOut::No},
      {"app.env", false, LeftOut::No},
      {".env.d", true, LeftOut::Secret},
      {"sub/.env", true, LeftOut::Secret},
      {".env.example", true, LeftOut::No},
      {".npmrc", false, LeftOut::Ignored},
      {"dist", true, LeftOut::Ignored},
      {"dist", false, LeftOut::No},  // a file of that name is not the ignored directory
      {"logs/debug.log", false, LeftOut::Ignored},
      {"logs", true, LeftOut::No},
      {"lib/node_modules/a.js", false, LeftOut::No},
      {"index.html", false, LeftOut::No},
  };
  // Streams the path so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(filter.Classify(c.path, c.directory), c.want) << c.path;
}

// Every secret counts, at the top as deeper down, a directory of secrets once; what is never
// published (.git, node_modules) is not counted.
TEST(UploadFilter, CountsEverySecretAndWhatGitIgnores) {
  // Each case writes the listed files with content "x". In the last case, ignored is 2: .npmrc
  // plus the dist directory once. Secrets are 3: .env, .env.local and sub/.env. `.git/.env` is not
  // counted because `.git` is excluded as a whole.
  const struct {
    std::vector<std::string> files;
    std::uint64_t ignored, secrets;
  } cases[] = {
      {{".env", "sub/.env.local", "index.html"}, 0, 2},
      {{".env", ".env.local", ".env.production", ".env.staging", ".env.example"}, 0, 4},
      {{".env/a", ".env/b", "sub/.env.d/c", "sub/page.html"}, 0, 2},
      {{".env", ".git/config", ".git/.env", "node_modules/a/b.js", ".env.local", "sub/.env",
        ".npmrc", "dist/app.js", "dist/index.html", "index.html"},
       2,  // the directory counts once
       3},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    for (const std::string& file : c.files) testing::WriteFile(root / file, "x");
    // This filter omits "logs/debug.log", which no case here creates.
    auto counted = CountLeftOut(root.path().string(), {.ignored = {".npmrc", "dist/"}});
    ASSERT_TRUE(counted) << counted.error().Message();
    EXPECT_EQ(counted->ignored, c.ignored) << c.files.front();
    EXPECT_EQ(counted->secrets, c.secrets) << c.files.front();
  }
}

}  // namespace
}  // namespace brenvik::ssh
