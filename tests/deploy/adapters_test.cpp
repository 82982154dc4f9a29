/*
 * Checks that the adapter templates let a plain struct shaped like the SSH client drive a
 * StaticDeployer, both through the quiet runner and through the incremental upload. The fake
 * Transport records each command and directory upload in calls. It fails the command that starts
 * with "D=", which the test treats as the docroot swap, and it fails UploadFiles outright. The
 * deploy must stop at the swap, with that command's output after the step's label in the error.
 */
#include "deploy/adapters.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    // Only the swap fails, and its output must follow the status text after a newline in the
    // deployer's error message.
    if (command.starts_with("D="))  // the swap
      return {"mkdir: permission denied\n", core::Fail(core::Error("exit 1"))};
    return {"ok\n", {}};
  }
  core::Status UploadDir(const std::string& local, const std::string& remote) {
    calls.push_back("upload " + local + " " + remote);
    return {};
  }
  struct Scanned {
    std::string path;
    bool link = false;
    bool directory = false;
    std::uint32_t mode = 0;
    std::string digest;
    std::uint64_t size = 0;
  };
  core::Result<std::vector<Scanned>> ScanDir(const std::string& local) const {
    return std::vector<Scanned>{{.path = local + "/index.html", .digest = "d", .size = 1}};
  }
  core::Result<std::string> ReadOutput(const std::string& command) {
    calls.push_back(command);
    using namespace std::string_literals;
    // Returns NUL-separated records. The s suffix keeps the embedded \0 bytes, which a plain const
    // char* literal would cut at the first one.
    if (command.starts_with("E=")) return "E /srv/.brenvik/deploy/srv%2Fwww\0F same\0"s;
    return ""s;
  }
  core::Status RunWithInput(const std::string& command, std::string_view) {
    calls.push_back(command);
    return {};
  }
  // Fails so that any per-file upload during this deploy would surface as an error instead of
  // passing unnoticed.
  core::Status UploadFiles(const std::string&, const std::vector<std::string>&, const std::string&,
                           std::string_view) {
    return core::Fail(core::Error("not expected"));
  }
  std::vector<std::string> calls;
};

TEST(Adapters, WireAnyTransportIntoTheDeployers) {
  Transport transport;
  CapturerOf capturer(transport);
  QuietRunner quiet(capturer);
  UploaderOf uploader(transport);
  IncrementalOf ops(transport);
  // The same adapter object fills all four constructor arguments of IncrementalUpload.
  IncrementalUpload incremental{ops, ops, ops, ops};
  StaticDeployer d{
      .Uploader = &uploader, .SSH = quiet, .Docroot = "/srv/www", .Incremental = &incremental};
  ::testing::internal::CaptureStdout();
  const core::Status st = d.Deploy("dist");
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "remplacement du docroot : exit 1\nmkdir: permission denied");
  // Four transport calls are recorded in all. The third is the directory upload to the staging
  // path, whose name encodes the docroot /srv/www as srv%2Fwww.
  ASSERT_EQ(transport.calls.size(), 4u);
  EXPECT_EQ(transport.calls[2], "upload dist /srv/.brenvik/deploy/srv%2Fwww/staging");
}

}  // namespace
}  // namespace brenvik::deploy
