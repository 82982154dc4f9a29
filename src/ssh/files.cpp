/*
 * Wraps POSIX file calls so each failure comes back as a core error naming the operation and path.
 * readFile reads a whole file, makeDirs builds a directory chain and writeFile creates or
 * truncates a file and writes all of it. The descriptor holder below closes on every early return,
 * and osError turns errno into the message each function fails with.
 */
#include "ssh/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace brenvik::ssh {

core::Error osError(std::string_view operation, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  // Lowercases only the first letter of the system text, so "No such file or directory" continues
  // the message as "no such file or directory".
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  std::string message = fmt::format("{} {}: {}", operation, path, reason);
  if (errnum == ENOENT) return core::Error::WithPayload(std::move(message), core::NotFound{});
  return core::Error(std::move(message));
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the failure (a write may only fail here).
  int release() {
    const int rc = ::close(fd_);
    // Marks the descriptor closed so the destructor does not close it a second time.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

core::Result<std::string> readFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return core::Fail(osError("open", path, errno));
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried, and zero bytes means end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(osError("read", path, errno));
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

core::Status makeDirs(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // A path that exists but is not a directory fails as ENOTDIR without reaching mkdir.
    return core::Fail(osError("mkdir", dir, ENOTDIR));
  }
  const auto slash = dir.find_last_of('/');
  // Parents are made first; slash > 0 stops at the root, so "/a" never recurses into an empty
  // path.
  if (slash != std::string::npos && slash > 0) {
    if (auto parent = makeDirs(dir.substr(0, slash), mode); !parent) return parent;
  }
  // EEXIST is accepted because the directory may appear between the stat above and this call.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return core::Fail(osError("mkdir", dir, errno));
  }
  return {};
}

core::Status writeFile(const std::string& path, std::string_view data, mode_t mode) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return core::Fail(osError("open", path, errno));
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(osError("write", path, errno));
    // write may take only part of the data, so the loop resumes after the bytes it took.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd.release() != 0) return core::Fail(osError("close", path, errno));
  return {};
}

}  // namespace brenvik::ssh
