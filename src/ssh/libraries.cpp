#include "ssh/libraries.h"

#include <mutex>

#include "os/dynamic_library.h"

namespace brenvik::ssh {

namespace {

#define BRENVIK_RESOLVE(name)                                                \
  if (auto resolved = library->Resolve(#name, functions.name); !resolved) { \
    return core::Fail(resolved.error());                                     \
  }

core::Result<SshLibrary> loadSsh() {
  auto library = os::DynamicLibrary::Open("libssh.so.4");
  if (!library) return core::Fail(library.error());
  SshLibrary functions;
  BRENVIK_LIBSSH_FUNCTIONS(BRENVIK_RESOLVE)
  return functions;
}

core::Result<ArchiveLibrary> loadArchive() {
  auto library = os::DynamicLibrary::Open("libarchive.so.13");
  if (!library) return core::Fail(library.error());
  ArchiveLibrary functions;
  BRENVIK_LIBARCHIVE_FUNCTIONS(BRENVIK_RESOLVE)
  return functions;
}

core::Result<ZlibLibrary> loadZlib() {
  auto library = os::DynamicLibrary::Open("libz.so.1");
  if (!library) return core::Fail(library.error());
  ZlibLibrary functions;
  BRENVIK_ZLIB_FUNCTIONS(BRENVIK_RESOLVE)
  return functions;
}

#undef BRENVIK_RESOLVE

template <typename T>
core::Result<const T*> once(core::Result<T> (*load)()) {
  static std::once_flag flag;
  static core::Result<T> loaded = core::Fail(core::Error(""));
  std::call_once(flag, [&] { loaded = load(); });
  if (!loaded) return core::Fail(loaded.error());
  return &*loaded;
}

}  // namespace

core::Result<const SshLibrary*> LoadSsh() { return once(loadSsh); }
core::Result<const ArchiveLibrary*> LoadArchive() { return once(loadArchive); }
core::Result<const ZlibLibrary*> LoadZlib() { return once(loadZlib); }

const SshLibrary& libssh() { return **LoadSsh(); }
const ArchiveLibrary& libarchive() { return **LoadArchive(); }
const ZlibLibrary& zlib() { return **LoadZlib(); }

}  // namespace brenvik::ssh
