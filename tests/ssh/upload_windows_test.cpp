// The Windows side of the upload (the walk, the archive's names and modes) and of the
// known-hosts file (hashed names), read back with the libraries the program links.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>

#include "core/file.h"
#include "core/win32.h"
#include "ssh/crypto.h"
#include "ssh/known_hosts.h"
#include "ssh/upload.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

// An in-memory sink for writeGzipTar. Write appends each chunk to bytes in call order and never
// fails, so the whole archive can be read back afterwards; Close does nothing.
class MemoryWriter : public WriteCloser {
 public:
  core::Status Write(std::string_view data) override {
    bytes.append(data);
    return {};
  }
  core::Status Close() override { return {}; }
  std::string bytes;
};

struct Entry {
  unsigned mode;
  std::string content;
};

// Name (UTF-8, as the pax header or ustar field gives it) -> mode and content.
std::map<std::string, Entry> readBack(const std::string& gzipTar) {
  std::map<std::string, Entry> entries;
  archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  EXPECT_EQ(archive_read_open_memory(reader, gzipTar.data(), gzipTar.size()), ARCHIVE_OK);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    // The buffer is sized from the header's entry size and filled by one archive_read_data call
    // before the next header is read.
    std::string content(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    archive_read_data(reader, content.data(), content.size());
    const char* utf8 = archive_entry_pathname_utf8(entry);
    // An entry with no UTF-8 pathname is stored under "?", so it shows up as an unexpected name. A
    // repeated name keeps only its last entry.
    entries[utf8 != nullptr ? utf8 : "?"] = {archive_entry_perm(entry), content};
  }
  archive_read_free(reader);
  return entries;
}

TEST(UploadWindows, NamesStayUtf8AndModesFollowTheReadOnlyAttribute) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  ASSERT_TRUE(core::MkdirAll(core::JoinPath(root, "café/sous-dossier"), 0755));
  ASSERT_TRUE(core::WriteFileAtomic(core::JoinPath(root, "café/menu é.html"), "<p>é</p>", 0644));
  ASSERT_TRUE(core::WriteFileAtomic(core::JoinPath(root, "index.html"), "index", 0644));
  const std::string locked = core::JoinPath(root, "lecture-seule.txt");
  ASSERT_TRUE(core::WriteFileAtomic(locked, "figé", 0644));
  // The read-only attribute is set through Win32 directly, and the file's archived mode is
  // expected to be 0444 instead of 0644.
  SetFileAttributesW(core::Utf16(locked).c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(core::MkdirAll(core::JoinPath(root, ".git"), 0755));
  ASSERT_TRUE(core::WriteFileAtomic(core::JoinPath(root, ".git/HEAD"), "ref", 0644));

  MemoryWriter out;
  ASSERT_TRUE(writeGzipTar(out, root));
  // Cleared as soon as the archive is written, so the file is writable again before the temporary
  // directory is removed.
  SetFileAttributesW(core::Utf16(locked).c_str(), FILE_ATTRIBUTE_NORMAL);

  const auto entries = readBack(out.bytes);
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries) names.push_back(name);
  // The map yields names in byte order, which is why "café/menu é.html" comes before "index.html"
  // in the expected list.
  ASSERT_EQ(names,
            (std::vector<std::string>{"café/menu é.html", "index.html", "lecture-seule.txt"}));
  EXPECT_EQ(entries.at("café/menu é.html").content, "<p>é</p>");
  EXPECT_EQ(entries.at("café/menu é.html").mode, 0644u);
  EXPECT_EQ(entries.at("index.html").mode, 0644u);
  EXPECT_EQ(entries.at("lecture-seule.txt").mode, 0444u);
}

// One salt and two hashed names: each name matches its own hash, and a different name checked
// against example.org's hash must not match.
TEST(KnownHostsWindows, HashedNamesMatchTheirOwnNameOnly) {
  // Made by OpenSSH's way: HMAC-SHA1 of the name keyed by the salt 00 01 … 13.
  const std::string salt = "|1|AAECAwQFBgcICQoLDA0ODxAREhM=|";
  // The crypto library has to load before hostFieldMatches can hash anything.
  ASSERT_TRUE(LoadCrypto());
  EXPECT_TRUE(hostFieldMatches(salt + "bFDVYqbsfLlUB0fPAZemUYx8Gnc=", "example.org"));
  EXPECT_TRUE(hostFieldMatches(salt + "zKYaAqmSav3Qxr2sffNqWFIcbe4=", "[127.0.0.1]:2222"));
  EXPECT_FALSE(hostFieldMatches(salt + "bFDVYqbsfLlUB0fPAZemUYx8Gnc=", "example.com"));
}

}  // namespace
}  // namespace brenvik::ssh
