#include <gtest/gtest.h>

#include "api/client.h"
#include "support/temp_dir.h"

namespace brenvik::api {
namespace {

bool curlLoaded() {
  return testing::ReadFile("/proc/self/maps").find("libcurl") != std::string::npos;
}

// Commands that never talk to the API must not pay for loading libcurl and its dependencies.
TEST(New, LoadsNothingUntilTheFirstRequest) {
  ASSERT_FALSE(curlLoaded());
  const Client client = New("http://127.0.0.1:1/api/v1", "tok");
  EXPECT_FALSE(curlLoaded());
  EXPECT_FALSE(client.LogDeploy({}));  // refused connection
  EXPECT_TRUE(curlLoaded());
}

}  // namespace
}  // namespace brenvik::api
