#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/spared.h"

// What a static deploy knows of a published document root, to send only what changed next time.
// After each successful swap a manifest is written beside the document root: every entry as the
// server lists it (type, mode, size, modification time) with the content digest and the local
// mode it was published from. At the next deploy, a fresh listing of the server's tree that
// differs from the manifest shows what was changed by hand since; whatever the manifest cannot
// vouch for is sent again.
namespace brenvik::deploy {

enum class EntryType : char { File = 'f', Link = 'l', Directory = 'd', Other = 'o' };

// One entry of the local tree that is published (paths relative, "/" separators): a file, a
// link or an empty directory.
struct LocalEntry {
  std::string path;
  EntryType type = EntryType::File;
  std::uint32_t mode = 0;  // permission bits
  std::string digest;      // of the content, or of a link's target
  std::uint64_t size = 0;  // of the content, or of a link's target
};

// One entry of the document root as the server lists it.
struct ServerEntry {
  std::string path;
  EntryType type = EntryType::File;
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  // The modification and status-change times as the server prints them ("<mtime>:<ctime>"),
  // compared as text: an edit by hand changes one or the other, whatever it sets the first to.
  std::string modified;
};

struct ManifestEntry {
  ServerEntry server;
  std::string digest;
  std::uint32_t localMode = 0;
};

using Manifest = std::map<std::string, ManifestEntry, std::less<>>;

// The manifest's text: a header line, then one line per entry; a path's backslashes and line
// feeds are escaped.
std::string FormatManifest(const Manifest& manifest);
// Nothing when the text is not a manifest this program wrote (a missing, older or damaged file).
std::optional<Manifest> ParseManifest(std::string_view text);

// The remote command that lists the directory `dir` (a document root or its staging copy) below
// its top, the `spared` entries left out, as NUL-terminated records
// "<type> <mode> <size> <mtime>:<ctime> ./<path>".
std::string ListTreeCmd(std::string_view dir, const Spared& spared);
// Nothing when a record is malformed.
std::optional<std::vector<ServerEntry>> ParseTreeListing(std::string_view listing);

// The manifest of a document root after a publication: the server's listing, with the digest and
// local mode of each local entry of the same path and type.
Manifest BuildManifest(const std::vector<ServerEntry>& listing,
                       const std::vector<LocalEntry>& local);

}  // namespace brenvik::deploy
