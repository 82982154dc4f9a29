// The known-hosts file as found on disk (OpenSSH's tools and the user edit it too): it loads, or
// fails with the line that is wrong.

#include "check.h"
#include "ssh/known_hosts.h"
#include "ssh/libraries.h"
#include "support/temp_dir.h"

using namespace brenvik;

namespace {

const testing::TempDir& scratch() {
  static const testing::TempDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The revoked keys are parsed by the SSH library, opened on first use.
  fuzz::Require(ssh::LoadSsh().has_value(), "the SSH library loads");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch() / "known_hosts";
  testing::WriteFile(path, fuzz::Text(data, size));
  const auto known = ssh::loadKnownHosts(path.string());
  if (!known) {
    fuzz::Require(known.error().Message().find("ligne invalide") != std::string::npos,
                  "a file that does not load names its invalid line");
  }
  return 0;
}
