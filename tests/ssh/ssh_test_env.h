#pragma once

#include <optional>
#include <string>

#include "ssh/client.h"
#include "support/scoped_env.h"
#include "support/ssh_sandbox.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {

// A fresh home directory (where the known-hosts file lives) and a running sandbox server.
class ServerTest : public ::testing::Test {
 protected:
  core::Result<SSHClient> connect() {
    return Connect(server.host(), server.port(), server.user(), server.keyPath());
  }
  SSHClient connected() {
    auto client = connect();
    if (!client) throw std::runtime_error(client.error().Message() + "\n" + server.log());
    return std::move(*client);
  }
  std::filesystem::path knownHostsFile() const { return home / ".brenvik" / "known_hosts"; }

  testing::TempDir home;
  testing::ScopedEnv homeEnv{"HOME", home.path().string()};
  testing::SshSandbox server;
};

// A server test whose client is already connected; the first connection's information line is
// kept off the test's output.
class ConnectedTest : public ServerTest {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStdout();
    client.emplace(connected());
    ::testing::internal::GetCapturedStdout();
  }

  std::optional<SSHClient> client;
};

}  // namespace brenvik::ssh
