#pragma once

// The SSH, archive and compression libraries, opened at run time on first use (libdeflate in
// block_deflater_posix.cpp): linked, they and their dependencies (Kerberos, half a dozen
// compressors) would add their loading time to every start of the program, also for the many
// commands that never connect anywhere.
// Functions keep their library's names: libssh().ssh_connect(...).

#include <archive.h>
#include <archive_entry.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <zlib.h>

#include "core/error.h"

// clang-format off
#define BRENVIK_LIBSSH_FUNCTIONS(X) \
  X(ssh_new) X(ssh_free) X(ssh_options_set) X(ssh_connect) X(ssh_disconnect) X(ssh_get_error) \
  X(ssh_get_status) X(ssh_userauth_publickey) X(ssh_get_server_publickey) X(ssh_pki_generate) \
  X(ssh_pki_import_privkey_base64) X(ssh_pki_export_privkey_base64) \
  X(ssh_pki_export_pubkey_base64) X(ssh_key_free) X(ssh_string_free_char) \
  X(ssh_channel_new) X(ssh_channel_open_session) \
  X(ssh_channel_request_exec) X(ssh_set_channel_callbacks) X(ssh_channel_window_size) \
  X(ssh_channel_write) X(ssh_channel_send_eof) X(ssh_channel_close) X(ssh_channel_free) \
  X(ssh_event_new) X(ssh_event_add_session) X(ssh_event_remove_session) X(ssh_event_dopoll) \
  X(ssh_event_free)

#define BRENVIK_LIBARCHIVE_FUNCTIONS(X) \
  X(archive_write_new) X(archive_write_set_format_pax_restricted) \
  X(archive_write_add_filter_none) X(archive_write_open) X(archive_write_header) \
  X(archive_write_data) X(archive_write_close) X(archive_write_free) X(archive_error_string) \
  X(archive_set_error) X(archive_entry_new) X(archive_entry_free) X(archive_entry_clear) \
  X(archive_entry_copy_pathname) X(archive_entry_copy_symlink) X(archive_entry_set_filetype) \
  X(archive_entry_set_perm) X(archive_entry_set_size) X(archive_entry_set_mtime)

#define BRENVIK_ZLIB_FUNCTIONS(X) \
  X(deflateInit2_) X(deflate) X(deflateEnd) X(deflateReset) X(deflateBound) X(crc32)

// clang-format on

#define BRENVIK_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;

namespace brenvik::ssh {

struct SshLibrary {
  BRENVIK_LIBSSH_FUNCTIONS(BRENVIK_LIBRARY_FUNCTION)
};
struct ArchiveLibrary {
  BRENVIK_LIBARCHIVE_FUNCTIONS(BRENVIK_LIBRARY_FUNCTION)
};
struct ZlibLibrary {
  BRENVIK_ZLIB_FUNCTIONS(BRENVIK_LIBRARY_FUNCTION)
};

// Each loads its library once per process, on the first call; later calls give the same outcome.
core::Result<const SshLibrary*> LoadSsh();
core::Result<const ArchiveLibrary*> LoadArchive();
core::Result<const ZlibLibrary*> LoadZlib();

// The loaded functions, for code that runs only after its Load call succeeded.
const SshLibrary& libssh();
const ArchiveLibrary& libarchive();
const ZlibLibrary& zlib();

}  // namespace brenvik::ssh
