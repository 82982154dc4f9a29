/*
 * Implements the tree walk, entry description and file reading on Windows with the Win32 find and
 * file calls. walkTree trims the root and hands it to walkDir. walkDir lists each directory
 * through sortedEntries, sorts the names by their UTF-8 bytes, fills one TreeEntry per name, and
 * recurses where the visitor answers true for a directory. statEntry, isEmptyDirectory and
 * InputFile then reach an entry again by its path. InputFile wraps a Win32 handle in a C runtime
 * descriptor that it owns and closes.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/file.h"
#include "core/win32.h"
#include "ssh/tree.h"

// The walk on Windows: one directory listing gives each entry's kind, size and time. Windows
// keeps no permission bits: files go into the archive as 0644 (0444 when read-only) and
// directories as 0755. Links of any kind (symbolic links, junctions) are reparse points, neither
// followed nor archived, as the walk does with sockets and devices elsewhere. An entry has no
// open directory here (dirFd -1): it is reached by its path.

namespace brenvik::ssh {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpoch = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Joins the two 32-bit halves into ticks since 1601, moves the origin to 1970 and rounds to the
// nearest second: 15'000'000 ticks after the epoch (1.5 s) give (15'000'000 + 5'000'000) /
// 10'000'000 = 2.
std::int64_t unixSeconds(const FILETIME& time) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kUnixEpoch;
  return (ticks + kTicksPerSecond / 2) / kTicksPerSecond;
}

// The reparse bit is tested first because a junction also carries the directory bit; testing the
// directory bit first would have the walk enter the junction.
EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::File;
}

EntryInfo infoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  // A directory gets 0755 even when it is marked read-only. The size is rebuilt from its two
  // 32-bit halves.
  std::uint32_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) permissions = 0755;
  return {static_cast<std::uint64_t>(sizeHigh) << 32 | sizeLow, permissions, unixSeconds(written)};
}

struct Listed {
  std::string name;
  EntryKind kind;
};

core::Result<std::vector<Listed>> sortedEntries(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  // The "\*" pattern matches every name in `dir`. The first match is already in `found`, which is
  // why the loop below is a do-while.
  const HANDLE search = FindFirstFileW(core::Utf16(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return core::Fail(core::PathError("open", dir, core::LastErrno()));
  }
  std::vector<Listed> entries;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      entries.push_back({core::Utf8(name), kindOf(found.dwFileAttributes)});
    }
  } while (FindNextFileW(search, &found));
  // GetLastError is read before FindClose, which could replace it. Only ERROR_NO_MORE_FILES means
  // the listing ended normally.
  const DWORD readError = GetLastError();
  FindClose(search);
  if (readError != ERROR_NO_MORE_FILES) {
    return core::Fail(core::PathError("readdir", dir, core::ErrnoFromWindows(readError)));
  }
  // Comparing std::string values sorts names by their UTF-8 bytes, which gives the lexical order
  // that the archive's entries follow.
  std::sort(entries.begin(), entries.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return entries;
}

core::Status walkDir(const std::string& dir, const std::string& relativeDir, const Visitor& visit) {
  auto entries = sortedEntries(dir);
  if (!entries) return core::Fail(entries.error());
  // One entry is refilled for each name. Its name points into this level's listing, so the pointer
  // holds only while this call runs.
  TreeEntry entry;
  for (const Listed& listed : *entries) {
    entry.path = dir + "/" + listed.name;
    entry.relative = relativeDir.empty() ? listed.name : relativeDir + "/" + listed.name;
    entry.name = listed.name.c_str();
    entry.kind = listed.kind;
    auto descend = visit(entry);
    if (!descend) return core::Fail(descend.error());
    // Only a directory the visitor asks for is entered. The first failure, whether from the
    // visitor or from a deeper level, ends the whole walk.
    if (*descend && entry.kind == EntryKind::Directory) {
      if (auto walked = walkDir(entry.path, entry.relative, visit); !walked) return walked;
    }
  }
  return {};
}

}  // namespace

core::Status walkTree(const std::string& root, const Visitor& visit) {
  std::string dir = root;
  // Trailing separators are dropped, but never the last character. So `out\` gives "out" and child
  // paths like "out/a" rather than `out\/a`, while "/" stays as it is.
  while (dir.size() > 1 && core::kPathSeparators.find(dir.back()) != std::string::npos) {
    dir.pop_back();
  }
  // The relative path starts empty, so top-level entries are named by their bare name.
  return walkDir(dir, "", visit);
}

core::Result<EntryInfo> statEntry(const TreeEntry& entry) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(core::Utf16(entry.path).c_str(), GetFileExInfoStandard, &data)) {
    return core::Fail(core::PathError("lstat", entry.path, core::LastErrno()));
  }
  return infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

core::Result<bool> isEmptyDirectory(const TreeEntry& dir) {
  auto entries = sortedEntries(dir.path);
  if (!entries) return core::Fail(entries.error());
  return entries->empty();
}

// Never reached: the walk reports no links on Windows.
core::Result<std::string> readLink(const TreeEntry& link) {
  return core::Fail(core::PathError("readlink", link.path, EINVAL));
}

core::Result<InputFile> InputFile::Open(const TreeEntry& file) {
  // The reparse point itself, not what it leads to, so that a link is refused.
  core::Handle handle(CreateFileW(core::Utf16(file.path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return core::Fail(core::PathError("open", file.path, core::LastErrno()));
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(handle.get(), &data)) {
    return core::Fail(core::PathError("stat", file.path, core::LastErrno()));
  }
  // A reparse point is refused with ELOOP, the error that open with O_NOFOLLOW gives for a link.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return core::Fail(core::PathError("open", file.path, ELOOP));
  }
  // On success the descriptor owns the Win32 handle, and closing it closes the handle, so Release
  // keeps core::Handle from closing it too. On failure, core::Handle still owns the handle and
  // closes it.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return core::Fail(core::PathError("open", file.path, errno));
  handle.Release();
  // Size, permissions and time come from the open handle, so they describe the same file that Read
  // will read.
  return InputFile(
      fd, file.path,
      infoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), info_(other.info_) {
  // A moved-from file holds -1, which the destructor skips.
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) _close(fd_);
}

core::Result<std::size_t> InputFile::Read(std::span<char> buffer) {
  DWORD n = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  // ReadFile takes a 32-bit count, so each request is capped at 1 GiB. A read may return fewer
  // bytes than asked, and returns 0 at end of file.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle, buffer.data(), wanted, &n, nullptr)) {
    return core::Fail(core::PathError("read", path_, core::LastErrno()));
  }
  return n;
}

}  // namespace brenvik::ssh
