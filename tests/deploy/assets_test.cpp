/*
 * Exercises EnsureAssetsReady, which checks a build-output directory before deploying, from inside
 * a throwaway working directory. Each kind of failure gets its own message and no wrapped cause.
 * An empty argument stands for public/build, and a symlink is judged by its target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "deploy/laravel.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;

// Runs the test body inside a fresh directory, as the commands do inside the project.
class AssetsCheck : public ::testing::Test {
 protected:
  // Declared before cwd_, so the directory exists when ScopedCwd enters it. Members are destroyed
  // in reverse order, so it is removed only after the old working directory is restored.
  testing::TempDir dir_;
  testing::ScopedCwd cwd_{dir_.path()};
};

TEST_F(AssetsCheck, NamesWhatIsWrongWithTheBuildOutput) {
  testing::WriteFile(dir_ / "not-a-dir", "x");
  fs::create_directories("empty");
  struct Case {
    std::string dir;
    std::string want;
  };
  // An empty argument is reported as public/build, and any other path is echoed exactly as passed,
  // trailing slash included.
  const Case cases[] = {
      {"",
       "répertoire d'assets introuvable : public/build — le build a-t-il réussi ? (ou "
       "désactivez build.assets.enabled)"},
      {"./dist/",
       "répertoire d'assets introuvable : ./dist/ — le build a-t-il réussi ? (ou "
       "désactivez build.assets.enabled)"},
      {"not-a-dir", "assets : not-a-dir n'est pas un répertoire"},
      {"empty", "répertoire d'assets vide : empty"},
  };
  for (const Case& c : cases) {
    const core::Status st = EnsureAssetsReady(c.dir);
    ASSERT_FALSE(st) << c.dir;
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(st.error().Cause(), nullptr);
  }
}

TEST_F(AssetsCheck, AnyEntryIsEnoughAndLinksAreFollowed) {
  // A single hidden file is enough for the default directory to count as non-empty.
  testing::WriteFile(dir_ / "public/build/.vite", "");
  EXPECT_TRUE(EnsureAssetsReady(""));
  EXPECT_TRUE(EnsureAssetsReady("public/build"));
  fs::create_directory_symlink("public/build", "linked");
  EXPECT_TRUE(EnsureAssetsReady("linked"));
  // A dangling link is reported as a missing directory, not as something that is not a directory.
  fs::create_directory_symlink("nowhere", "dangling");
  EXPECT_EQ(EnsureAssetsReady("dangling").error().Message(),
            "répertoire d'assets introuvable : dangling — le build a-t-il réussi ? (ou désactivez "
            "build.assets.enabled)");
}

}  // namespace
}  // namespace brenvik::deploy
