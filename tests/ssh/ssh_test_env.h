#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "ssh/client.h"
#include "support/ssh_sandbox.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {

// A fresh home directory (where the known-hosts file lives) and a running sandbox server.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest()
      : previousHome_(std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME"))
                                          : std::nullopt) {
    setenv("HOME", home.path().c_str(), 1);
  }
  ~ServerTest() override {
    if (previousHome_) {
      setenv("HOME", previousHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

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
  testing::SshSandbox server;

 private:
  std::optional<std::string> previousHome_;
};

}  // namespace brenvik::ssh
