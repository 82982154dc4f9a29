// The user's private key file as Connect reads it. A key that parses goes on to a port on this
// machine that refuses connections, so every input ends in an error without leaving the machine.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "check.h"
#include "ssh/client.h"
#include "support/temp_dir.h"

using namespace brenvik;

namespace {

const testing::TempDir& home() {
  static const testing::TempDir dir;
  return dir;
}

// A port bound but never listened on: connections to it are refused at once.
int refusingPort() {
  static const int port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzz::Require(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                  "a local port can be reserved");
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Connect keeps its known-hosts file under the home directory.
  setenv("HOME", home().path().c_str(), 1);
  refusingPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto keyPath = home() / "id_fuzz";
  testing::WriteFile(keyPath, fuzz::Text(data, size));
  const auto client = ssh::Connect("127.0.0.1", refusingPort(), "fuzz", keyPath.string());
  fuzz::Require(!client.has_value(), "nothing listens on the refusing port");
  const std::string message = client.error().Message();
  fuzz::Require(
      message.starts_with("parsing clé SSH : ") || message.starts_with("connexion SSH refusée"),
      "the key is refused, or accepted and the connection refused");
  return 0;
}
