#include "ssh/upload_filter.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

TEST(UploadFilter, LeavesOutExcludedNamesSecretsAtAnyDepthAndWhatGitIgnores) {
  const UploadFilter filter{.ignored = {".npmrc", "dist/", "logs/debug.log"}};
  const struct {
    std::string path;
    bool directory;
    LeftOut want;
  } cases[] = {
      {".git", true, LeftOut::Excluded},
      {"node_modules/x/index.js", false, LeftOut::Excluded},
      {".env", false, LeftOut::Excluded},
      {".env.local", false, LeftOut::Secret},
      {".env.production", false, LeftOut::Secret},
      {"sub/.env", false, LeftOut::Secret},
      {"sub/deep/.env.staging", false, LeftOut::Secret},
      {".env.example", false, LeftOut::No},
      {"sub/.env.example", false, LeftOut::No},
      {".envrc", false, LeftOut::No},
      {"app.env", false, LeftOut::No},
      {".env.d", true, LeftOut::No},
      {".npmrc", false, LeftOut::Ignored},
      {"dist", true, LeftOut::Ignored},
      {"dist", false, LeftOut::No},  // a file of that name is not the ignored directory
      {"logs/debug.log", false, LeftOut::Ignored},
      {"logs", true, LeftOut::No},
      {"lib/node_modules/a.js", false, LeftOut::No},
      {"index.html", false, LeftOut::No},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.Classify(c.path, c.directory), c.want) << c.path;
}

TEST(UploadFilter, CountsWhatItLeavesOutBeyondTheExcludedNames) {
  testing::TempDir root;
  for (const char* file : {".env", ".git/config", "node_modules/a/b.js", ".env.local", "sub/.env",
                           ".npmrc", "dist/app.js", "dist/index.html", "index.html"}) {
    testing::WriteFile(root / file, "x");
  }
  auto counted = CountLeftOut(root.path().string(), {.ignored = {".npmrc", "dist/"}});
  ASSERT_TRUE(counted) << counted.error().Message();
  EXPECT_EQ(counted->ignored, 2u);  // the directory counts once
  EXPECT_EQ(counted->secrets, 2u);
}

}  // namespace
}  // namespace brenvik::ssh
