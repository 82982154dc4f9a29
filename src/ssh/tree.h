#pragma once

// The local directory walk and file reads of the upload. Entries are reached through their open
// directory, by name: a file costs one look-up of one name, however deep it lies.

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
  int dirFd = -1;         // the open directory that holds the entry, for the calls below
  const char* name = "";  // the entry's name in that directory
};

// An entry's own metadata (a link's, not its target's).
struct EntryInfo {
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // the mode's permission bits, set-id and sticky bits included
  std::int64_t modified = 0;      // seconds since the epoch, rounded to the nearest
};

// Calls `visit` for every entry below `root` (not the root itself), depth first, the entries of
// each directory in byte order of their names, symbolic links reported as links and never
// followed (the root itself may be a link to a directory). `visit` returns whether to go into a
// directory; its error stops the walk and is returned. An entry is valid during its visit only.
using Visitor = std::function<core::Result<bool>(const TreeEntry&)>;
core::Status walkTree(const std::string& root, const Visitor& visit);

core::Result<EntryInfo> statEntry(const TreeEntry& entry);

// Whether a directory met by the walk holds no entry at all.
core::Result<bool> isEmptyDirectory(const TreeEntry& dir);

// The target of a symbolic link, as stored in it.
core::Result<std::string> readLink(const TreeEntry& link);

// A regular file opened for reading, with its metadata as of the opening; a link in its place is
// refused.
class InputFile {
 public:
  static core::Result<InputFile> Open(const TreeEntry& file);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  const EntryInfo& Info() const { return info_; }
  const std::string& Path() const { return path_; }
  // 0 at the end of the file.
  core::Result<std::size_t> Read(std::span<char> buffer);

 private:
  InputFile(int fd, std::string path, EntryInfo info)
      : fd_(fd), path_(std::move(path)), info_(info) {}
  int fd_;
  std::string path_;
  EntryInfo info_;
};

}  // namespace brenvik::ssh
