/*
 * Reads an OpenSSH-style known-hosts file and checks a server's host key against it.
 * loadKnownHosts keeps the file text and sorts each line into plain keys and revoked blobs.
 * checkHostKey takes the key from the session and refuses revoked or changed keys. It accepts a
 * known key and appends an unknown one to the file. Host fields match by comma-separated wildcard
 * patterns with "!" negation, or by a hashed "|1|" name, always against the lowercased name.
 */
#include "ssh/known_hosts.h"

#include <algorithm>

#include "core/file.h"
#include "core/text.h"
#include "ssh/connection.h"
#include "ssh/crypto.h"
#include "ssh/wire.h"
#include "ui/output.h"

namespace brenvik::ssh {

namespace {

// Splits on runs of spaces and tabs and drops empty fields, so "a  b\t c" gives a, b and c.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The algorithm name a public key blob starts with, empty when it is not a key blob.
std::string blobAlgorithm(std::string_view blob) {
  WireReader reader(blob);
  const auto name = reader.String();
  return name ? std::string(*name) : "";
}

core::Status parseLine(std::string_view line, KnownHosts& known) {
  auto parts = fields(line);
  std::string_view marker;
  // A leading marker is taken off so that the host field is parts[0] and the Base64 key is
  // parts[2] in both cases.
  if (!parts.empty() && parts.front().starts_with('@')) {
    if (parts.front() != "@revoked" && parts.front() != "@cert-authority") {
      return core::Fail(core::Errorf("marqueur inconnu {}", parts.front()));
    }
    marker = parts.front();
    parts.erase(parts.begin());
  }
  if (parts.size() < 3) return core::Fail(core::Error("champs manquants"));
  auto blob = base64Decode(parts[2]);
  if (!blob || blobAlgorithm(*blob).empty()) return core::Fail(core::Error("clé illisible"));
  // The algorithm name in parts[1] is not compared with the name inside the blob.
  if (marker == "@revoked") {
    known.revoked.push_back(std::move(*blob));
  } else if (marker.empty()) {
    known.keys.push_back({std::string(parts[0]), std::move(*blob)});
  }
  // A certificate authority vouches for host certificates only, never for a plain key.
  return {};
}

// "*" stands for any run of characters, "?" for any one.
bool wildcardMatch(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where its match began, so a later mismatch retries with the star
      // taking one more character.
      star = p++;
      starText = t;
    } else if (star != std::string_view::npos) {
      // For text "ab" and pattern "*b", "a" fails against "b", so the star takes "a" and "b" then
      // matches.
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "abc" matches "abc*" but not "ab".
  return p == pattern.size();
}

// "|1|" salt "|" hash, both in Base64, the hash being HMAC-SHA1 of the name keyed by the salt.
bool hashedNameMatches(std::string_view field, std::string_view name) {
  // Only the "|1|" form is recognized, and any other hashed form never matches.
  if (!field.starts_with("|1|")) return false;
  field.remove_prefix(3);
  const auto bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  const auto salt = base64Decode(field.substr(0, bar));
  const auto hash = base64Decode(field.substr(bar + 1));
  if (!salt || !hash) return false;
  const std::string digest = HmacSha1(*salt, name);
  // An empty digest, which HmacSha1 returns on failure, never counts as a match, even against an
  // empty hash.
  return !digest.empty() && digest == *hash;
}

bool isRevoked(const KnownHosts& known, std::string_view blob) {
  // Revocation compares the full key blob byte for byte, whatever host it was listed under.
  return std::find(known.revoked.begin(), known.revoked.end(), blob) != known.revoked.end();
}

}  // namespace

std::string knownHostsEntry(const std::string& host, int port) {
  // Port 22 is written bare and any other as "[host]:port", for example "[h]:2222", which is the
  // form both looked up and appended.
  return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

void ensureKnownHostsFile(const std::string& path) {
  if (core::Exists(path)) return;
  // A file at the root creates no directory; failures of both calls are discarded here.
  if (const auto slash = path.find_last_of(core::kPathSeparators);
      slash != std::string::npos && slash > 0) {
    (void)core::MkdirAll(path.substr(0, slash), 0700);
  }
  (void)core::CreateIfMissing(path, 0600);
}

core::Result<KnownHosts> loadKnownHosts(const std::string& path) {
  auto content = core::ReadFile(path);
  if (!content) return core::Fail(content.error());
  KnownHosts known{path, std::move(*content), {}, {}};
  std::string_view rest = known.content;
  for (int number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Lines ending in CRLF lose the carriage return before parsing.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is '#' are skipped, though they still
    // count toward line numbers.
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (auto parsed = parseLine(line, known); !parsed) {
      // The first invalid line aborts the whole load and names the file and its 1-based line
      // number.
      return core::Fail(core::Wrap(parsed.error(), "{}:{} : ligne invalide : {}", path, number));
    }
  }
  // hosts[0] always exists because only non-empty fields are stored; crypto support is loaded only
  // when some entry is hashed.
  const bool hashed = std::any_of(known.keys.begin(), known.keys.end(),
                                  [](const KnownHostKey& key) { return key.hosts[0] == '|'; });
  if (hashed) {
    if (auto loaded = LoadCrypto(); !loaded) return core::Fail(loaded.error());
  }
  return known;
}

bool hostFieldMatches(std::string_view field, std::string_view name) {
  const std::string host = core::ToLower(name);
  // A hashed field is one name as a whole and is never split at commas.
  if (field.starts_with('|')) return hashedNameMatches(field, host);
  bool matched = false;
  for (std::string_view rest = field;;) {
    const auto comma = rest.find(',');
    std::string_view pattern = rest.substr(0, comma);
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (wildcardMatch(host, core::ToLower(pattern))) {
      // A matching negated pattern rejects the name even after an earlier positive match:
      // "*.org,!bad.org" rejects "bad.org".
      if (negated) return false;
      matched = true;
    }
    if (comma == std::string_view::npos) return matched;
    rest.remove_prefix(comma + 1);
  }
}

HostKeyStatus lookupHostKey(const KnownHosts& known, std::string_view name, std::string_view blob) {
  auto status = HostKeyStatus::Unknown;
  for (const KnownHostKey& key : known.keys) {
    if (!hostFieldMatches(key.hosts, name)) continue;
    // An exact key under any matching entry wins, even if another matching entry holds a different
    // key.
    if (key.blob == blob) return HostKeyStatus::Known;
    status = HostKeyStatus::Changed;
  }
  return status;
}

core::Status appendKnownHost(const KnownHosts& known, std::string line) {
  // When the file does not end in a newline, one is put in front so the new entry starts its own
  // line.
  if (!known.content.empty() && known.content.back() != '\n') line = "\n" + line;
  return core::AppendFile(known.path, line);
}

core::Status checkHostKey(ssh_session session, const KnownHosts& known, const std::string& host,
                          int port, const std::string& address) {
  ssh_key raw = nullptr;
  if (libssh().ssh_get_server_publickey(session, &raw) != SSH_OK) {
    return core::Fail(sessionError(session, "clé d'hôte illisible"));
  }
  const KeyHandle serverKey(raw);
  char* base64 = nullptr;
  if (libssh().ssh_pki_export_pubkey_base64(serverKey.get(), &base64) != SSH_OK) {
    return core::Fail(core::Error("clé d'hôte illisible"));
  }
  const LibraryString keyText(base64);
  const auto blob = base64Decode(keyText.get());
  if (!blob) return core::Fail(core::Error("clé d'hôte illisible"));

  // Revocation is checked before lookup, so a revoked key is refused even where it is also listed
  // as known.
  if (isRevoked(known, *blob)) {
    return core::Fail(core::Errorf("la clé SSH de {} est révoquée dans {} — connexion refusée",
                                   address, known.path));
  }
  const std::string entry = knownHostsEntry(host, port);
  switch (lookupHostKey(known, entry, *blob)) {
    case HostKeyStatus::Known:
      return {};
    case HostKeyStatus::Changed:
      return core::Fail(core::Errorf(
          "AVERTISSEMENT : la clé SSH de {} a changé — connexion refusée (possible attaque "
          "MITM)\n  Supprimez l'entrée dans {} si le changement est légitime",
          address, known.path));
    case HostKeyStatus::Unknown:
      break;
  }
  // An unknown host is recorded as entry, algorithm and Base64 key, and the connection is
  // accepted.
  const std::string line = fmt::format("{} {} {}\n", entry, blobAlgorithm(*blob), keyText.get());
  if (auto appended = appendKnownHost(known, line); !appended) return appended;
  ui::Info(fmt::format("Hôte {} enregistré dans {}", address, known.path));
  return {};
}

}  // namespace brenvik::ssh
