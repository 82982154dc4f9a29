#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ssh/streams.h"

namespace brenvik::ssh {

// Names never uploaded when they are the first component of a path inside the uploaded tree.
inline constexpr std::array<std::string_view, 4> kExcludedNames = {".git", "node_modules",
                                                                   ".brenvik.yml", ".env"};

// Writes the tree under `root` into `out` as one gzip member holding a tar archive, then closes
// `out` (also after a failure, so that its reader sees the end). Entries: every regular file and
// symbolic link (stored as a link, never followed), named by its path relative to `root` with
// "/" separators, depth first and in lexical order; no entries for directories; the excluded
// names are skipped at the top. Headers are ustar unless a name or field needs pax.
core::Status writeGzipTar(WriteCloser& out, const std::string& root);

// What UploadDir reports, given the archive's result and the remote command's. A local archive
// failure comes first ("archive assets : ..."), except when it only says that the server stopped
// reading and the server's command failed: then the command's error says why.
core::Status uploadOutcome(core::Status archived, core::Status uploaded,
                           const std::string& remoteDir);

}  // namespace brenvik::ssh
