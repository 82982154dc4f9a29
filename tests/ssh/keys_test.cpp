#include "ssh/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "ssh/wire.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

class KeysTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const std::string keyPath = (dir / "new" / "deeper" / "id_ed25519").string();
};

TEST_F(KeysTest, PairIsWrittenInOpenSSHFormatsWithTheirPermissions) {
  ASSERT_TRUE(GenerateKeyPair(keyPath));
  EXPECT_EQ(testing::FileMode(dir / "new"), 0700u);
  EXPECT_EQ(testing::FileMode(dir / "new" / "deeper"), 0700u);
  EXPECT_EQ(testing::FileMode(keyPath), 0600u);
  EXPECT_EQ(testing::FileMode(keyPath + ".pub"), 0644u);

  const std::string publicLine = testing::ReadFile(keyPath + ".pub");
  ASSERT_TRUE(std::regex_match(publicLine, std::regex("ssh-ed25519 [A-Za-z0-9+/]+=*\n")))
      << publicLine;
  const auto publicBlob = base64Decode(publicLine.substr(12, publicLine.size() - 13));
  ASSERT_TRUE(publicBlob);

  const std::string privateText = testing::ReadFile(keyPath);
  const auto armour = lines(privateText);
  ASSERT_GE(armour.size(), 3u);
  EXPECT_TRUE(privateText.ends_with("\n"));
  EXPECT_EQ(armour.front(), "-----BEGIN OPENSSH PRIVATE KEY-----");
  EXPECT_EQ(armour.back(), "-----END OPENSSH PRIVATE KEY-----");
  std::string body;
  for (std::size_t i = 1; i + 1 < armour.size(); ++i) {
    if (i + 2 < armour.size()) {
      EXPECT_EQ(armour[i].size(), 64u) << "line " << i;
    }
    EXPECT_LE(armour[i].size(), 64u);
    body += armour[i];
  }
  const auto blob = base64Decode(body);
  ASSERT_TRUE(blob);
  const std::string magic("openssh-key-v1\0", 15);
  ASSERT_THAT(*blob, StartsWith(magic));
  WireReader outer(std::string_view(*blob).substr(magic.size()));
  EXPECT_EQ(outer.String(), "none");
  EXPECT_EQ(outer.String(), "none");
  EXPECT_EQ(outer.String(), "");
  EXPECT_EQ(outer.Uint32(), 1u);
  EXPECT_EQ(outer.String(), *publicBlob);
  const auto secret = outer.String();
  ASSERT_TRUE(secret);
  EXPECT_EQ(outer.Rest(), "");
  EXPECT_EQ(secret->size() % 8, 0u);

  WireReader inner(*secret);
  const auto check1 = inner.Uint32();
  EXPECT_EQ(inner.Uint32(), check1);
  EXPECT_EQ(inner.String(), "ssh-ed25519");
  const auto publicKey = inner.String();
  ASSERT_TRUE(publicKey);
  EXPECT_EQ(publicKey->size(), 32u);
  EXPECT_TRUE(publicBlob->ends_with(*publicKey));
  const auto privateKey = inner.String();
  ASSERT_TRUE(privateKey);
  ASSERT_EQ(privateKey->size(), 64u);
  EXPECT_EQ(privateKey->substr(32), *publicKey);
  EXPECT_EQ(inner.String(), "") << "empty comment";
  const std::string_view padding = inner.Rest();
  EXPECT_LT(padding.size(), 8u);
  for (std::size_t i = 0; i < padding.size(); ++i) EXPECT_EQ(padding[i], static_cast<char>(i + 1));
}

TEST_F(KeysTest, OpenSSHReadsThePrivateKeyWithoutAPassphrase) {
  ASSERT_TRUE(GenerateKeyPair(keyPath));
  const auto derived = testing::RunProgram("/usr/bin/ssh-keygen", {"-y", "-P", "", "-f", keyPath});
  ASSERT_EQ(derived.status, 0) << derived.err;
  EXPECT_EQ(derived.out, testing::ReadFile(keyPath + ".pub"));
}

TEST_F(KeysTest, ExistingFilesAreOverwrittenAndKeepTheirPermissions) {
  ASSERT_TRUE(GenerateKeyPair(keyPath));
  const std::string firstPublic = testing::ReadFile(keyPath + ".pub");
  fs::permissions(keyPath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(GenerateKeyPair(keyPath));
  EXPECT_NE(testing::ReadFile(keyPath + ".pub"), firstPublic);
  EXPECT_EQ(testing::FileMode(keyPath), 0640u);
}

TEST_F(KeysTest, ReadPublicKeyReturnsTheFileUnchanged) {
  testing::WriteFile(dir / "k.pub", "ssh-ed25519 AAAA comment\n");
  EXPECT_EQ(ReadPublicKey((dir / "k").string()), "ssh-ed25519 AAAA comment\n");

  auto missing = ReadPublicKey((dir / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "open " + (dir / "none.pub").string() + ": no such file or directory");
  EXPECT_TRUE(core::IsNotFound(missing.error()));
}

TEST_F(KeysTest, DirectoryCreationFailureIsReturned) {
  testing::WriteFile(dir / "file", "x");
  auto failed = GenerateKeyPair((dir / "file" / "id_ed25519").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "mkdir " + (dir / "file").string() + ": not a directory");
}

}  // namespace
}  // namespace brenvik::ssh
