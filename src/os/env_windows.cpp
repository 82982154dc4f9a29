#include <io.h>

#include <cstdio>

#include "core/win32.h"
#include "os/env.h"
#include "os/platform.h"

namespace brenvik::os {

namespace {

// A console handle: a terminal in Windows' terms. A redirection to a file, a pipe or the NUL
// device is not one, although the C library calls NUL a character device.
bool isConsole(FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// The process environment itself, in UTF-16: the C library's copy holds it in the ANSI code
// page, which cannot represent every name (a profile directory "C:\Users\Zoë" in Japanese
// Windows, for instance).
std::optional<std::string> LookupEnv(const char* name) {
  const std::wstring wideName = core::Utf16(name);
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(size);
  return core::Utf8(value);
}

core::Result<std::string> HomeDir() {
  if (std::string home = Getenv("USERPROFILE"); !home.empty()) return home;
  return core::Fail(core::Error("%userprofile% is not defined"));
}

std::string UserName() { return Getenv("USERNAME"); }

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return core::Utf8(std::wstring_view(name, size));
}

bool StdinIsTerminal() { return isConsole(stdin); }
bool StdoutIsTerminal() { return isConsole(stdout); }
bool StderrIsTerminal() { return isConsole(stderr); }

}  // namespace brenvik::os
