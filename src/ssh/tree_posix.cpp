#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/file.h"
#include "ssh/tree.h"
#include "ssh/tree_system.h"

namespace brenvik::ssh {

namespace {

EntryKind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

}  // namespace

core::Result<std::vector<std::string>> listDirectory(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return core::Fail(core::PathError("open", dir, errno));
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int readError = errno;
  ::closedir(stream);
  if (readError != 0) return core::Fail(core::PathError("readdir", dir, readError));
  return names;
}

core::Status describeEntry(TreeEntry& entry) {
  struct stat st {};
  if (::lstat(entry.path.c_str(), &st) != 0) {
    return core::Fail(core::PathError("lstat", entry.path, errno));
  }
  entry.kind = kindOf(st.st_mode);
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.permissions = st.st_mode & 07777;
  entry.modified = st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500'000'000 ? 1 : 0);
  return {};
}

core::Result<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return core::Fail(core::PathError("readlink", path, errno));
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

core::Result<InputFile> InputFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  return InputFile(fd, path);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

core::Result<std::size_t> InputFile::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return core::Fail(core::PathError("read", path_, errno));
  }
}

}  // namespace brenvik::ssh
