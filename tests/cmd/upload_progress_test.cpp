// The upload's progress line in a deploy run in a terminal: one line on standard error, rewritten
// in place and erased, with nothing else changed; none at all with --plain.
#include <gtest/gtest.h>

#include <regex>

#include "core/text.h"
#include "deploy_expect.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

using testing::DeployFixture;
using testing::RunResult;

// A static deploy of a two-file site, run in a terminal.
class UploadProgressTest : public ::testing::Test {
 protected:
  UploadProgressTest() {
    const std::string docroot = fixture_.AccountDir() + "/public_html";
    fixture_.SetTarget(docroot, docroot);
    fixture_.Commit({{"index.html", "<h1>new</h1>"}, {"css/site.css", "h1 {}"}}, "site");
    config::EnvConfig env = fixture_.ProjectEnv();
    env.Build.Type = "static";
    fixture_.WriteProject(env);
  }

  RunResult deployInTerminal(const std::string& flags) const {
    testing::RunOptions options;
    options.env = fixture_.UserEnv();
    options.workDir = fixture_.ProjectDir().string();
    return testing::RunInTerminal(core::ShellQuote(BRENVIK_BINARY) + " deploy --yes" + flags,
                                  options);
  }

  DeployFixture fixture_;
};

const std::regex kProgressLine("\r {4}[0-9,]+ k?o / [0-9,]+ k?o · [0-9]+ / [0-9]+ fichiers?"
                               "( · [^\r\n]*)?\x1b\\[K");
const std::string kErase = "\r\x1b[K";

TEST_F(UploadProgressTest, ShownOnATerminalAndErasedOtherwiseTheSameOutputAsWithPlain) {
  const RunResult shown = deployInTerminal("");
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_TRUE(std::regex_search(shown.out, kProgressLine)) << core::Quote(shown.out);
  EXPECT_NE(shown.out.find(kErase), std::string::npos);

  const RunResult plain = deployInTerminal(" --plain");
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.out.find("fichier"), std::string::npos) << core::Quote(plain.out);
  EXPECT_EQ(plain.out.find("\x1b[K"), std::string::npos);

  // Without the progress line and its erasure, the two runs printed the same.
  std::string withoutProgress = std::regex_replace(shown.out, kProgressLine, "");
  for (std::size_t at; (at = withoutProgress.find(kErase)) != std::string::npos;) {
    withoutProgress.erase(at, kErase.size());
  }
  EXPECT_EQ(testing::WithoutSeconds(withoutProgress).text, testing::WithoutSeconds(plain.out).text);
}

// A re-deploy sends only what changed, and its progress line says so first.
TEST_F(UploadProgressTest, ARedeploySaysWhatItSends) {
  ASSERT_EQ(deployInTerminal(" --plain").status, 0);
  fixture_.Commit({{"index.html", "<h1>newer</h1>"}}, "edit");
  const RunResult shown = deployInTerminal("");
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("\r    1 fichier modifié, 0 supprimé · "), std::string::npos)
      << core::Quote(shown.out);
}

}  // namespace
}  // namespace brenvik
