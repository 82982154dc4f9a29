#include "os/dynamic_library.h"
#include "ssh/libraries.h"

// The Windows build links libssh, libarchive and zlib statically (one executable, no DLL to
// ship): the tables are filled from the linked functions.

namespace brenvik::ssh {

namespace {

#define BRENVIK_LINKED(name) functions.name = &::name;

core::Result<SshLibrary> linkedSsh() {
  // A static libssh has no load-time constructor: it is initialised (threads, sockets) here.
  if (ssh_init() != SSH_OK) return core::Fail(core::Error("initialisation de libssh"));
  SshLibrary functions;
  BRENVIK_LIBSSH_FUNCTIONS(BRENVIK_LINKED)
  return functions;
}

core::Result<ArchiveLibrary> linkedArchive() {
  ArchiveLibrary functions;
  BRENVIK_LIBARCHIVE_FUNCTIONS(BRENVIK_LINKED)
  return functions;
}

core::Result<ZlibLibrary> linkedZlib() {
  ZlibLibrary functions;
  BRENVIK_ZLIB_FUNCTIONS(BRENVIK_LINKED)
  return functions;
}

#undef BRENVIK_LINKED

}  // namespace

core::Result<const SshLibrary*> LoadSsh() { return os::LoadOnce<linkedSsh>(); }
core::Result<const ArchiveLibrary*> LoadArchive() { return os::LoadOnce<linkedArchive>(); }
core::Result<const ZlibLibrary*> LoadZlib() { return os::LoadOnce<linkedZlib>(); }

}  // namespace brenvik::ssh
