// A plain GET against the sandbox server, whose fault rules stand in for any web server.
#include "api/fetch.h"

#include <gtest/gtest.h>

#include "support/api_sandbox.h"

namespace brenvik::api {
namespace {

using namespace std::chrono_literals;
using testing::ApiSandbox;

// Each test gets a fresh sandbox server. answer registers a canned reply for one path, with
// optional headers and a delay in milliseconds before replying.
class FetchTest : public ::testing::Test {
 protected:
  // Every address points at the sandbox's loopback port, so a Location header can be given
  // relative or absolute.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(sandbox_.Port()) + path;
  }
  void answer(const std::string& path, int status, const std::string& body,
              std::map<std::string, std::string> headers = {}, int delayMs = 0) {
    sandbox_.AddFault({.path = path,
                       .delayMs = delayMs,
                       .status = status,
                       .body = body,
                       .headers = std::move(headers)});
  }

  ApiSandbox sandbox_;
};

TEST_F(FetchTest, FollowsRedirectsAndSendsNothingOfItsOwn) {
  // The first hop redirects with a relative Location and the second with an absolute URL, so both
  // forms are followed.
  answer("/a", 302, "", {{"Location", "/b"}});
  answer("/b", 301, "", {{"Location", url("/c")}});
  answer("/c", 200, "1.2.3\n");

  auto fetched = Fetch(url("/a"), 5s);
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(fetched->Status, 200);
  EXPECT_EQ(fetched->Body, "1.2.3\n");
  EXPECT_FALSE(fetched->BodyError);

  // Three requests are expected, one per hop. Header names are checked in lowercase.
  const auto sent = sandbox_.Requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.headers.contains("user-agent")) << request.path;
    EXPECT_FALSE(request.headers.contains("authorization"));
    EXPECT_FALSE(request.headers.contains("content-type"));
  }
}

// A 404, or a 302 without a Location header, is a successful Fetch; the caller must look at
// Status.
TEST_F(FetchTest, StatusesThatAreNotFollowedComeBackAsTheyAre) {
  answer("/missing", 404, "not here");
  answer("/moved", 302, "");  // no Location: nothing to follow
  auto missing = Fetch(url("/missing"), 5s);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Status, 404);
  auto moved = Fetch(url("/moved"), 5s);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Status, 302);
}

// The "truncate" fault cuts the body short. Fetch still succeeds with status 200 and puts the
// transfer error in BodyError, prefixed with the request line.
TEST_F(FetchTest, ABodyCutShortIsTheResponsesError) {
  sandbox_.AddFault({.path = "/v", .status = 200, .body = "1.2.3-long", .action = "truncate"});
  auto fetched = Fetch(url("/v"), 5s);
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(fetched->Status, 200);
  ASSERT_TRUE(fetched->BodyError);
  EXPECT_TRUE(fetched->BodyError->Message().starts_with("Get \"" + url("/v") + "\": "))
      << fetched->BodyError->Message();
}

TEST_F(FetchTest, NoResponse) {
  // The limit covers the whole exchange: two hops of 600 ms do not fit in one second.
  answer("/slow", 302, "", {{"Location", "/slower"}}, 600);
  answer("/slower", 200, "1.2.3", {}, 600);
  answer("/loop", 302, "", {{"Location", "/loop"}});
  // The four failures are a timeout across two delayed hops, a redirect loop, a refused connection
  // on port 1, and a file: scheme. Each error starts with "Get \"<address>\": ".
  const std::string cases[] = {url("/slow"), url("/loop"), "http://127.0.0.1:1/VERSION",
                               "file:///etc/hostname"};
  for (const std::string& address : cases) {
    auto fetched = Fetch(address, 1s);
    ASSERT_FALSE(fetched) << address;
    EXPECT_TRUE(fetched.error().Message().starts_with("Get \"" + address + "\": "))
        << fetched.error().Message();
  }
}

}  // namespace
}  // namespace brenvik::api
