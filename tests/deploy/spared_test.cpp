// What a deploy of one document root leaves as it is, rendered for each remote command.
#include "deploy/spared.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvik::deploy {
namespace {

// The sites sit at three depths, and x[1]* holds the glob characters that find -name would
// otherwise treat as a pattern.
const Spared kSites(
    {{"shop", "shop.fr"}, {"sites/blog", "blog.fr"}, {"sites/a/b", "ab.fr"}, {"x[1]*", "glob.fr"}});

// The root level comes first, then every directory leading to a deeper site, shallowest first;
// sites/a/b adds both sites and sites/a.
TEST(SparedTest, LevelsLeadToTheDeeperSitesParentsFirst) {
  EXPECT_EQ(Spared().Levels(), std::vector<std::string>{""});
  EXPECT_EQ(kSites.Levels(), (std::vector<std::string>{"", "sites", "sites/a"}));
}

// At the root, .well-known and cgi-bin are always kept. At each level, the names of spared sites
// and of directories leading deeper are left out, with glob characters backslash-escaped.
TEST(SparedTest, FindClausesLeaveOutWhatIsSparedOrLeadsDeeperAtEachLevel) {
  EXPECT_EQ(Spared().FindClauses(""), " ! -name '.well-known' ! -name 'cgi-bin'");
  EXPECT_EQ(kSites.FindClauses(""),
            " ! -name '.well-known' ! -name 'cgi-bin' ! -name 'shop' ! -name 'x\\[1]\\*' "
            "! -name 'sites'");
  EXPECT_EQ(kSites.FindClauses("sites"), " ! -name 'blog' ! -name 'a'");
  EXPECT_EQ(kSites.FindClauses("sites/a"), " ! -name 'b'");
}

// A path is covered when it is a spared site or lies under one; shopping and sites/blogroll only
// share a prefix, and parents such as sites are not covered.
TEST(SparedTest, PathTestAndCoversAgreeOnWhatIsSpared) {
  EXPECT_EQ(kSites.PathTest(),
            "-path './.well-known' -o -path './cgi-bin' -o -path './shop' -o -path "
            "'./sites/blog' -o -path './sites/a/b' -o -path './x\\[1]\\*'");
  for (const char* spared : {".well-known", "cgi-bin/x.cgi", "shop", "shop/index.php",
                             "sites/blog/a/b.html", "sites/a/b", "x[1]*"}) {
    EXPECT_TRUE(kSites.Covers(spared)) << spared;
  }
  for (const char* ours :
       {"sites", "sites/page.html", "sites/a", "sites/a/c", "shopping", "sites/blogroll", "x1"}) {
    EXPECT_FALSE(kSites.Covers(ours)) << ours;
  }
}

}  // namespace
}  // namespace brenvik::deploy
