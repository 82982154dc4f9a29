#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <set>

#include "core/file.h"
#include "core/win32.h"
#include "support/temp_dir.h"

namespace brenvik::core {
namespace {

// The entry's access list in its text form ("D:P(A;;FA;;;S-1-5-21-…)(A;;FA;;;SY)").
std::string accessList(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Utf16(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  std::string out = text != nullptr ? Utf8(text) : "";
  LocalFree(text);
  LocalFree(descriptor);
  return out;
}

template <typename T>
Error errorOf(const Result<T>& result) {
  return result ? Error("no error") : result.error();
}

// The entries of an access list's text, without the list's own flags (Wine drops "P").
std::set<std::string> entries(const std::string& list) {
  std::set<std::string> out;
  for (std::size_t open = list.find('('); open != std::string::npos; open = list.find('(', open)) {
    const std::size_t close = list.find(')', open);
    out.insert(list.substr(open + 1, close - open - 1));
    open = close;
  }
  return out;
}

class FileWindowsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return JoinPath(dir_.path().string(), name); }
  testing::TempDir dir_;
};

TEST_F(FileWindowsTest, NamesKeepTheirCharactersAndJoinWithBackslashes) {
  const std::string dir = path("Zoë/Ødegård");
  EXPECT_EQ(dir, dir_.path().string() + "\\Zoë\\Ødegård");
  ASSERT_TRUE(MkdirAll(dir, 0755));
  const std::string file = JoinPath(dir, "réglages.json");
  ASSERT_TRUE(WriteFileAtomic(file, "un", 0644));
  ASSERT_TRUE(WriteFileAtomic(file, "deux", 0644));
  EXPECT_EQ(ReadFile(file).value_or(""), "deux");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Utf16(file))));
  EXPECT_EQ(IsDirectory(dir).value_or(false), true);
  EXPECT_EQ(IsDirectory(file).value_or(true), false);
  // Nothing but the file is left behind by the rewrites.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(Utf16(dir))),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(FileWindowsTest, MissingEntriesAreNotFoundWithTheUsualTexts) {
  const std::string missing = path("absent");
  const struct {
    Error error;
    std::string text;
  } cases[] = {
      {errorOf(ReadFile(missing)), "open " + missing},
      {errorOf(RemoveFile(missing)), "remove " + missing},
      {errorOf(IsDirectory(missing)), "stat " + missing},
      {errorOf(AppendFile(missing, "x")), "open " + missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.Message(), c.text + ": no such file or directory");
    EXPECT_TRUE(IsNotFound(c.error)) << c.text;
  }
  auto directory = ReadFile(dir_.path().string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Message(), "read " + dir_.path().string() + ": is a directory");
}

TEST_F(FileWindowsTest, OwnerOnlyModesGiveAnAccessListOfTheirOwn) {
  const std::string dir = path("private");
  ASSERT_TRUE(MkdirAll(dir, 0700));
  const std::string secret = JoinPath(dir, "config.json");
  ASSERT_TRUE(WriteFileAtomic(secret, "{}", 0600));
  const std::string shared = path("public.pub");
  ASSERT_TRUE(WriteFileAtomic(shared, "key", 0644));

  const auto dirAccess = entries(accessList(dir));
  if (dirAccess.empty()) GTEST_SKIP() << "access lists are not kept by this system";
  std::string user;
  for (const std::string& entry : dirAccess) {
    if (!entry.ends_with(";SY")) user = entry.substr(entry.rfind(';') + 1);
  }
  EXPECT_TRUE(user.starts_with("S-1-5-")) << user;
  // Full access for the user and the system account, nothing else, nothing inherited.
  EXPECT_EQ(dirAccess, (std::set<std::string>{"A;OICI;FA;;;" + user, "A;OICI;FA;;;SY"}));
  EXPECT_EQ(entries(accessList(secret)), (std::set<std::string>{"A;;FA;;;" + user, "A;;FA;;;SY"}));
  EXPECT_NE(entries(accessList(shared)), entries(accessList(secret)));
  // A rewritten file keeps its access list, whatever mode the writer would give a new one...
  ASSERT_TRUE(WriteFileAtomic(secret, "{\"token\": \"x\"}", 0644));
  EXPECT_EQ(entries(accessList(secret)), (std::set<std::string>{"A;;FA;;;" + user, "A;;FA;;;SY"}));
  // ...unless it holds a secret: then it is the user's alone, whatever it was.
  ASSERT_TRUE(WriteFileAtomic(shared, "token", 0600, ExistingMode::Replace));
  EXPECT_EQ(ReadFile(shared).value_or(""), "token");
  EXPECT_EQ(entries(accessList(shared)), (std::set<std::string>{"A;;FA;;;" + user, "A;;FA;;;SY"}));
}

// When the owner-only list cannot be built, nothing is created with the rights it would
// inherit: the failure says why.
TEST_F(FileWindowsTest, AnOwnerOnlyListThatCannotBeBuiltIsAnError) {
  auto broken = OwnerOnlySecurity::ForAccount(L"X", 0600, false);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(
      broken.error().Message().starts_with("accès réservé au propriétaire impossible : "
                                           "ConvertStringSecurityDescriptorToSecurityDescriptor: "))
      << broken.error().Message();
  auto inherited = OwnerOnlySecurity::ForAccount(L"X", 0644, false);
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->get(), nullptr);
  auto own = OwnerOnlySecurity::For(0600, true);
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_NE(own->get(), nullptr);
}

TEST_F(FileWindowsTest, AppendsAreWholeAndMissingFilesAreCreatedOnce) {
  const std::string file = path("known_hosts");
  ASSERT_TRUE(CreateIfMissing(file, 0600));
  ASSERT_TRUE(AppendFile(file, "one\n"));
  ASSERT_TRUE(CreateIfMissing(file, 0600));
  ASSERT_TRUE(AppendFile(file, "two\n"));
  EXPECT_EQ(ReadFile(file).value_or(""), "one\ntwo\n");
}

}  // namespace
}  // namespace brenvik::core
