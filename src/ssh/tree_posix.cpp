/*
 * Walks a local tree through open directory descriptors. Each directory is opened relative to its
 * parent's descriptor with links not followed, and its names are read and sorted. Each entry's
 * kind is taken from the directory record, or from fstatat when the record gives none. Entries
 * carry the parent descriptor and their name, so statEntry, readLink, isEmptyDirectory and
 * InputFile::Open each look up a single name relative to it. A subdirectory stays open only during
 * its own walk, so open descriptors grow with depth alone.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/file.h"
#include "ssh/tree.h"

namespace brenvik::ssh {

namespace {

// closedir also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A directory opened for reading; `parentFd` is AT_FDCWD for the root, which may be a link.
core::Result<DirHandle> openDir(int parentFd, const char* name, const std::string& path) {
  // Only the root is opened with links followed; below it, O_NOFOLLOW makes a link standing where
  // a directory was expected fail to open rather than be entered.
  const int noFollow = parentFd == AT_FDCWD ? 0 : O_NOFOLLOW;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    // errno is saved because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return core::Fail(core::PathError("open", path, err));
  }
  return DirHandle(stream);
}

struct Name {
  std::string name;
  unsigned char type;  // as the directory gives it; DT_UNKNOWN on file systems that do not
};

core::Result<std::vector<Name>> sortedNames(DIR* stream, const std::string& dir) {
  std::vector<Name> names;
  // readdir returns null both at the end and on error, so errno is cleared before each call to
  // tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.push_back({std::string(name), entry->d_type});
    errno = 0;
  }
  if (errno != 0) return core::Fail(core::PathError("readdir", dir, errno));
  // std::string compares characters as unsigned bytes, so for example "B" sorts before "a".
  std::sort(names.begin(), names.end(),
            [](const Name& a, const Name& b) { return a.name < b.name; });
  return names;
}

EntryKind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

// From the directory's own record when it has one, which spares a look-up per entry.
core::Result<EntryKind> kindOf(const TreeEntry& entry, unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_REG:
      return EntryKind::File;
    case DT_LNK:
      return EntryKind::Symlink;
    // Only an unknown type costs a look-up; the fstatat below does not follow links, so a link is
    // reported as a link.
    case DT_UNKNOWN:
      break;
    default:
      // Sockets, fifos and devices become Other without a look-up.
      return EntryKind::Other;
  }
  struct stat st {};
  if (::fstatat(entry.dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return core::Fail(core::PathError("lstat", entry.path, errno));
  }
  return kindOfMode(st.st_mode);
}

EntryInfo infoOf(const struct stat& st) {
  // Keeps the 12 low mode bits and rounds the modification time: 10 s plus 600,000,000 ns gives
  // 11, while 10 s plus 499,999,999 ns stays 10.
  return {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint32_t>(st.st_mode & 07777),
          st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500'000'000 ? 1 : 0)};
}

core::Status walkDir(DIR* stream, const std::string& dir, const std::string& relativeDir,
                     const Visitor& visit) {
  auto names = sortedNames(stream, dir);
  if (!names) return core::Fail(names.error());
  TreeEntry entry;
  // Every entry of this directory shares its descriptor, and the one entry object is reused so its
  // strings keep their capacity.
  entry.dirFd = ::dirfd(stream);
  for (const Name& name : *names) {
    entry.path.assign(dir).append("/").append(name.name);
    if (relativeDir.empty()) {
      entry.relative.assign(name.name);
    } else {
      entry.relative.assign(relativeDir).append("/").append(name.name);
    }
    // This points into names, which lives through every visit of the loop; the entry is valid only
    // during its visit.
    entry.name = name.name.c_str();
    auto kind = kindOf(entry, name.type);
    if (!kind) return core::Fail(kind.error());
    entry.kind = *kind;
    auto descend = visit(entry);
    if (!descend) return core::Fail(descend.error());
    if (!*descend || entry.kind != EntryKind::Directory) continue;
    // DirHandle closes the subdirectory when this iteration ends.
    auto sub = openDir(entry.dirFd, entry.name, entry.path);
    if (!sub) return core::Fail(sub.error());
    if (auto walked = walkDir(sub->get(), entry.path, entry.relative, visit); !walked) {
      return walked;
    }
  }
  return {};
}

}  // namespace

core::Status walkTree(const std::string& root, const Visitor& visit) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // With AT_FDCWD, a relative root resolves against the working directory, and a root that is a
  // link is followed.
  auto stream = openDir(AT_FDCWD, dir.c_str(), dir);
  if (!stream) return core::Fail(stream.error());
  return walkDir(stream->get(), dir, "", visit);
}

core::Result<EntryInfo> statEntry(const TreeEntry& entry) {
  struct stat st {};
  if (::fstatat(entry.dirFd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return core::Fail(core::PathError("lstat", entry.path, errno));
  }
  return infoOf(st);
}

core::Result<bool> isEmptyDirectory(const TreeEntry& dir) {
  auto stream = openDir(dir.dirFd, dir.name, dir.path);
  if (!stream) return core::Fail(stream.error());
  errno = 0;
  // Stops at the first real name instead of reading the whole directory.
  while (const dirent* entry = ::readdir(stream->get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return false;
  }
  if (errno != 0) return core::Fail(core::PathError("readdir", dir.path, errno));
  return true;
}

core::Result<std::string> readLink(const TreeEntry& link) {
  // readlinkat truncates silently, so a result that fills the buffer may be cut and the buffer is
  // doubled. For example, a 300-byte target reads 256 bytes first, then 300 into 512.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link.dirFd, link.name, target.data(), target.size());
    if (n < 0) return core::Fail(core::PathError("readlink", link.path, errno));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

core::Result<InputFile> InputFile::Open(const TreeEntry& file) {
  // O_NOFOLLOW makes a link in the file's place fail to open instead of being read through.
  const int fd = ::openat(file.dirFd, file.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", file.path, errno));
  struct stat st {};
  // Metadata comes from the open descriptor, so size and mode describe the content about to be
  // read.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return core::Fail(core::PathError("stat", file.path, err));
  }
  return InputFile(fd, file.path, infoOf(st));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), info_(other.info_) {
  // The moved-from object gives up the descriptor, so only one destructor closes it.
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::size_t> InputFile::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; any other error is returned with the path.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return core::Fail(core::PathError("read", path_, errno));
  }
}

}  // namespace brenvik::ssh
