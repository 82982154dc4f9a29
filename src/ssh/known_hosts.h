#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ssh/handles.h"

namespace brenvik::ssh {

// One line of the known-hosts file that names host keys (no marker).
struct KnownHostKey {
  std::string hosts;  // the host field: comma-separated patterns, or one hashed name "|1|…"
  std::string blob;   // the key in the SSH wire encoding
};

// The known-hosts file as read once before a connection.
struct KnownHosts {
  std::string path;
  std::string content;
  std::vector<KnownHostKey> keys;
  std::vector<std::string> revoked;  // blobs of the "@revoked" lines, refused for every host
};

// How a host is named in the file: the name alone on port 22, else "[name]:port".
std::string knownHostsEntry(const std::string& host, int port);

// Creates the file (0600) and its directory (0700) when the file is missing; failures are left
// for loadKnownHosts to report.
void ensureKnownHostsFile(const std::string& path);

// Reads the file and checks that every line is well formed.
core::Result<KnownHosts> loadKnownHosts(const std::string& path);

// Whether a host field names `name` (a knownHostsEntry, in lower case), the way OpenSSH reads
// it: a hashed name matches its own name only; otherwise one pattern of the comma-separated list
// must match ("*" any run of characters, "?" one, letter case ignored) and no negated one
// ("!pattern") may, whatever their order. Hashed fields need LoadCrypto (loadKnownHosts does
// it when the file has one).
bool hostFieldMatches(std::string_view field, std::string_view name);

enum class HostKeyStatus {
  Known,    // a line for the host holds this key
  Changed,  // lines for the host hold only other keys (of this type or of others)
  Unknown,  // no line is for the host
};
HostKeyStatus lookupHostKey(const KnownHosts& known, std::string_view name, std::string_view blob);

// Appends `line` to the file whole or not at all: after a failed write the file is cut back to
// its previous length, so that no torn line is left for later connections to fail on.
core::Status appendKnownHost(const KnownHosts& known, std::string line);

// Trust on first use of the key the server presented during the key exchange: a host met for
// the first time is recorded (one appended line and an information line); a host recorded
// with another key, or only with keys of other types, is refused; a revoked key is refused.
// `address` is the "host:port" text the messages name.
core::Status checkHostKey(ssh_session session, const KnownHosts& known, const std::string& host,
                          int port, const std::string& address);

}  // namespace brenvik::ssh
