#include "ssh/known_hosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/file.h"
#include "ssh/connection.h"
#include "ssh/wire.h"
#include "ui/output.h"

namespace brenvik::ssh {

namespace {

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
std::string blobAlgorithm(std::string_view base64) {
  const auto blob = base64Decode(base64);
  if (!blob) return "";
  WireReader reader(*blob);
  const auto name = reader.String();
  return name ? std::string(*name) : "";
}

core::Status parseLine(std::string_view line, KnownHosts& known) {
  auto parts = fields(line);
  bool revoked = false;
  if (!parts.empty() && parts.front().starts_with('@')) {
    if (parts.front() != "@revoked" && parts.front() != "@cert-authority") {
      return core::Fail(core::Errorf("marqueur inconnu {}", parts.front()));
    }
    revoked = parts.front() == "@revoked";
    parts.erase(parts.begin());
  }
  if (parts.size() < 3) return core::Fail(core::Error("champs manquants"));
  const std::string type(parts[1]);
  const std::string key(parts[2]);
  if (blobAlgorithm(key).empty()) return core::Fail(core::Error("clé illisible"));
  if (revoked) {
    ssh_key parsed = nullptr;
    if (libssh().ssh_pki_import_pubkey_base64(
            key.c_str(), libssh().ssh_key_type_from_name(type.c_str()), &parsed) != SSH_OK) {
      return core::Fail(core::Error("clé révoquée illisible"));
    }
    known.revoked.emplace_back(parsed);
  }
  return {};
}

bool isRevoked(const KnownHosts& known, ssh_key key) {
  for (const KeyHandle& revoked : known.revoked) {
    if (libssh().ssh_key_cmp(revoked.get(), key, SSH_KEY_CMP_PUBLIC) == 0) return true;
  }
  return false;
}

core::Status appendLine(const KnownHosts& known, std::string line) {
  if (!known.content.empty() && known.content.back() != '\n') line = "\n" + line;
  const int fd = ::open(known.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", known.path, errno));
  const ssize_t n = ::write(fd, line.data(), line.size());
  const int writeErrno = n < 0 ? errno : EIO;
  const bool complete = n == static_cast<ssize_t>(line.size());
  const int closed = ::close(fd);
  if (!complete) return core::Fail(core::PathError("write", known.path, writeErrno));
  if (closed != 0) return core::Fail(core::PathError("close", known.path, errno));
  return {};
}

}  // namespace

std::string knownHostsEntry(const std::string& host, int port) {
  return port == 22 ? host : fmt::format("[{}]:{}", host, port);
}

void ensureKnownHostsFile(const std::string& path) {
  if (core::Exists(path)) return;
  if (const auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0) {
    (void)core::MkdirAll(path.substr(0, slash), 0700);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

core::Result<KnownHosts> loadKnownHosts(const std::string& path) {
  auto content = core::ReadFile(path);
  if (!content) return core::Fail(content.error());
  KnownHosts known{path, std::move(*content), {}};
  std::string_view rest = known.content;
  for (int number = 1; !rest.empty(); ++number) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (auto parsed = parseLine(line, known); !parsed) {
      return core::Fail(core::Wrap(parsed.error(), "{}:{} : ligne invalide : {}", path, number));
    }
  }
  return known;
}

core::Status checkHostKey(ssh_session session, const KnownHosts& known, const std::string& host,
                          int port, const std::string& address) {
  ssh_key raw = nullptr;
  if (libssh().ssh_get_server_publickey(session, &raw) != SSH_OK) {
    return core::Fail(sessionError(session, "clé d'hôte illisible"));
  }
  KeyHandle serverKey(raw);
  if (isRevoked(known, serverKey.get())) {
    return core::Fail(core::Errorf("la clé SSH de {} est révoquée dans {} — connexion refusée",
                                   address, known.path));
  }
  switch (libssh().ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return core::Fail(core::Errorf(
          "AVERTISSEMENT : la clé SSH de {} a changé — connexion refusée (possible attaque "
          "MITM)\n  Supprimez l'entrée dans {} si le changement est légitime",
          address, known.path));
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return core::Fail(sessionError(session, "vérification de la clé d'hôte impossible"));
  }

  char* base64 = nullptr;
  if (libssh().ssh_pki_export_pubkey_base64(serverKey.get(), &base64) != SSH_OK) {
    return core::Fail(core::Error("clé d'hôte illisible"));
  }
  LibraryString keyText(base64);
  const std::string line = fmt::format("{} {} {}\n", knownHostsEntry(host, port),
                                       blobAlgorithm(keyText.get()), keyText.get());
  if (auto appended = appendLine(known, line); !appended) return appended;
  ui::Info(fmt::format("Hôte {} enregistré dans {}", address, known.path));
  return {};
}

}  // namespace brenvik::ssh
