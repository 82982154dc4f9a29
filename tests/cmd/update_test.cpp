// `brenvik update` against a local server standing in for the download host (the sandbox
// server's fault rules answer any path).
#include <gtest/gtest.h>

#include "brenvik/build_settings.h"
#include "support/api_sandbox.h"
#include "user_home.h"

namespace brenvik {
namespace {

using testing::ApiSandbox;
using testing::RunResult;
using testing::SandboxFault;
using testing::UserHome;

const std::string kChecking = "  → Vérification de la dernière version disponible...\n";
const std::string kVersion = settings::kVersion;

std::string newVersion(const std::string& latest) {
  return kChecking + "ℹ Nouvelle version disponible : v" + latest + " (actuelle : v" + kVersion +
         ")\n"
         "⚠ Mise à jour automatique non disponible sur cette plateforme.\n"
         "  Relancez : curl -fsSL https://" +
         settings::kDownloadHost + "/install.sh | sh\n";
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings that cannot be read: the command never looks at them.
    user_.writeSettings(R"({"token": )");
  }
  std::string base() const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/releases/latest";
  }
  void serve(const std::string& path, SandboxFault fault) {
    fault.path = path;
    server_.AddFault(fault);
  }
  RunResult update(const std::string& downloadBase) const {
    return user_.run({"update"}, {{"BRENVIK_DOWNLOAD_BASE", downloadBase}});
  }

  UserHome user_;
  ApiSandbox server_;
};

TEST_F(UpdateTest, ComparesTheVersionFileWithTheBuildVersionAsText) {
  const struct {
    std::string body;
    std::string out;
  } cases[] = {
      {kVersion + "\n", kChecking + "✔ Déjà à jour (v" + kVersion + ").\n"},
      {" \t" + kVersion + "\r\n\n", kChecking + "✔ Déjà à jour (v" + kVersion + ").\n"},
      {"99.0.0\n", newVersion("99.0.0")},
      {"v" + kVersion, newVersion("v" + kVersion)},  // shown as "vv…"
      {"0.9.0", newVersion("0.9.0")},
      {"", newVersion("")},
      // The host's text is shown, never obeyed by the terminal.
      {"2.0.0\x1b]0;pwned\a", newVersion("2.0.0␛]0;pwned␇")},
  };
  for (const auto& c : cases) {
    server_.Reset();
    serve("/releases/latest/VERSION", {.status = 200, .body = c.body});
    const RunResult r = update(base());
    EXPECT_EQ(r.status, 0) << c.body;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    const auto sent = server_.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_FALSE(sent[0].headers.contains("user-agent"));
    EXPECT_FALSE(sent[0].headers.contains("authorization"));
  }
}

TEST_F(UpdateTest, FollowsRedirectsAndAppendsToTheBaseAsGiven) {
  serve("/releases/latest/VERSION",
        {.status = 302, .headers = {{"Location", "/mirror/1.0/VERSION"}}});
  serve("/mirror/1.0/VERSION", {.status = 200, .body = kVersion});
  RunResult r = update(base());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kChecking + "✔ Déjà à jour (v" + kVersion + ").\n");

  server_.Reset();
  serve("/releases/latest//VERSION", {.status = 200, .body = "2.0.0"});
  r = update(base() + "/");
  EXPECT_EQ(r.out, newVersion("2.0.0"));
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].path, "/releases/latest//VERSION");
}

TEST_F(UpdateTest, UnexpectedAnswers) {
  const struct {
    SandboxFault fault;
    std::string errPrefix;
  } cases[] = {
      {{.status = 404, .body = "not found"},
       "✖ réponse inattendue (404) en vérifiant la dernière version\n"},
      {{.status = 204}, "✖ réponse inattendue (204) en vérifiant la dernière version\n"},
      {{.status = 304}, "✖ réponse inattendue (304) en vérifiant la dernière version\n"},
      {{.status = 503}, "✖ réponse inattendue (503) en vérifiant la dernière version\n"},
      // A body cut short: the read error as it is.
      {{.status = 200, .body = "1.0.0-and-more", .action = "truncate"},
       "✖ Get \"" + base() + "/VERSION\": "},
      // A version file without end: its memory is never held.
      {{.floodMiB = 400},
       "✖ Get \"" + base() + "/VERSION\": réponse trop volumineuse (plus de 32 Mio)\n"},
      // No answer at all.
      {{.action = "drop"},
       "✖ impossible de contacter " + std::string(settings::kDownloadHost) + " : Get \"" + base() +
           "/VERSION\": "},
  };
  for (const auto& c : cases) {
    server_.Reset();
    serve("/releases/latest/VERSION", c.fault);
    const RunResult r = update(base());
    EXPECT_EQ(r.status, 1) << c.errPrefix;
    EXPECT_EQ(r.out, kChecking);
    EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << r.err;
    EXPECT_EQ(server_.Requests().size(), 1u) << "never retried: " << c.errPrefix;
  }
}

TEST_F(UpdateTest, NoServerNamesTheDownloadHost) {
  const std::string host = settings::kDownloadHost;
  RunResult r = update("http://127.0.0.1:1/x");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("✖ impossible de contacter " + host +
                                " : Get \"http://127.0.0.1:1/x/VERSION\": "))
      << r.err;

  // Without BRENVIK_DOWNLOAD_BASE, the provider's latest release; a local proxy stands in for
  // the network and refuses the tunnel.
  r = user_.run({"update"}, {{"https_proxy", "http://127.0.0.1:" + std::to_string(server_.Port())},
                             {"no_proxy", std::nullopt},
                             {"NO_PROXY", std::nullopt}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("✖ impossible de contacter " + host + " : Get \"https://" + host +
                                "/releases/latest/VERSION\": "))
      << r.err;
}

// The whole exchange has ten seconds: a server that accepts the connection and never answers
// ends the check with the transport error (this test takes those ten seconds).
TEST_F(UpdateTest, ASilentServerIsGivenUpAfterTenSeconds) {
  serve("/releases/latest/VERSION", {.delayMs = 30000, .status = 200, .body = kVersion});
  const RunResult r = update(base());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kChecking);
  EXPECT_TRUE(r.err.starts_with("✖ impossible de contacter " +
                                std::string(settings::kDownloadHost) + " : Get \"" + base() +
                                "/VERSION\": Operation timed out after 10"))
      << r.err;
}

}  // namespace
}  // namespace brenvik
