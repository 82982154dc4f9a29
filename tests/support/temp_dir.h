#pragma once

#include <filesystem>
#include <map>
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
// Everything below `dir` (followed when it is a link) as its owner sees it, by relative path:
// type, mode, owner, and the content of a file (with its modification time) or the target of a
// link. POSIX systems only.
std::map<std::string, std::string> TreeState(const std::filesystem::path& dir);
// The paths whose state differs: "+ path" added, "- path" gone, "~ path" changed.
std::vector<std::string> TreeDifferences(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after);

}  // namespace brenvik::testing
