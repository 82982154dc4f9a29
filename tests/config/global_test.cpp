/*
 * Tests the global settings file kept in the directory named by BRENVIK_CONFIG_DIR. Loading falls
 * back to defaults when the file cannot be read, and decodes JSON loosely. Wrong types or broken
 * syntax give an error that carries the file's path and keeps the parser's cause. Saving writes a
 * fixed layout with private modes and refuses shared or foreign directories. The fixture points
 * the variable at a fresh temporary directory for each test, and ConfigDir is shown to read the
 * variable again on every call.
 */
#include "config/global.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brenvik/build_settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::config {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

class GlobalConfigTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "config.json"; }

  TempDir dir_;
  // Declared after dir_ because members are built in declaration order, and this one needs the
  // directory's path.
  ScopedEnv configDir_{"BRENVIK_CONFIG_DIR", dir_.path().string()};
};

TEST_F(GlobalConfigTest, DefaultsWhenTheFileCannotBeRead) {
  // The defaults are an empty token, the API on the web host and an empty key path.
  const GlobalConfig defaults{"", "https://" + std::string(settings::kWebHost) + "/api/v1", ""};
  EXPECT_EQ(LoadGlobal(), defaults);

  // A directory in the file's place, and a configuration directory that does not exist yet, both
  // give the defaults rather than an error.
  std::filesystem::create_directory(file());  // a directory where the file should be
  EXPECT_EQ(LoadGlobal(), defaults);

  ScopedEnv missing("BRENVIK_CONFIG_DIR", (dir_ / "not" / "yet").string());
  EXPECT_EQ(LoadGlobal(), defaults);
}

TEST_F(GlobalConfigTest, DecodesForgivingly) {
  const std::string url = DefaultAPIURL();
  // Keys match without regard to case, but an exact match wins over a folded one. Unknown keys are
  // ignored. A null token reads as empty, and an empty api_url falls back to the default URL. An
  // invalid byte in a string is replaced rather than rejected.
  const std::pair<std::string, GlobalConfig> cases[] = {
      {"{}", {"", url, ""}},
      {"null", {"", url, ""}},
      {R"({"token":"bvk_1"})", {"bvk_1", url, ""}},
      {R"({"token":"t","api_url":"","ssh_key_path":"k"})", {"t", url, "k"}},
      {R"({"TOKEN":"t","Api_Url":"http://x","SSH_KEY_PATH":"k","extra":[1,{}]})",
       {"t", "http://x", "k"}},
      {R"({"Token":"folded","token":"exact"})", {"exact", url, ""}},
      {R"({"token":null,"api_url":"u"})", {"", "u", ""}},
      {"{\"token\":\"bad\xFF\"}", {"bad\xEF\xBF\xBD", url, ""}},
  };
  for (const auto& [content, expected] : cases) {
    WriteFile(file(), content);
    EXPECT_EQ(LoadGlobal(), expected) << content;
  }
}

