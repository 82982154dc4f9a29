/*
 * POSIX parts of the helpers: TempDir makes its directory with mkdtemp, TreeState describes each
 * entry from lstat, and FileMode reads permission bits with stat.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace brenvik::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brenvik-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` then holds the new path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::map<std::string, std::string> TreeState(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    // lstat describes a link itself, not its target; each line starts with the mode, uid and gid.
    lstat(entry.path().c_str(), &st);
    std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid);
    if (entry.is_symlink()) {
      line += " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      // Files also carry the seconds of their modification time and their whole content, so a
      // rewrite with the same bytes at a later second still shows as changed.
      line += " " + std::to_string(st.st_mtim.tv_sec) + " " + ReadFile(entry.path());
    }
    state[fs::relative(entry.path(), dir).string()] = line;
  }
  return state;
}

unsigned FileMode(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links; & 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file type.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace brenvik::testing
