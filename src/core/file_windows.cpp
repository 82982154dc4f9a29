#include <aclapi.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/file.h"
#include "core/win32.h"

// Paths are UTF-8 in the program and UTF-16 for Windows. Windows has no permission bits: a mode
// without any group or other bits (0600, 0700) gives the new entry an access list of its own
// that only the user and the system account may use (OwnerOnlySecurity), or fails when that
// list cannot be built; any other mode leaves the entry with the access rules it inherits from
// its directory.

namespace brenvik::core {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Error lastPathError(std::string_view op, std::string_view path) {
  return PathError(op, path, LastErrno());
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(Utf16(path).c_str()); }

bool isDirectory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string dirOf(const std::string& path) {
  const auto separator = path.find_last_of(kPathSeparators);
  if (separator == std::string::npos) return ".";
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

Status writeAll(HANDLE file, std::string_view content, std::string_view path) {
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) {
      return Fail(lastPathError("write", path));
    }
    content.remove_prefix(written);
  }
  return {};
}

// A new, empty file next to `target`, created exclusively so that nothing else is clobbered.
Result<std::string> createTemp(const std::string& target, unsigned mode, Handle& file) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = dirOf(target);
  const std::string base = target.substr(target.find_last_of(kPathSeparators) + 1);
  auto security = OwnerOnlySecurity::For(mode, false);
  if (!security) return Fail(Wrap(security.error(), "open {}: {}", target));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = JoinPath(
        dir, fmt::format(".{}.tmp-{}-{}", base, GetCurrentProcessId(), counter.fetch_add(1)));
    file = Handle(CreateFileW(Utf16(name).c_str(), GENERIC_WRITE | WRITE_DAC, 0, security->get(),
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return name;
    if (GetLastError() != ERROR_FILE_EXISTS) return Fail(lastPathError("open", target));
  }
  return Fail(PathError("open", target, EEXIST));
}

// Gives the temporary file the access list of the file it replaces, as a rewritten file keeps
// its mode elsewhere (ReplaceFile carries the list over on Windows, but not everywhere: Wine).
Status copyAccessList(const std::string& target, HANDLE temp) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD err =
          GetNamedSecurityInfoW(Utf16(target).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, &list, nullptr, &descriptor);
      err != ERROR_SUCCESS) {
    return Fail(PathError("chmod", target, ErrnoFromWindows(err)));
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD err = SetSecurityInfo(temp, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
  LocalFree(descriptor);
  if (err != ERROR_SUCCESS) return Fail(PathError("chmod", target, ErrnoFromWindows(err)));
  return {};
}

// Puts the finished temporary file in the target's place. An existing target keeps its access
// rules and attributes (ReplaceFile carries them over), as a rewritten file keeps its mode,
// unless they are replaced: a plain move keeps the temporary file's own.
Status replaceTarget(const std::string& temp, const std::string& target, bool exists,
                     ExistingMode existing) {
  const std::wstring from = Utf16(temp);
  const std::wstring to = Utf16(target);
  if (exists && existing == ExistingMode::Keep &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr)) {
    return {};
  }
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return Fail(lastPathError("rename", target));
}

}  // namespace

Status WriteAll(int fd, std::string_view content, std::string_view path) {
  return writeAll(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), content, path);
}

std::string ErrnoText(int err) {
  std::string out = std::strerror(err);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}

Result<std::string> ReadFile(const std::string& path) {
  const Handle file(CreateFileW(Utf16(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    // A directory cannot be opened this way: say so as elsewhere, instead of "access denied".
    const int err = LastErrno();
    if (isDirectory(attributesOf(path))) return Fail(PathError("read", path, EISDIR));
    return Fail(PathError("open", path, err));
  }
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      return Fail(lastPathError("read", path));
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

Status WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode,
                       ExistingMode existing) {
  const DWORD attributes = attributesOf(path);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (isDirectory(attributes)) return Fail(PathError("open", path, EISDIR));

  Handle file;
  auto temp = createTemp(path, mode, file);
  if (!temp) return Fail(temp.error());
  const bool keepRules = exists && existing == ExistingMode::Keep;
  Status written = keepRules ? copyAccessList(path, file.get()) : Status();
  if (written) written = writeAll(file.get(), content, path);
  if (written && !FlushFileBuffers(file.get())) written = Fail(lastPathError("sync", path));
  if (written && !file.Close()) written = Fail(lastPathError("close", path));
  if (written) written = replaceTarget(*temp, path, exists, existing);
  if (!written) {
    file.Close();
    DeleteFileW(Utf16(*temp).c_str());
  }
  return written;
}

Status MkdirAll(const std::string& path, unsigned mode) {
  const DWORD attributes = attributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (isDirectory(attributes)) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && kPathSeparators.find(trimmed.back()) != std::string::npos) {
    trimmed.pop_back();
  }
  const std::string parent = dirOf(trimmed);
  if (parent != trimmed && parent != ".") {
    if (auto made = MkdirAll(parent, mode); !made) return made;
  }
  auto security = OwnerOnlySecurity::For(mode, true);
  if (!security) return Fail(Wrap(security.error(), "mkdir {}: {}", path));
  if (!CreateDirectoryW(Utf16(trimmed).c_str(), security->get())) {
    const int err = LastErrno();
    if (isDirectory(attributesOf(trimmed))) return {};
    return Fail(PathError("mkdir", path, err));
  }
  return {};
}

Status MakeOwnerOnlyDir(const std::string&) { return {}; }

Status RemoveFile(const std::string& path) {
  if (!DeleteFileW(Utf16(path).c_str())) return Fail(lastPathError("remove", path));
  return {};
}

bool Exists(const std::string& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

Result<bool> IsDirectory(const std::string& path) {
  const DWORD attributes = attributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(lastPathError("stat", path));
  return isDirectory(attributes);
}

Status CreateIfMissing(const std::string& path, unsigned mode) {
  auto security = OwnerOnlySecurity::For(mode, false);
  if (!security) return Fail(Wrap(security.error(), "open {}: {}", path));
  const Handle file(CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, 0, security->get(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) {
    return Fail(lastPathError("open", path));
  }
  return {};
}

Status AppendFile(const std::string& path, std::string_view content) {
  Handle file(CreateFileW(Utf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Fail(lastPathError("open", path));
  LARGE_INTEGER before{};
  if (!GetFileSizeEx(file.get(), &before)) return Fail(lastPathError("stat", path));
  if (!SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN)) {
    return Fail(lastPathError("seek", path));
  }
  if (auto written = writeAll(file.get(), content, path); !written) {
    if (SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN)) SetEndOfFile(file.get());
    return written;
  }
  if (!file.Close()) return Fail(lastPathError("close", path));
  return {};
}

}  // namespace brenvik::core
