/*
 * Tests project detection from marker files in the current directory, along with fileExists and
 * ValidateBuildType. Detect answers laravel when composer.json and artisan are both present, react
 * when package.json is there without that pair, and static otherwise. HasAssets follows
 * package.json alone. A rejected build type is escaped into the message and is also kept raw in an
 * UnsupportedBuildTypeError that can still be found after wrapping.
 */
#include "deploy/detect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;

class InProjectDir : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::ScopedCwd cwd_{dir_.path()};
};

TEST_F(InProjectDir, DetectsTheBuildTypeFromTheFilesPresent) {
  struct Case {
    std::vector<std::string> files;
    std::string want;
    bool hasAssets;
  };
  const Case cases[] = {
      {{"composer.json", "artisan", "package.json"}, "laravel", true},
      {{"composer.json", "artisan"}, "laravel", false},
      {{"composer.json", "package.json"}, "react", true},
      {{"package.json"}, "react", true},
      {{"composer.json"}, "static", false},
      {{"index.html"}, "static", false},
      {{}, "static", false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh project directory, entered through a nested ScopedCwd that restores
    // the fixture's directory at the end of the iteration.
    testing::TempDir project;
    for (const std::string& file : c.files) testing::WriteFile(project / file, "{}");
    const testing::ScopedCwd inProject(project.path());
    EXPECT_EQ(Detect(), c.want) << ::testing::PrintToString(c.files);
    EXPECT_EQ(HasAssets(), c.hasAssets) << ::testing::PrintToString(c.files);
  }
}

TEST_F(InProjectDir, FileExistsFollowsLinks) {
  testing::WriteFile(dir_ / "file", "");
  fs::create_directory("dir");
  fs::create_symlink("file", "link");
  fs::create_symlink("missing", "dangling");
  // Regular files, directories and links to existing files all count as existing.
  EXPECT_TRUE(fileExists("file"));
  EXPECT_TRUE(fileExists("dir"));
  EXPECT_TRUE(fileExists("link"));
  EXPECT_FALSE(fileExists("dangling"));
  EXPECT_FALSE(fileExists("missing"));
  // A path below a regular file is reported as absent rather than raising an error.
  EXPECT_FALSE(fileExists("file/below"));
}

TEST(ValidateBuildType, AcceptsTheKnownTypesAndNamesTheRejectedValue) {
  // The empty string is accepted alongside the three type names.
  for (const std::string type : {"", "laravel", "react", "static"}) {
    EXPECT_TRUE(ValidateBuildType(type)) << type;
  }
  struct Case {
    std::string type;
    std::string want;
  };
  // Matching is case-sensitive. Quotes, backslashes, control bytes and non-ASCII bytes are escaped
  // in the message: a newline becomes \n and the byte 0xff becomes \xff.
  const Case cases[] = {
      {"Laravel",
       "type de build \"Laravel\" non supporté — types valides : laravel, react, static"},
      {"vue", "type de build \"vue\" non supporté — types valides : laravel, react, static"},
      {"a\"b\\\n\xff",
       "type de build \"a\\\"b\\\\\\n\\xff\" non supporté — types valides : laravel, react, "
       "static"},
  };
  for (const Case& c : cases) {
    const core::Status st = ValidateBuildType(c.type);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    // Wrapping first shows that the typed error stays reachable through the cause chain and still
    // holds the raw, unescaped value.
    const auto* unsupported =
        core::Find<UnsupportedBuildTypeError>(core::Wrap(st.error(), "x : {}"));
    ASSERT_NE(unsupported, nullptr);
    EXPECT_EQ(unsupported->Type, c.type);
  }
}

}  // namespace
}  // namespace brenvik::deploy
