/*
 * Implements the POSIX side of core/file.h on raw system calls, each failure becoming a PathError.
 * WriteFileAtomic resolves a symbolic link, creates an exclusive temporary file beside the target,
 * gives it the old owner and mode or the requested one, writes and fsyncs it, checks its close,
 * renames it over the target, then fsyncs the directory. Fd closes descriptors on every early
 * return, while explicit Close calls let a late write error fail the operation.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/fd.h"
#include "core/file.h"

namespace brenvik::core {

namespace {

// The file a symbolic link leads to, so that writing replaces the target, not the link.
std::string resolveLinks(const std::string& path) {
  struct stat st {};
  // Only a link is followed; if lstat fails or realpath cannot resolve it, as for a dangling link,
  // the path is used as it is and the rename later replaces the link itself.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string dirOf(const std::string& path) {
  // "a/b" gives "a", "/b" gives "/", "b" gives "."; a trailing slash is not stripped here.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new, empty file next to `target`, created exclusively so that nothing else is clobbered.
Result<std::string> createTemp(const std::string& target, unsigned mode, int& fd) {
  // The process id and this counter, shared by all threads, keep names apart; a leftover file with
  // the same name only costs another attempt, up to 100.
  static std::atomic<unsigned> counter{0};
  const std::string dir = dirOf(target);
  const std::string base = target.substr(target.rfind('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        fmt::format("{}/.{}.tmp-{}-{}", dir, base, ::getpid(), counter.fetch_add(1));
    // O_EXCL refuses any existing name, a symbolic link included, and the new file gets mode less
    // the umask.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return name;
    if (errno != EEXIST) return Fail(PathError("open", target, errno));
  }
  return Fail(PathError("open", target, EEXIST));
}

// The temporary file gets the owner of the file it replaces (best effort: only root may give it
// to another) and its mode, or `mode` itself.
Status setPermissions(int fd, const std::string& target, const struct stat* previous, unsigned mode,
                      ExistingMode existing) {
  if (previous == nullptr) return {};
  // Without privilege the call fails and the temporary file keeps the caller as owner.
  [[maybe_unused]] const int chowned = ::fchown(fd, previous->st_uid, previous->st_gid);
  // Keep copies only the permission bits of the old file; Replace sets mode exactly, since fchmod
  // is not masked by the umask.
  const unsigned wanted = existing == ExistingMode::Keep ? previous->st_mode & 07777 : mode;
  if (::fchmod(fd, wanted) != 0) return Fail(PathError("chmod", target, errno));
  return {};
}

Status writeTemp(int fd, const std::string& target, std::string_view content) {
  if (auto written = WriteAll(fd, content, target); !written) return written;
  // Flushed before the rename, so the new name never points at content not yet on disk.
  if (::fsync(fd) != 0) return Fail(PathError("sync", target, errno));
  return {};
}

}  // namespace

Status WriteAll(int fd, std::string_view content, std::string_view path) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathError("write", path, errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string ErrnoText(int err) {
  // A null description, for an unknown number, becomes "errno N".
  const char* text = strerrordesc_np(err);
  std::string out = text != nullptr ? text : fmt::format("errno {}", err);
  // Lowercases the first letter only: "Permission denied" becomes "permission denied".
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathError("read", path, errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

Status WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode,
                       ExistingMode existing) {
  const std::string target = resolveLinks(path);
  struct stat previous {};
  const bool exists = ::stat(target.c_str(), &previous) == 0;
  // Checked on the resolved target; a FIFO, device or socket is refused as well.
  if (exists && S_ISDIR(previous.st_mode)) return Fail(PathError("open", path, EISDIR));
  if (exists && !S_ISREG(previous.st_mode)) {
    return Fail(Errorf("open {}: not a regular file", path));
  }

  int rawFd = -1;
  auto temp = createTemp(target, mode, rawFd);
  if (!temp) return Fail(temp.error());
  Fd fd(rawFd);
  // Errors name the caller's path, not the temporary or resolved one; a new file gets no chown or
  // chmod here.
  Status written = setPermissions(fd.get(), path, exists ? &previous : nullptr, mode, existing);
  if (written) written = writeTemp(fd.get(), path, content);
  if (written && fd.Close() != 0) written = Fail(PathError("close", path, errno));
  // The temporary file lives in the target's directory, so rename stays on one file system and
  // swaps the content in one step.
  if (written && ::rename(temp->c_str(), target.c_str()) != 0) {
    written = Fail(PathError("rename", path, errno));
  }
  // On any failure the temporary file is removed; the Fd destructor closes it if still open.
  if (!written) {
    ::unlink(temp->c_str());
    return written;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  Fd dir(::open(dirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

Status MkdirAll(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  parent = dirOf(parent);
  // Recursion stops at "." or "/", which mkdir need not create.
  if (parent != path && parent != "." && parent != "/") {
    if (auto made = MkdirAll(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Another process may have created the directory since the stat; that counts as success, and
    // only a real failure reports mkdir's saved errno.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(PathError("mkdir", path, err));
  }
  return {};
}

Status MakeOwnerOnlyDir(const std::string& path) {
  // One open directory for the check and the change, so that a rename in between cannot turn
  // them onto another one.
  const Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Fail(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return Fail(PathError("stat", path, errno));
  if (st.st_uid != ::geteuid()) {
    return Fail(
        Error(fmt::format("{} appartient à un autre utilisateur (uid {})", path, st.st_uid)));
  }
  // A directory everyone may write into by design (/tmp) is not made private for one program.
  if ((st.st_mode & S_ISVTX) != 0) {
    return Fail(Error(fmt::format("{} est un dossier partagé (sticky bit, comme /tmp)", path)));
  }
  // fchmod runs only when the bits differ from exactly 0700, e.g. 0755 or 02700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
    return Fail(PathError("chmod", path, errno));
  }
  return {};
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(PathError("remove", path, errno));
  return {};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<bool> IsDirectory(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(PathError("stat", path, errno));
  return S_ISDIR(st.st_mode);
}

Status CreateIfMissing(const std::string& path, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  // Any existing entry, of whatever kind, counts as success; the descriptor closes at scope end.
  if (fd.get() < 0 && errno != EEXIST) return Fail(PathError("open", path, errno));
  return {};
}

Status AppendFile(const std::string& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) return Fail(PathError("open", path, errno));
  struct stat before {};
  // The length before writing is what a failed write is cut back to; O_APPEND places the writes
  // after it.
  if (::fstat(fd.get(), &before) != 0) return Fail(PathError("stat", path, errno));
  if (auto written = WriteAll(fd.get(), content, path); !written) {
    (void)::ftruncate(fd.get(), before.st_size);
    return written;
  }
  if (fd.Close() != 0) return Fail(PathError("close", path, errno));
  return {};
}

}  // namespace brenvik::core
