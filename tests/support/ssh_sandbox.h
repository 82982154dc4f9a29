#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brenvik::testing {

// Debian's OpenSSH server (sandbox/ssh/start-sshd) on 127.0.0.1 and a free port, standing in
// for a hosting account: its own host key, one authorized key made by GenerateKeyPair, key
// authentication only. The account is "brenvik-sandbox" (made by scripts/install-deps) when the
// tests run as root, else the current user. The constructor throws std::runtime_error with the
// server's log when the server does not come up; the destructor stops the server and every
// process of its connections.
//
// `extraSettings` are lines added to the server's configuration, for instance
// "SetEnv PATH=/fake/bin:/usr/bin:/bin" to put programs of a test on the account's search path
// (SetEnv wins over the server's own PATH; sshd keeps only its first SetEnv line, so every
// variable goes on that one line; a value holding spaces goes between double quotes).
class SshSandbox {
 public:
  explicit SshSandbox(const std::vector<std::string>& extraSettings = {});
  SshSandbox(const SshSandbox&) = delete;
  SshSandbox& operator=(const SshSandbox&) = delete;
  ~SshSandbox();

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  // The private key the account accepts.
  const std::string& keyPath() const { return keyPath_; }
  // An empty directory the account owns, removed with the sandbox: remote paths for tests. It is
  // also the account's HOME (its login directory stays the system's).
  const std::string& workDir() const { return workDir_; }
  // The server's host key as "<algorithm> <base64>".
  std::string hostPublicKey() const;
  // What the server logged so far.
  std::string log() const;

  // Restarts the server on the same port with a fresh host key of `type` ("ed25519",
  // "ecdsa" or "rsa") instead of the current one.
  void swapHostKey(const std::string& type);
  // Kills the server and its connections at once, as a crash would. Idempotent.
  void stop();
  // Starts the server again after stop(), on the same port with the same host key.
  void restart();

 private:
  void start(bool anyPort);
  bool waitUntilListening();

  TempDir state_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::string user_;
  std::string keyPath_;
  std::string workDir_;
  pid_t pid_ = -1;
};

}  // namespace brenvik::testing
