// The name of a target's private directory on the server: readable, and never the same for two
// targets.
#include "deploy/private_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brenvik::deploy {
namespace {

TEST(PrivateDirName, IsTheCleanedPathEscaped) {
  const struct {
    std::string target, name;
  } cases[] = {
      {"/home/u/public_html", "home%2Fu%2Fpublic_html"},
      {"/home/u/public_html/", "home%2Fu%2Fpublic_html"},
      {"/home/u/./apps/../public_html", "home%2Fu%2Fpublic_html"},
      {"/home/u/100%/x", "home%2Fu%2F100%25%2Fx"},
      {"/home/u/line\nfeed", "home%2Fu%2Fline%0Afeed"},
      {"public_html", ".%2Fpublic_html"},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PrivateDirName(c.target), c.name) << c.target;
}

// Spellings that could meet once escaped, and long paths cut to a name a file system takes.
TEST(PrivateDirName, NeverTheSameForTwoTargets) {
  const std::string deep = "/home/u/" + std::string(300, 'd');
  const std::string targets[] = {
      "/a/b",     "/a%2Fb",    "a/b",       "/a%b",        "/a%25b",
      "/.%2Fa/b", deep + "/x", deep + "/y", deep + "%2Fx", "/a/b/" + std::string(190, 'c')};
  std::set<std::string> names;
  for (const std::string& target : targets) {
    const std::string name = PrivateDirName(target);
    EXPECT_LE(name.size(), 200u) << target;
    EXPECT_TRUE(names.insert(name).second) << target << " gives " << name;
  }
  EXPECT_TRUE(PrivateDirName(deep + "/x").ends_with("ddd%2Fx"));
}

TEST(EnterPrivateDir, CreatesItPrivateAndResolvesIt) {
  const std::string text = enterPrivateDir("/home/o'neil/www");
  EXPECT_EQ(text,
            "E=\"$HOME\"/.brenvik/deploy/'home%2Fo'\\''neil%2Fwww'; (umask 077 && mkdir -p \"$E\") "
            "&& chmod go-rwx \"$HOME\"/.brenvik && E=$(CDPATH= cd -- \"$E\" && pwd -P) || exit 1; "
            "[ -f \"$E/target\" ] || printf '%s\\n' '/home/o'\\''neil/www' > \"$E/target\"; ");
}

}  // namespace
}  // namespace brenvik::deploy
