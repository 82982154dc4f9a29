#pragma once

// The local directory walk and file reads of the upload.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/error.h"

namespace brenvik::ssh {

enum class EntryKind { Directory, File, Symlink, Other };

struct TreeEntry {
  std::string path;      // as found locally: the root joined with the relative path
  std::string relative;  // components joined with "/"
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits, set-id and sticky bits included
  std::int64_t modified = 0;      // seconds since the epoch, rounded to the nearest
};

// Calls `visit` for every entry below `root` (not the root itself), depth first, the entries of
// each directory in byte order of their names, symbolic links reported as links and never
// followed (the root itself may be a link to a directory). `visit` returns whether to go into a
// directory; its error stops the walk and is returned.
using Visitor = std::function<core::Result<bool>(const TreeEntry&)>;
core::Status walkTree(const std::string& root, const Visitor& visit);

// The target of a symbolic link, as stored in it.
core::Result<std::string> readLink(const std::string& path);

// A regular file opened for reading; a link in its place is refused.
class InputFile {
 public:
  static core::Result<InputFile> Open(const std::string& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // 0 at the end of the file.
  core::Result<std::size_t> Read(std::span<char> buffer);

 private:
  InputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace brenvik::ssh
