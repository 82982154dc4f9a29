/*
 * Tests the three GitHub remote helpers together on the same inputs. isGithubRemote accepts a
 * remote, githubHTTPSToSSH rewrites it to an SSH address on the deploy-key host alias, and
 * githubDeployKeyURL gives the repository's page for adding a key. A remote that is not accepted
 * comes back unchanged from the rewrite and has no key page.
 */
#include "cmd/github.h"

#include <gtest/gtest.h>

#include "brenvik/build_settings.h"

namespace brenvik::cmd {
namespace {

// The alias comes from the build settings, so the expected SSH addresses follow whatever value the
// program is built with.
const std::string kAlias = settings::kDeployKeyHostAlias;

TEST(Github, RewritesEveryFormOfAGithubRemote) {
  const struct {
    const char* url;
    std::string ssh;
    std::string keyPage;
  } cases[] = {
      {"https://github.com/acme/shop", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      {"https://github.com/acme/shop.git", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      {"https://github.com/acme/shop/", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      {"https://github.com/acme/shop.git/", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      {"git@github.com:acme/shop.git", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      {"git@github.com:acme/shop", "git@" + kAlias + ":acme/shop.git",
       "https://github.com/acme/shop/settings/keys/new"},
      // More than two segments: everything after the owner is the repository.
      {"https://github.com/acme/group/shop.git", "git@" + kAlias + ":acme/group/shop.git",
       "https://github.com/acme/group/shop/settings/keys/new"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(isGithubRemote(c.url)) << c.url;
    EXPECT_EQ(githubHTTPSToSSH(c.url), c.ssh) << c.url;
    EXPECT_EQ(githubDeployKeyURL(c.url), c.keyPage) << c.url;
  }
}

TEST(Github, LeavesOtherRemotesAlone) {
  // Each of these differs from an accepted form in one way: the host, the scheme, credentials, a
  // www or upper-case host, a missing owner or repository, or text after a newline.
  for (const char* url : {
           "",
           "https://gitlab.com/acme/shop.git",
           "http://github.com/acme/shop.git",
           "ssh://git@github.com/acme/shop.git",
           "https://user:pw@github.com/acme/shop.git",
           "https://www.github.com/acme/shop.git",
           "https://GitHub.com/acme/shop.git",
           "git@GITHUB.COM:acme/shop.git",
           "https://github.com/acme",
           "https://github.com/acme/",
           "https://github.com//shop",
           "https://github.com/acme/shop\nrm -rf",
       }) {
    EXPECT_FALSE(isGithubRemote(url)) << url;
    EXPECT_EQ(githubHTTPSToSSH(url), url);
    EXPECT_EQ(githubDeployKeyURL(url), std::nullopt) << url;
  }
}

}  // namespace
}  // namespace brenvik::cmd
