/*
 * Gives the Windows code UTF-8/UTF-16 conversion, errno values for Windows error codes, owner-only
 * security descriptors and a handle that closes itself. LastError must run right after the failing
 * call, since a later Windows call may overwrite GetLastError. The security builder reads the
 * process token for the user's SID, turns an SDDL string into a descriptor and lends it out as
 * SECURITY_ATTRIBUTES, while Handle closes that token on every path out.
 */
#include "core/win32.h"

#include <sddl.h>

#include <cerrno>
#include <vector>

#include "core/file.h"

namespace brenvik::core {

std::wstring Utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // Two passes: with a null buffer the call returns the UTF-16 length needed, then it fills a
  // string of exactly that size; a length of 0 gives an empty result.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string Utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // Same two passes as Utf16, counting UTF-8 bytes.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

int ErrnoFromWindows(DWORD windowsError) {
  // Several Windows codes fold into one errno, e.g. ERROR_SHARING_VIOLATION and
  // ERROR_LOCK_VIOLATION both read as EACCES; any code not listed gives EIO.
  switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoFromWindows(GetLastError()); }

Error LastError(std::string_view what) { return Errorf("{}: {}", what, ErrnoText(LastErrno())); }

namespace {

Error ownerOnlyFailed(Error cause) {
  return Wrap(std::move(cause), "accès réservé au propriétaire impossible : {}");
}

// The SID of the user the process runs as, in its "S-1-5-21-…" form.
Result<std::wstring> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Fail(LastError("OpenProcessToken"));
  }
  // Closes the token on every return below.
  const Handle owned(token);
  DWORD size = 0;
  // Called with no buffer only to learn the size of the TOKEN_USER record; this call fails by
  // design, so only the second one is checked.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return Fail(LastError("GetTokenInformation"));
  }
  wchar_t* text = nullptr;
  // The text is allocated by the system and copied into sid before LocalFree releases it.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return Fail(LastError("ConvertSidToStringSid"));
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Owner-only means no group or other bits: 0600 & 077 is 0, while 0644 & 077 is 044 and keeps the
// inherited rules.
bool ownerOnly(unsigned mode) { return (mode & 077) == 0; }

}  // namespace

Result<OwnerOnlySecurity> OwnerOnlySecurity::For(unsigned mode, bool directory) {
  // No descriptor, so get() returns null.
  if (!ownerOnly(mode)) return OwnerOnlySecurity(nullptr);
  auto user = currentUserSid();
  if (!user) return Fail(ownerOnlyFailed(user.error()));
  return ForAccount(*user, mode, directory);
}

Result<OwnerOnlySecurity> OwnerOnlySecurity::ForAccount(std::wstring_view sid, unsigned mode,
                                                        bool directory) {
  if (!ownerOnly(mode)) return OwnerOnlySecurity(nullptr);
  // A protected list (P): nothing is inherited from the parent. Full access (FA) for the user
  // and the system account; object and container inheritance (OICI) for directories.
  const std::wstring inherit = directory ? L"OICI" : L"";
  const std::wstring account(sid);
  // For sid S-1-5-21-1 and a directory this gives D:P(A;OICI;FA;;;S-1-5-21-1)(A;OICI;FA;;;SY).
  const std::wstring sddl =
      L"D:P(A;" + inherit + L";FA;;;" + account + L")(A;" + inherit + L";FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return Fail(ownerOnlyFailed(LastError("ConvertStringSecurityDescriptorToSecurityDescriptor")));
  }
  return OwnerOnlySecurity(descriptor);
}

OwnerOnlySecurity::OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept
    : descriptor_(other.descriptor_) {
  // The source gives up its descriptor so only one destructor frees it; attributes_ is not carried
  // over because get() rebuilds it.
  other.descriptor_ = nullptr;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::get() {
  if (descriptor_ == nullptr) return nullptr;
  // Rebuilt on each call to point at this object's descriptor, so it is right after a move but
  // lives only as long as this object; FALSE makes a handle opened with it not inheritable by
  // child processes.
  attributes_ = {sizeof attributes_, descriptor_, FALSE};
  return &attributes_;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  // Without this check a self-move would close the handle, then take back the now closed value.
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

HANDLE Handle::Release() {
  HANDLE handle = handle_;
  // The caller owns the handle now; the invalid value keeps Close and the destructor from touching
  // it.
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

bool Handle::Close() {
  // Nothing to close counts as success.
  if (!valid()) return true;
  const bool closed = CloseHandle(handle_) != 0;
  // Reset even when CloseHandle failed, so the same handle is never closed twice.
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

}  // namespace brenvik::core
