#pragma once

// Helpers of the Windows implementations only: the program's texts are UTF-8, Windows speaks
// UTF-16, and its error codes are mapped onto errno values so that errors read the same on
// every system ("open C:\x\config.json: no such file or directory").

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::core {

std::wstring Utf16(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);

// The errno value closest to a Windows error code (GetLastError), EIO when none is.
int ErrnoFromWindows(DWORD windowsError);
// ErrnoFromWindows(GetLastError()).
int LastErrno();
// "<what>: <text of LastErrno()>", the error of a failed system call.
Error LastError(std::string_view what);

// Security attributes for a new file or directory of `mode`. For an owner-only mode (0600,
// 0700) they give the current user, and the system account (as root elsewhere), sole access; a
// directory passes them on to what is created inside it. For other modes there are none (get()
// is null): the new entry inherits its parent's access rules, as usual on Windows.
class OwnerOnlySecurity {
 public:
  // Fails with the reason when an owner-only list cannot be built: an entry made with the
  // rights it would inherit instead could be read by others.
  static Result<OwnerOnlySecurity> For(unsigned mode, bool directory);
  // The same for the account `sid` ("S-1-5-21-…"); For names the current user.
  static Result<OwnerOnlySecurity> ForAccount(std::wstring_view sid, unsigned mode, bool directory);

  OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept;
  OwnerOnlySecurity& operator=(OwnerOnlySecurity&&) = delete;
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  ~OwnerOnlySecurity();

  SECURITY_ATTRIBUTES* get();

 private:
  explicit OwnerOnlySecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}

  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Closes a Windows handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Release();
  // Closes now; false when CloseHandle failed.
  bool Close();

 private:
  HANDLE handle_;
};

}  // namespace brenvik::core
