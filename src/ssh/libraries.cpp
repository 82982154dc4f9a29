/*
 * Hands out each loaded table by dereferencing its Load outcome, which must have succeeded.
 */
#include "ssh/libraries.h"

namespace brenvik::ssh {

const SshLibrary& libssh() { return **LoadSsh(); }
const ArchiveLibrary& libarchive() { return **LoadArchive(); }
const ZlibLibrary& zlib() { return **LoadZlib(); }

}  // namespace brenvik::ssh
