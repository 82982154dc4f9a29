#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/file.h"
#include "core/win32.h"
#include "ssh/tree.h"
#include "ssh/tree_system.h"

// Windows keeps no permission bits: files go into the archive as 0644 (0444 when read-only)
// and directories as 0755. Links of any kind (symbolic links, junctions) are reparse points,
// neither followed nor archived, as the walk does with sockets and devices elsewhere.

namespace brenvik::ssh {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpoch = 116'444'736'000'000'000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

std::int64_t unixSeconds(const FILETIME& time) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kUnixEpoch;
  return (ticks + kTicksPerSecond / 2) / kTicksPerSecond;
}

EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::File;
}

std::uint32_t permissionsOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0755;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
}

}  // namespace

core::Result<std::vector<std::string>> listDirectory(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(core::Utf16(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return core::Fail(core::PathError("open", dir, core::LastErrno()));
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(core::Utf8(name));
  } while (FindNextFileW(search, &found));
  const DWORD readError = GetLastError();
  FindClose(search);
  if (readError != ERROR_NO_MORE_FILES) {
    return core::Fail(core::PathError("readdir", dir, core::ErrnoFromWindows(readError)));
  }
  return names;
}

core::Status describeEntry(TreeEntry& entry) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(core::Utf16(entry.path).c_str(), GetFileExInfoStandard, &data)) {
    return core::Fail(core::PathError("lstat", entry.path, core::LastErrno()));
  }
  entry.kind = kindOf(data.dwFileAttributes);
  entry.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  entry.permissions = permissionsOf(data.dwFileAttributes);
  entry.modified = unixSeconds(data.ftLastWriteTime);
  return {};
}

// Never reached: the walk reports no links on Windows.
core::Result<std::string> readLink(const std::string& path) {
  return core::Fail(core::PathError("readlink", path, EINVAL));
}

core::Result<InputFile> InputFile::Open(const std::string& path) {
  // Opening the reparse point itself, not what it leads to, so that a link is refused.
  core::Handle file(CreateFileW(core::Utf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return core::Fail(core::PathError("open", path, core::LastErrno()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return core::Fail(core::PathError("open", path, core::LastErrno()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return core::Fail(core::PathError("open", path, ELOOP));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  file.Release();
  return InputFile(fd, path);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

InputFile::~InputFile() {
  if (fd_ >= 0) _close(fd_);
}

core::Result<std::size_t> InputFile::Read(std::span<char> buffer) {
  DWORD n = 0;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(file, buffer.data(), wanted, &n, nullptr)) {
    return core::Fail(core::PathError("read", path_, core::LastErrno()));
  }
  return n;
}

}  // namespace brenvik::ssh
