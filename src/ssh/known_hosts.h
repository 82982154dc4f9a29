#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "ssh/handles.h"

namespace brenvik::ssh {

// The known-hosts file as read once before a connection.
struct KnownHosts {
  std::string path;
  std::string content;
  std::vector<KeyHandle> revoked;  // keys of the "@revoked" lines, refused for every host
};

// How a host is named in the file: the name alone on port 22, else "[name]:port".
std::string knownHostsEntry(const std::string& host, int port);

// Creates the file (0600) and its directory (0700) when the file is missing; failures are left
// for loadKnownHosts to report.
void ensureKnownHostsFile(const std::string& path);

// Reads the file and checks that every line is well formed.
core::Result<KnownHosts> loadKnownHosts(const std::string& path);

// Trust on first use of the key the server presented during the key exchange: a host met for
// the first time is recorded (one appended line and an information line); a host recorded
// with another key, or only with keys of other types, is refused; a revoked key is refused.
// `address` is the "host:port" text the messages name.
core::Status checkHostKey(ssh_session session, const KnownHosts& known, const std::string& host,
                          int port, const std::string& address);

}  // namespace brenvik::ssh
