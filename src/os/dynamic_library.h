#pragma once

#include <mutex>
#include <string>

#include "core/error.h"

namespace brenvik::os {

// A shared library opened at run time, for the heavy libraries (HTTP, archives) that most
// commands never use: linking them would make every start of the program pay for loading them
// and their dependencies. The library stays loaded until the process ends. (POSIX systems; the
// Windows build links those libraries statically into its one executable.)
class DynamicLibrary {
 public:
  // Opens the library by its file name ("libcurl.so.4"), searched the usual way.
  static core::Result<DynamicLibrary> Open(const std::string& fileName);

  // Sets `out` to the function `name`, of the function pointer type T.
  template <typename T>
  core::Status Resolve(const char* name, T& out) const {
    auto address = symbol(name);
    if (!address) return core::Fail(address.error());
    out = reinterpret_cast<T>(*address);
    return {};
  }

 private:
  explicit DynamicLibrary(void* handle, std::string fileName)
      : handle_(handle), fileName_(std::move(fileName)) {}
  core::Result<void*> symbol(const char* name) const;

  void* handle_;
  std::string fileName_;
};

// What `Load` returns, computed on the first call only, whatever the number of callers and
// threads; later calls give the same library or the same error.
template <auto Load>
auto LoadOnce() -> core::Result<const typename decltype(Load())::value_type*> {
  using Library = typename decltype(Load())::value_type;
  static std::once_flag once;
  static core::Result<Library> loaded = core::Fail(core::Error(""));
  std::call_once(once, [] { loaded = Load(); });
  if (!loaded) return core::Fail(loaded.error());
  return &*loaded;
}

}  // namespace brenvik::os
