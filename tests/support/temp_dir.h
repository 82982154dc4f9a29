#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brenvik::testing {

// A fresh directory under the system's temporary directory, removed with all its content when
// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);
// The permission bits of the file (07777), or 0 when it cannot be examined.
unsigned FileMode(const std::filesystem::path& path);
// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(const std::string& text);
// Every path below `dir`, relative and sorted, directories marked with a trailing "/"; links are
// listed, not followed.
std::vector<std::string> Tree(const std::filesystem::path& dir);

}  // namespace brenvik::testing