TEST_F(GlobalConfigTest, CorruptedFilesNameThePathAndKeepTheCause) {
  const std::string prefix = "fichier de configuration corrompu (" + file().string() +
                             ") — supprimez-le et relancez : brenvik login : ";
  // An empty cause means the case only needs some cause to exist, without fixing its text. That
  // covers bytes that are not JSON and 200000 nested braces.
  const std::pair<std::string, std::string> cases[] = {
      {"",
       "json: parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
      {"[]", "json: cannot unmarshal array into GlobalConfig of type object"},
      {R"({"token": 42})", "json: cannot unmarshal number into GlobalConfig.token of type string"},
      {R"({"api_url": ["x"]})",
       "json: cannot unmarshal array into GlobalConfig.api_url of type string"},
      {"\xFF\xFE{", ""},
      {std::string(200000, '{'), ""},
  };
  for (const auto& [content, cause] : cases) {
    WriteFile(file(), content);
    auto loaded = LoadGlobal();
    ASSERT_FALSE(loaded) << content;
    EXPECT_TRUE(loaded.error().Message().starts_with(prefix)) << loaded.error().Message();
    ASSERT_NE(loaded.error().Cause(), nullptr);
    if (!cause.empty()) {
      EXPECT_EQ(loaded.error().Cause()->Message(), cause);
    }
    // The message is exactly the prefix plus the cause's own text, so the cause is never reworded.
    EXPECT_EQ(loaded.error().Message(), prefix + loaded.error().Cause()->Message());
    EXPECT_EQ(ReadFile(file()), content) << "a corrupted file is left alone";
  }
}

TEST_F(GlobalConfigTest, SavesTheExactLayout) {
  ASSERT_TRUE(SaveGlobal(
      {"bvk_<a>&b\u2028", "https://brenvik.fr/api/v1", "C:\\Users\\Zoé\\.brenvik\\id_ed25519"}));
  EXPECT_EQ(ReadFile(file()),
            "{\n"
            "  \"token\": \"bvk_\\u003ca\\u003e\\u0026b\\u2028\",\n"
            "  \"api_url\": \"https://brenvik.fr/api/v1\",\n"
            "  \"ssh_key_path\": \"C:\\\\Users\\\\Zoé\\\\.brenvik\\\\id_ed25519\"\n"
            "}");
  EXPECT_EQ(LoadGlobal(), (GlobalConfig{"bvk_<a>&b\u2028", "https://brenvik.fr/api/v1",
                                        "C:\\Users\\Zoé\\.brenvik\\id_ed25519"}));

  // An empty config still writes all three keys, each with an empty string.
  ASSERT_TRUE(SaveGlobal({}));
  EXPECT_EQ(ReadFile(file()),
            "{\n  \"token\": \"\",\n  \"api_url\": \"\",\n  \"ssh_key_path\": \"\"\n}");

  // Invalid UTF-8 (a path in another encoding) is written as escapes, never as raw bytes.
  ASSERT_TRUE(SaveGlobal({"", "", "/home/z\xE9\xFF/key"}));
  EXPECT_EQ(ReadFile(file()),
            "{\n  \"token\": \"\",\n  \"api_url\": \"\",\n"
            "  \"ssh_key_path\": \"/home/z\\ufffd\\ufffd/key\"\n}");
}

TEST_F(GlobalConfigTest, SaveCreatesAPrivateDirectoryAndAlwaysAPrivateFile) {
  // With umask 022, a directory created by default would be 0755 and a file 0644. The checks for
  // 0700 and 0600 therefore show that the save sets the modes itself.
  const mode_t previousUmask = ::umask(022);
  const auto nested = dir_ / "new" / "conf";
  {
    ScopedEnv env("BRENVIK_CONFIG_DIR", nested.string());
    const GlobalConfig config{"t", "u", "k"};
    ASSERT_TRUE(SaveGlobal(config));
    EXPECT_EQ(LoadGlobal(), config);
  }
  // Checked after the scope has restored the variable. Both missing levels were created, and the
  // deepest one is private.
  EXPECT_EQ(testing::FileMode(nested), 0700u);
  EXPECT_EQ(testing::FileMode((nested / "config.json")), 0600u);

  // A hand-written file readable by others (the way to point at another API) holds the token
  // once saved: it becomes private.
  WriteFile(file(), "{}");
  ::chmod(file().c_str(), 0644);
  // An existing file that is 0644 is narrowed to 0600 by the save.
  ASSERT_TRUE(SaveGlobal({"t", "u", "k"}));
  EXPECT_EQ(testing::FileMode(file()), 0600u);
  ::umask(previousUmask);
}

TEST_F(GlobalConfigTest, SaveMakesALooseDirectoryPrivateAndRefusesAnotherUsers) {
  // 0711 is included, so even execute-only access for others is tightened to 0700.
  for (const mode_t loose : {0755, 0777, 0711}) {
    ::chmod(dir_.path().c_str(), loose);
    ASSERT_TRUE(SaveGlobal({"t", "u", "k"}));
    EXPECT_EQ(testing::FileMode(dir_.path()), 0700u) << std::oct << loose;
  }

  // A directory shared by design stays as it is, and holds no token.
  const auto shared = dir_ / "shared";
  // A directory with the sticky bit (01777) makes the save fail, and its mode and contents stay as
  // they were.
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  {
    ScopedEnv env("BRENVIK_CONFIG_DIR", shared.string());
    const core::Status saved = SaveGlobal({"t", "u", "k"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Message(), "dossier de configuration refusé : " + shared.string() +
                                           " est un dossier partagé (sticky bit, comme /tmp)");
    EXPECT_EQ(testing::FileMode(shared), 01777u);
    EXPECT_FALSE(std::filesystem::exists(shared / "config.json"));
  }

  // Another user could read or replace the file whatever its mode: nothing is written there.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  const auto theirs = dir_ / "theirs";
  std::filesystem::create_directory(theirs);
  // Hands the directory to another uid, which the refusal message then names.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ScopedEnv env("BRENVIK_CONFIG_DIR", theirs.string());
  const core::Status saved = SaveGlobal({"t", "u", "k"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "dossier de configuration refusé : " + theirs.string() +
                                         " appartient à un autre utilisateur (uid 65534)");
  EXPECT_FALSE(std::filesystem::exists(theirs / "config.json"));
}

TEST_F(GlobalConfigTest, ClearRemovesOnlyTheSettingsFile) {
  // Clearing when there is no file is a not-found error, not a success.
  auto absent = ClearGlobal();
  ASSERT_FALSE(absent);
  EXPECT_TRUE(core::IsNotFound(absent.error()));

  ASSERT_TRUE(SaveGlobal({"t", "", ""}));
  // A key file in the same directory must survive, because only config.json is removed.
  WriteFile(dir_ / "id_ed25519", "key");
  ASSERT_TRUE(ClearGlobal());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "id_ed25519"));
}

// The variable, when unset, gives HOME/.brenvik for both results.
TEST(ConfigDir, FollowsTheVariableAtEveryCall) {
  ScopedEnv home("HOME", "/home/zoe");
  {
    ScopedEnv unset("BRENVIK_CONFIG_DIR", std::nullopt);
    EXPECT_EQ(ConfigDir(), "/home/zoe/.brenvik");
    EXPECT_EQ(DefaultSSHKeyPath(), "/home/zoe/.brenvik/id_ed25519");
  }
  {
    // An empty value counts as unset for the key path.
    ScopedEnv empty("BRENVIK_CONFIG_DIR", "");
    EXPECT_EQ(DefaultSSHKeyPath(), "/home/zoe/.brenvik/id_ed25519");
  }
  ScopedEnv set("BRENVIK_CONFIG_DIR", "/srv/conf//x/../brenvik/");
  EXPECT_EQ(ConfigDir(), "/srv/conf//x/../brenvik/");
  // ConfigDir returns the value verbatim, but the key path is normalised.
  // "/srv/conf//x/../brenvik/" loses its double slash, "x/.." and its trailing slash before
  // id_ed25519 is joined.
  EXPECT_EQ(DefaultSSHKeyPath(), "/srv/conf/brenvik/id_ed25519");
}

}  // namespace
}  // namespace brenvik::config
