// The upload side of bench/upload.sh.
//   upload_bench keygen KEY_PATH
//   upload_bench upload HOST PORT USER KEY_PATH LOCAL_DIR REMOTE_DIR
//   upload_bench archive LOCAL_DIR    the archive alone, on standard output: the producer's cost
// The script measures its wall time and peak memory, connection included, as for `ssh`.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/file.h"
#include "ssh/client.h"
#include "ssh/keys.h"
#include "ssh/upload.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

class StandardOutput : public brenvik::ssh::WriteCloser {
 public:
  brenvik::core::Status Write(std::string_view data) override {
    return brenvik::core::WriteAll(STDOUT_FILENO, data, "stdout");
  }
  brenvik::core::Status Close() override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace brenvik;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keygen" && argc == 3) {
    auto made = ssh::GenerateKeyPair(argv[2]);
    return made ? 0 : fail(made.error().Message());
  }
  if (mode == "archive" && argc == 3) {
    StandardOutput out;
    auto written = ssh::writeGzipTar(out, argv[2]);
    return written ? 0 : fail(written.error().Message());
  }
  if (mode != "upload" || argc != 8) {
    return fail(
        "usage: upload_bench keygen KEY | upload HOST PORT USER KEY LOCAL REMOTE | archive LOCAL");
  }
  auto client = ssh::Connect(argv[2], std::stoi(argv[3]), argv[4], argv[5]);
  if (!client) return fail(client.error().Message());
  auto uploaded = client->UploadDir(argv[6], argv[7]);
  return uploaded ? 0 : fail(uploaded.error().Message());
}
