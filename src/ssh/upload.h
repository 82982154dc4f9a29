#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ssh/gzip.h"
#include "ssh/streams.h"
#include "ssh/tree.h"
#include "ssh/upload_filter.h"

namespace brenvik::ssh {

// What the archive holds, or has read so far.
struct ArchiveTotals {
  std::uint64_t bytes = 0;  // of file content
  std::uint64_t files = 0;  // files and links
};

// Kept up to date by the archiving thread, for a display on another.
struct ArchiveCounters {
  std::atomic<std::uint64_t> bytes = 0;
  std::atomic<std::uint64_t> files = 0;
};

// Some entries of a tree (files, links, empty directories; paths relative to its root, "/"
// separators), and the directories that lead to them.
class PathSelection {
 public:
  explicit PathSelection(const std::vector<std::string>& paths);
  bool Holds(std::string_view relative, bool isDirectory) const;

 private:
  std::set<std::string, std::less<>> entries_, dirs_;
};

struct ArchiveOptions {
  unsigned compressionThreads = CompressionThreads();
  ArchiveCounters* counters = nullptr;       // none: nothing counted
  const UploadFilter* filter = nullptr;      // none: what every upload leaves out
  std::optional<Deflater> library = {};      // none: the fastest there is
  const PathSelection* selection = nullptr;  // none: all the filter lets through
};

// Calls `visit` for each file, link and empty directory an archive of `root` holds, in the
// archive's order: what `filter` lets through and, when given, `selection` holds.
core::Status walkArchived(const std::string& root, const UploadFilter& filter,
                          const PathSelection* selection,
                          const std::function<core::Status(const TreeEntry&)>& visit);

// Writes the tree under `root` into `out` as a gzip stream holding a tar archive, then closes
// `out` (also after a failure, so that its reader sees the end). Entries: every regular file,
// symbolic link (stored as a link, never followed) and empty directory, named by its path
// relative to `root` with "/" separators, depth first and in lexical order; other directories
// have no entry of their own (the files they hold make them); what the filter leaves out is
// skipped. Headers are ustar unless a name or field needs pax.
core::Status writeGzipTar(WriteCloser& out, const std::string& root,
                          const ArchiveOptions& options = {});

// What writeGzipTar would archive of the tree as it is now, found by a walk that reads no file;
// it gives up with an error as soon as `stop` is set.
core::Result<ArchiveTotals> measureTree(const std::string& root, const std::atomic<bool>& stop,
                                        const UploadFilter& filter = {},
                                        const PathSelection* selection = {});

// What UploadDir reports, given the archive's result and the remote command's. A local archive
// failure comes first ("archive assets : ..."), except when it only says that the server stopped
// reading and the server's command failed: then the command's error says why.
core::Status uploadOutcome(core::Status archived, core::Status uploaded,
                           const std::string& remoteDir);

}  // namespace brenvik::ssh
