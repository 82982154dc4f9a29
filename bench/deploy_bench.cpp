// The program's side of bench/deploy.sh: the Laravel pipeline over one SSH connection, as the
// deploy command runs it (quiet runner, plain-text remote tools), without its step lines.
//   deploy_bench setup  HOST PORT USER KEY_PATH APP_DIR PHP BRANCH REPO_URL
//   deploy_bench deploy HOST PORT USER KEY_PATH APP_DIR PHP BRANCH ASSETS_LOCAL ASSETS_DIR
// The script measures its wall time, connection included, as for `ssh`.

#include <cstdio>
#include <string>
#include <string_view>

#include "deploy/adapters.h"
#include "deploy/laravel.h"
#include "deploy/quiet_runner.h"
#include "ssh/client.h"

namespace {

using namespace brenvik;

class silentReporter final : public deploy::StepReporter {
 public:
  void Step(std::string_view) override {}
};

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "setup" && argc == 10) && !(mode == "deploy" && argc == 11)) {
    return fail(
        "usage: deploy_bench setup HOST PORT USER KEY APP_DIR PHP BRANCH REPO_URL\n"
        "       deploy_bench deploy HOST PORT USER KEY APP_DIR PHP BRANCH ASSETS_LOCAL ASSETS_DIR");
  }
  auto client = ssh::Connect(argv[2], std::stoi(argv[3]), argv[4], argv[5]);
  if (!client) return fail(client.error().Message());
  deploy::CapturerOf capturer(*client);
  deploy::QuietRunner quiet(capturer);
  deploy::UploaderOf uploader(*client);
  silentReporter reporter;
  deploy::LaravelDeployer deployer{.SSH = quiet,
                                   .Uploader = &uploader,
                                   .AppDir = argv[6],
                                   .PHPBin = argv[7],
                                   .Branch = argv[8],
                                   .Reporter = &reporter,
                                   .QuietRemote = true};
  if (mode == "setup") {
    auto done = deployer.Setup(argv[9]);
    return done ? 0 : fail(done.error().Message());
  }
  deployer.AssetsLocalDir = argv[9];
  auto done = deployer.Deploy(true, argv[10]);
  return done ? 0 : fail(done.error().Message());
}
