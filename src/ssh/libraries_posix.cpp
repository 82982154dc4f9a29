/*
 * Opens each library by its versioned file name and fills its table by resolving every listed
 * function under its own name. The first failure to open or to resolve ends the loader with that
 * error. LoadOnce runs each loader once per process and keeps its outcome.
 */
#include "os/dynamic_library.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

// Resolves one function into the table field of the same name; on failure it returns the error
// from the enclosing loader.
#define BRENVIK_RESOLVE(name)                                               \
  if (auto resolved = library->Resolve(#name, functions.name); !resolved) { \
    return core::Fail(resolved.error());                                    \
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

}  // namespace

core::Result<const SshLibrary*> LoadSsh() { return os::LoadOnce<loadSsh>(); }
core::Result<const ArchiveLibrary*> LoadArchive() { return os::LoadOnce<loadArchive>(); }
core::Result<const ZlibLibrary*> LoadZlib() { return os::LoadOnce<loadZlib>(); }

}  // namespace brenvik::ssh
