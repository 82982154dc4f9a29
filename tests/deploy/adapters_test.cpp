#include "deploy/adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/quiet_runner.h"
#include "deploy/static_deployer.h"

namespace brenvik::deploy {
namespace {

// Shaped like the SSH client, related to none of the interfaces.
struct Transport {
  struct Outcome {
    std::string Output;
    core::Status Status;
  };
  Outcome RunOutput(const std::string& command) {
    calls.push_back(command);
    if (command.starts_with("D="))  // the swap
      return {"mkdir: permission denied\n", core::Fail(core::Error("exit 1"))};
    return {"ok\n", {}};
  }
  core::Status UploadDir(const std::string& local, const std::string& remote) {
    calls.push_back("upload " + local + " " + remote);
    return {};
  }
  std::vector<std::string> calls;
};

TEST(Adapters, WireAnyTransportIntoTheDeployers) {
  Transport transport;
  CapturerOf capturer(transport);
  QuietRunner quiet(capturer);
  UploaderOf uploader(transport);
  StaticDeployer d{.Uploader = &uploader, .SSH = quiet, .Docroot = "/srv/www"};
  ::testing::internal::CaptureStdout();
  const core::Status st = d.Deploy("dist");
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "remplacement du docroot : exit 1\nmkdir: permission denied");
  ASSERT_EQ(transport.calls.size(), 3u);
  EXPECT_EQ(transport.calls[1], "upload dist /srv/www.bv-deploy-tmp");
}

}  // namespace
}  // namespace brenvik::deploy
