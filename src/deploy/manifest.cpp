/*
 * Converts a static deploy's record of a published document root to and from text, and builds it
 * from a server listing. ListTreeCmd gives the remote find command, ParseTreeListing reads its
 * NUL-terminated records into ServerEntry values, and BuildManifest joins those with the local
 * entries of the same path and type. FormatManifest writes the result as one line per entry and
 * ParseManifest reads it back, rejecting any text it could not have written. field and statFields
 * are shared by both parsers, so the mode, size and time fields read the same way in a listing and
 * in a manifest.
 */
#include "deploy/manifest.h"

#include <fmt/format.h>

#include <charconv>
#include <ranges>

#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

constexpr std::string_view kManifestHeader = "brenvik-manifest 1";

// Only a single letter is accepted; the letters are EntryType's own underlying chars, so the
// static_cast<char> in FormatManifest writes exactly what this reads back.
std::optional<EntryType> entryType(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  switch (letter[0]) {
    case 'f':
      return EntryType::File;
    case 'l':
      return EntryType::Link;
    case 'd':
      return EntryType::Directory;
    case 'o':
      return EntryType::Other;
    default:
      return std::nullopt;
  }
}

// find's %y letters: sockets, pipes and devices are nothing a site is made of.
EntryType listedType(char letter) {
  auto known = entryType(std::string_view(&letter, 1));
  return known ? *known : EntryType::Other;
}

// The whole text must parse: "644x" and "" give nothing. With base 8, "755" gives 493.
template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Splits off the next space-separated field of `rest`.
std::optional<std::string_view> field(std::string_view& rest) {
  // A leading space (two spaces in a row) or no space at all gives nothing, so a line's path,
  // which follows the last space-ended field, stays in `rest`.
  const auto space = rest.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view taken = rest.substr(0, space);
  rest.remove_prefix(space + 1);
  return taken;
}

// Backslashes are doubled so that an escaped line feed cannot be mistaken for a real backslash
// followed by "n": the four characters a, \, n, b become "a\\nb". Line feeds are escaped because
// each entry takes one line.
std::string escapePath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescapePath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A trailing lone backslash or any other escape fails, so only what escapePath writes is read
    // back.
    if (++i == text.size()) return std::nullopt;
    if (text[i] == '\\') {
      out += '\\';
    } else if (text[i] == 'n') {
      out += '\n';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// "<mode> <size> <mtime> <rest>": three fields of a server entry, the rest left in `rest`.
std::optional<ServerEntry> statFields(EntryType type, std::string_view& rest) {
  // Each field is taken only if the one before it was. From "644 12 10.5:10.5 x", mode is 420,
  // size 12, modified "10.5:10.5" (kept as text, unchecked), and "x" is left in `rest`.
  auto mode = field(rest);
  auto size = mode ? field(rest) : std::nullopt;
  auto modified = size ? field(rest) : std::nullopt;
  if (!modified) return std::nullopt;
  auto permissions = number<std::uint32_t>(*mode, 8);
  auto bytes = number<std::uint64_t>(*size);
  if (!permissions || !bytes) return std::nullopt;
  return ServerEntry{.path = "",
                     .type = type,
                     .mode = *permissions,
                     .size = *bytes,
                     .modified = std::string(*modified)};
}

// After the server fields come the local mode in octal, the digest or "-", then the path, which
// takes the rest of the line and so may hold spaces.
std::optional<ManifestEntry> manifestLine(std::string_view line) {
  auto letter = field(line);
  auto type = letter ? entryType(*letter) : std::nullopt;
  auto server = type ? statFields(*type, line) : std::nullopt;
  if (!server) return std::nullopt;
  auto localMode = field(line);
  auto digest = localMode ? field(line) : std::nullopt;
  auto mode = localMode ? number<std::uint32_t>(*localMode, 8) : std::nullopt;
  auto path = digest ? unescapePath(line) : std::nullopt;
  if (!mode || !path || path->empty()) return std::nullopt;
  // An empty digest is written as "-" so that every line has its fields.
  server->path = *std::move(path);
  return ManifestEntry{*std::move(server), *digest == "-" ? "" : std::string(*digest), *mode};
}

}  // namespace

