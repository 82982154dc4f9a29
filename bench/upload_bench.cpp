// The upload side of bench/upload.sh.
//   upload_bench keygen KEY_PATH
//   upload_bench upload HOST PORT USER KEY_PATH LOCAL_DIR REMOTE_DIR
//   upload_bench archive LOCAL_DIR    the archive alone, on standard output: the producer's cost
//   upload_bench deploy HOST PORT USER KEY_PATH LOCAL_DIR DOCROOT
//                                     a static deploy as the deploy command runs it (sending
//                                     only what changed when the server tells), without its
//                                     step lines and without the lock
// The script measures its wall time and peak memory, connection included, as for `ssh`.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/file.h"
#include "deploy/adapters.h"
#include "deploy/quiet_runner.h"
#include "deploy/static_deployer.h"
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

class SilentReporter final : public brenvik::deploy::StepReporter {
 public:
  void Step(std::string_view) override {}
};

int staticDeploy(brenvik::ssh::SSHClient& client, const std::string& localDir,
                 const std::string& docroot) {
  using namespace brenvik;
  client.SetUploadProgress(false);
  deploy::CapturerOf capturer(client);
  deploy::QuietRunner quiet(capturer);
  deploy::UploaderOf uploader(client);
  deploy::IncrementalOf incrementalOps(client);
  deploy::IncrementalUpload incremental{incrementalOps, incrementalOps, incrementalOps,
                                        incrementalOps};
  SilentReporter reporter;
  deploy::StaticDeployer deployer{.Uploader = &uploader,
                                  .SSH = quiet,
                                  .Docroot = docroot,
                                  .Reporter = &reporter,
                                  .Incremental = &incremental};
  auto done = deployer.Deploy(localDir);
  return done ? 0 : fail(done.error().Message());
}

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
  if ((mode != "upload" && mode != "deploy") || argc != 8) {
    return fail(
        "usage: upload_bench keygen KEY | upload HOST PORT USER KEY LOCAL REMOTE | archive LOCAL"
        " | deploy HOST PORT USER KEY LOCAL DOCROOT");
  }
  auto client = ssh::Connect(argv[2], std::stoi(argv[3]), argv[4], argv[5]);
  if (!client) return fail(client.error().Message());
  if (mode == "deploy") return staticDeploy(*client, argv[6], argv[7]);
  auto uploaded = client->UploadDir(argv[6], argv[7]);
  return uploaded ? 0 : fail(uploaded.error().Message());
}
