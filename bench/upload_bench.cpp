// The upload side of bench/upload.sh.
//   upload_bench keygen KEY_PATH
//   upload_bench upload HOST PORT USER KEY_PATH LOCAL_DIR REMOTE_DIR
// The script measures its wall time and peak memory, connection included, as for `ssh`.

#include <cstdio>
#include <string>

#include "ssh/client.h"
#include "ssh/keys.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brenvik;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keygen" && argc == 3) {
    auto made = ssh::GenerateKeyPair(argv[2]);
    return made ? 0 : fail(made.error().Message());
  }
  if (mode != "upload" || argc != 8) {
    return fail("usage: upload_bench keygen KEY | upload HOST PORT USER KEY LOCAL REMOTE");
  }
  auto client = ssh::Connect(argv[2], std::stoi(argv[3]), argv[4], argv[5]);
  if (!client) return fail(client.error().Message());
  auto uploaded = client->UploadDir(argv[6], argv[7]);
  return uploaded ? 0 : fail(uploaded.error().Message());
}