// Entries come out in the map's path order, with modes in octal to match the base-8 parsing.
std::string FormatManifest(const Manifest& manifest) {
  std::string text = std::string(kManifestHeader) + "\n";
  for (const auto& [path, entry] : manifest) {
    const ServerEntry& s = entry.server;
    text += fmt::format("{} {:o} {} {} {:o} {} {}\n", static_cast<char>(s.type), s.mode, s.size,
                        s.modified, entry.localMode, entry.digest.empty() ? "-" : entry.digest,
                        escapePath(path));
  }
  return text;
}

std::optional<Manifest> ParseManifest(std::string_view text) {
  // The final line feed is required so that every line, the last included, ends in one; otherwise
  // find would return npos for the last line.
  if (!text.starts_with(kManifestHeader) || !text.ends_with('\n')) return std::nullopt;
  text.remove_prefix(kManifestHeader.size());
  if (!text.starts_with('\n')) return std::nullopt;
  text.remove_prefix(1);
  Manifest manifest;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto entry = manifestLine(text.substr(0, end));
    if (!entry) return std::nullopt;
    const std::string path = entry->server.path;
    // A repeated path keeps its first entry, since emplace does not overwrite.
    manifest.emplace(path, *std::move(entry));
    text.remove_prefix(end + 1);
  }
  return manifest;
}

std::string ListTreeCmd(std::string_view dir, const Spared& spared) {
  // -mindepth 1 leaves out "." itself, and -prune drops each spared entry together with everything
  // below it. %p starts with "./", which ParseTreeListing strips.
  return fmt::format(
      "cd {} && find . -mindepth 1 \\( {} \\) -prune -o -printf '%y %m %s %T@:%C@ %p\\0'",
      ShellQuote(dir), spared.PathTest());
}

std::optional<std::vector<ServerEntry>> ParseTreeListing(std::string_view listing) {
  std::vector<ServerEntry> entries;
  // A listing ending in NUL splits into a last, empty piece, which the loop skips.
  if (!listing.empty() && !listing.ends_with('\0')) return std::nullopt;
  for (const auto piece : std::views::split(listing, '\0')) {
    std::string_view record(piece.begin(), piece.end());
    if (record.empty()) continue;
    if (record.size() < 2 || record[1] != ' ') return std::nullopt;
    const EntryType type = listedType(record[0]);
    record.remove_prefix(2);
    auto entry = statFields(type, record);
    // A path without "./", or "./" with nothing after it, makes the listing malformed.
    if (!entry || !record.starts_with("./") || record.size() == 2) return std::nullopt;
    entry->path = std::string(record.substr(2));
    entries.push_back(*std::move(entry));
  }
  return entries;
}

Manifest BuildManifest(const std::vector<ServerEntry>& listing,
                       const std::vector<LocalEntry>& local) {
  // The keys view the strings in `local`, which must outlive this map. For a duplicated local
  // path, the first entry is kept.
  std::map<std::string_view, const LocalEntry*> byPath;
  for (const LocalEntry& entry : local) byPath.emplace(entry.path, &entry);
  Manifest manifest;
  for (const ServerEntry& entry : listing) {
    ManifestEntry recorded{.server = entry, .digest = "", .localMode = 0};
    // A server entry whose local entry has another type keeps an empty digest and local mode 0.
    if (auto found = byPath.find(entry.path);
        found != byPath.end() && found->second->type == entry.type) {
      recorded.digest = found->second->digest;
      recorded.localMode = found->second->mode;
    }
    manifest.emplace(entry.path, std::move(recorded));
  }
  return manifest;
}

}  // namespace brenvik::deploy
