// login, logout and whoami run as a user would: the built program, a temporary home and
// configuration directory, and the sandbox API.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "brenvik/build_settings.h"
#include "support/api_sandbox.h"
#include "support/temp_dir.h"
#include "user_home.h"

namespace brenvik {
namespace {

using namespace std::chrono_literals;
using testing::ApiSandbox;
using testing::Env;
using testing::RunResult;
using testing::UserHome;

// Expected stderr when no usable token is stored: no file, an unreadable file or an empty token.
const std::string kNotLoggedIn = "✖ non connecté — lancez : brenvik login\n";
// Expected stderr when the API rejects the token. The tests below also expect it for server errors
// and for a redirect to another host.
const std::string kRefused =
    "✖ token invalide, expiré ou scope insuffisant — reconnectez-vous : brenvik login\n";

// The login header ends with the version the program was built with, so the expected output
// follows a version change.
std::string banner() {
  return std::string(
             "╭─────────────────────╮\n"
             "│  Connexion Brenvik  │\n"
             "╰─────────────────────╯\n"
             "  v") +
         settings::kVersion +
         "\n\n"
         "─────────────────────────────────────────────\n";
}

// Complete stdout of a successful login with the sandbox account.
std::string loggedIn() {
  return banner() +
         "  → Vérification du token...\n"
         "\n"
         "✔ Connecté en tant que Zoé Martin (zoe@boutique-zoe.fr)\n"
         "ℹ Lancez « brenvik init » dans votre projet pour commencer.\n";
}

// The token must appear in neither stream, including inside error messages that quote a request.
void expectNoSecret(const RunResult& r, const std::string& token) {
  EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(token), std::string::npos) << r.err;
}

// Each test gets its own temporary home, configuration directory and sandbox API; settingsFor
// points the settings at this sandbox.
class AccountTest : public ::testing::Test {
 protected:
  std::string settingsFor(const std::string& token, const std::string& keyPath = "") const {
    return UserHome::Settings(token, sandbox_.BaseURL(), keyPath);
  }

  UserHome user_;
  ApiSandbox sandbox_;
};

TEST_F(AccountTest, LoginStoresTheAcceptedTokenAndTheDefaultKeyPath) {
  // With the configuration directory given, and without it (the home's ".brenvik").
  const struct {
    // With no change the directory user_ sets up is used. BRENVIK_CONFIG_DIR unset or empty both
    // fall back to .brenvik in the home.
    Env env;
    std::filesystem::path dir;
  } cases[] = {
      {{}, user_.configDir()},
      {{{"BRENVIK_CONFIG_DIR", std::nullopt}}, user_.home() / ".brenvik"},
      {{{"BRENVIK_CONFIG_DIR", ""}}, user_.home() / ".brenvik"},
  };
  for (const auto& c : cases) {
    // Each case starts from a directory that holds only the API address, so the key path written
    // afterwards can only come from login.
    std::filesystem::remove_all(c.dir);
    testing::WriteFile(c.dir / "config.json", R"({"api_url": ")" + sandbox_.BaseURL() + "\"}");
    sandbox_.ClearRequests();

    const RunResult r = user_.run({"login", "--token", ApiSandbox::kToken}, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, loggedIn());
    EXPECT_EQ(r.err, "");
    // The key path defaults to id_ed25519 inside whichever directory was used.
    EXPECT_EQ(testing::ReadFile(c.dir / "config.json"),
              settingsFor(ApiSandbox::kToken, (c.dir / "id_ed25519").string()));

    const auto sent = sandbox_.Requests();
    // Exactly one request, to /api/v1/cli/me, carrying the token as a bearer header and the
    // build's version in the user agent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/v1/cli/me");
    EXPECT_EQ(sent[0].Header("authorization"), "Bearer bvk_sandbox_token");
    EXPECT_EQ(sent[0].Header("user-agent"), std::string("brenvik-cli/") + settings::kVersion);
  }
}

// A hand-written settings file (the way to point at another API) is often readable by all:
// once it holds the token it is the user's alone.
TEST_F(AccountTest, LoginChangesOnlyTheTokenAndMakesTheFilePrivate) {
  // The file uses the key TOKEN in capitals, a URL with trailing slashes, a key path with a space
  // and an unknown key. After login the token is replaced, and api_url and ssh_key_path stay
  // exactly as written.
  user_.writeSettings(R"({"TOKEN": "bvk_old", "api_url": ")" + sandbox_.BaseURL() +
                      R"(//", "ssh_key_path": "/keys/my key", "extra": 1})");
  // Mode 0644 lets others read the file; once login has run it must be 0600.
  std::filesystem::permissions(user_.settingsFile(), std::filesystem::perms(0644));
  const RunResult r = user_.run({"login", "--token", ApiSandbox::kToken});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(user_.settings(),
            UserHome::Settings(ApiSandbox::kToken, sandbox_.BaseURL() + "//", "/keys/my key"));
  EXPECT_EQ(testing::FileMode(user_.settingsFile()), 0600u);
}

TEST_F(AccountTest, LoginTakesTheTokenAsTyped) {
  // The token has leading spaces and an inner space. The sandbox accepts exactly this string,
  // which shows that nothing was trimmed.
  const std::string token = "  bvk_with space";
  ApiSandbox spaced(token);
  user_.writeSettings(R"({"api_url": ")" + spaced.BaseURL() + "\"}");
  const RunResult r = user_.run({"login", "--token", token});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(user_.settings(), UserHome::Settings(token, spaced.BaseURL(),
                                                 (user_.configDir() / "id_ed25519").string()));
}

// Every way a login fails leaves the settings file exactly as it was and shows no token.
TEST_F(AccountTest, AFailedLoginLeavesTheSettingsFileAlone) {
  const std::string old = settingsFor("bvk_old", "/keys/id");
  const std::string corrupted = R"({"token": "bvk_old", "api_url": ")";
  // requests counts what reached the sandbox. In the unreachable case the API is on port 1, where
  // nothing answers, so requests is 0 while verified is still true because the check was
  // attempted. A corrupted file stops login before any request is made.
  const struct {
    std::string name;
    std::string before;
    std::vector<std::string> args;
    std::string errPrefix;
    bool verified;  // the token was sent for checking
    std::size_t requests;
  } cases[] = {
      {"refused", old, {"login", "--token", "bvk_wrong"}, kRefused, true, 1},
      {"unreachable",
       UserHome::Settings("bvk_old", "http://127.0.0.1:1/api/v1", ""),
       {"login", "--token", "bvk_new"},
       "✖ impossible de contacter l'API Brenvik : Get \"http://127.0.0.1:1/api/v1/cli/me\": ",
       true,
       0},
      {"corrupted",
       corrupted,
       {"login", "--token", ApiSandbox::kToken},
       "✖ fichier de configuration corrompu (" + user_.settingsFile().string() +
           ") — supprimez-le et relancez : brenvik login : json: ",
       false,
       0},
      {"empty token", old, {"login", "--token", ""}, "✖ saisie annulée\n", false, 0},
  };
  for (const auto& c : cases) {
    user_.writeSettings(c.before);
    sandbox_.ClearRequests();
    const RunResult r = user_.run(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("Vérification du token") != std::string::npos, c.verified) << c.name;
    EXPECT_EQ(sandbox_.Requests().size(), c.requests) << c.name;
    EXPECT_EQ(user_.settings(), c.before) << c.name;
    expectNoSecret(r, "bvk_old");
    // An empty token gives nothing to search for, so a bvk_ string of 40 x characters is searched
    // instead.
    expectNoSecret(r, c.args.back().empty() ? "bvk_" + std::string(40, 'x') : c.args.back());
  }
  // The first entry listed in the configuration directory is the settings file itself.
  EXPECT_EQ(std::filesystem::directory_iterator(user_.configDir())->path(), user_.settingsFile());
}

TEST_F(AccountTest, ALoginWhoseSaveFailsStoresNothing) {
  const std::string before = settingsFor("bvk_old");
  user_.writeSettings(before);
  // No file may grow beyond 0 bytes: the new settings cannot be written.
  testing::RunOptions options;
  options.env = user_.env();
  // trap '' XFSZ ignores the signal, so the oversized write fails with an error instead of killing
  // the process. ulimit -f 0 caps file size at zero, and exec runs the binary passed as $0.
  const RunResult r = testing::RunProgram(
      "/bin/sh",
      {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" login --token bvk_sandbox_token",
       BRENVIK_BINARY},
      options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("✖ ")) << r.err;
  EXPECT_NE(r.err.find("file too large"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Connecté"), std::string::npos);
  // The token was checked with one request before the save failed.
  EXPECT_EQ(sandbox_.Requests().size(), 1u);
  EXPECT_EQ(user_.settings(), before);
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(user_.configDir())) {
    entries.push_back(entry.path());
  }
  // Only the settings file remains in the directory, with its earlier content.
  EXPECT_EQ(entries, std::vector<std::filesystem::path>{user_.settingsFile()});
  expectNoSecret(r, ApiSandbox::kToken);
}

// Without a settings file the default API address is used, and nothing is created when it
// cannot be reached. A local proxy stands in for the network: it refuses the tunnel.
TEST_F(AccountTest, WithoutSettingsTheDefaultAPIIsAskedAndNothingIsCreated) {
  // The sandbox's port serves as https_proxy and both spellings of no_proxy are unset, so the
  // proxy applies and the default API host cannot be reached through it.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(sandbox_.Port());
  const RunResult r =
      user_.run({"login", "--token", "bvk_new"},
                {{"https_proxy", proxy}, {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(std::string("✖ impossible de contacter l'API Brenvik : Get "
                                            "\"https://") +
                                settings::kWebHost + "/api/v1/cli/me\": "))
      << r.err;
  // The configuration directory is not created.
  EXPECT_FALSE(std::filesystem::exists(user_.configDir()));
  expectNoSecret(r, "bvk_new");
}

// The web mode only explains; it reads and writes no settings, whatever --token says.
TEST_F(AccountTest, LoginWebOpensTheDeveloperPanel) {
  const std::string panel = std::string("https://") + settings::kWebHost + "/client/developer";
  const std::string instructions = "\n  Rendez-vous sur : " + panel +
                                   "\n"
                                   "\n"
                                   "  1. Cliquez sur « Nouvelle clé API »\n"
                                   "  2. Sélectionnez le scope  cli:deploy\n"
                                   "  3. Copiez votre token " +
                                   settings::kTokenPrefix +
                                   "...\n"
                                   "\n"
                                   "  Puis lancez : brenvik login --token " +
                                   settings::kTokenPrefix + "...\n";
  const std::string corrupted = R"({"token": "bvk_old)";
  user_.writeSettings(corrupted);
  const std::filesystem::path bin = user_.home() / "bin";
  const std::filesystem::path opened = user_.home() / "opened.txt";
  // A fake xdg-open, found first on PATH, writes its arguments to opened.txt one per line.
  testing::WriteFile(bin / "xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0755));

  // PATH holds only bin. The --token value and the corrupted settings file must both have no
  // effect.
  const RunResult r = user_.run({"login", "--web", "--token", "bvk_x"}, {{"PATH", bin.string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ℹ Ouverture du panel developer dans votre navigateur...\n" + instructions);
  EXPECT_EQ(r.err, "");
  // The browser is not waited for.
  std::string arguments;
  // Polls up to 500 times at 10 ms, about five seconds, because the browser is started without
  // being waited for.
  for (int i = 0; i < 500 && arguments != panel + "\n"; ++i) {
    std::this_thread::sleep_for(10ms);
    if (std::filesystem::exists(opened)) arguments = testing::ReadFile(opened);
  }
  EXPECT_EQ(arguments, panel + "\n");
  EXPECT_EQ(user_.settings(), corrupted);

  std::filesystem::remove_all(user_.configDir());
  const RunResult noBrowser =
      user_.run({"login", "--web"}, {{"PATH", (user_.home() / "empty").string()}});
  EXPECT_EQ(noBrowser.status, 0);
  EXPECT_EQ(noBrowser.out,
            "ℹ Ouverture du panel developer dans votre navigateur...\n"
            "⚠ Impossible d'ouvrir le navigateur automatiquement.\n" +
                instructions);
  // The web mode creates no configuration directory either.
  EXPECT_FALSE(std::filesystem::exists(user_.configDir()));
}

TEST_F(AccountTest, WhoamiShowsTheAccount) {
  const std::string address = "127.0.0.1:" + std::to_string(sandbox_.Port()) + "/api/v1";
  // The API's address as stored, and as shown: credentials in it are masked.
  const std::pair<std::string, std::string> cases[] = {
      {"http://" + address, "http://" + address},
      {"http://zoe:s3cret@" + address, "http://xxxxx@" + address},
      {"http://s3cret@" + address, "http://xxxxx@" + address},
  };
  // Whether it is user:password or a lone user name, the part before @ is shown as xxxxx, and the
  // secret appears in neither stream.
  for (const auto& [stored, shown] : cases) {
    user_.writeSettings(UserHome::Settings(ApiSandbox::kToken, stored, ""));
    const RunResult r = user_.run({"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Compte Brenvik\n"
              "──────────────\n"
              "  Nom   : Zoé Martin\n"
              "  Email : zoe@boutique-zoe.fr\n"
              "  Plan  : Pro\n"
              "  API   : " +
                  shown + "\n");
    EXPECT_EQ(r.err, "");
    expectNoSecret(r, ApiSandbox::kToken);
    expectNoSecret(r, "s3cret");
  }
}

TEST_F(AccountTest, WhoamiFailures) {
  // settings is the file's content before the run, with nullopt meaning no file; requests counts
  // the attempts the sandbox saw.
  const struct {
    std::optional<std::string> settings;
    std::optional<testing::SandboxFault> fault;
    std::string errPrefix;
    std::size_t requests;
  } cases[] = {
      {std::nullopt, std::nullopt, kNotLoggedIn, 0},
      {R"({"token": "bvk_sandbox_token)", std::nullopt, kNotLoggedIn, 0},
      {settingsFor(""), std::nullopt, kNotLoggedIn, 0},
      {settingsFor("bvk_wrong"), std::nullopt, kRefused, 1},
      // A server error is retried, then reported like a refused token.
      {settingsFor(ApiSandbox::kToken), testing::SandboxFault{.status = 500}, kRefused, 3},
      {settingsFor(ApiSandbox::kToken), testing::SandboxFault{.action = "drop"},
       "✖ impossible de contacter l'API Brenvik : Get \"" + sandbox_.BaseURL() + "/cli/me\": ", 3},
  };
  for (const auto& c : cases) {
    // Each case starts without a configuration directory, so a file exists only when settings is
    // given.
    std::filesystem::remove_all(user_.configDir());
    if (c.settings) user_.writeSettings(*c.settings);
    // Reset clears the requests and faults left by the previous case.
    sandbox_.Reset();
    if (c.fault) sandbox_.AddFault(*c.fault);
    const RunResult r = user_.run({"whoami"});
    EXPECT_EQ(r.status, 1) << c.errPrefix;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << r.err;
    // The faulty cases expect 3, meaning the first attempt and two retries.
    EXPECT_EQ(sandbox_.Requests().size(), c.requests) << r.err;
    // The file is left as it was, or still absent.
    EXPECT_EQ(user_.settings(), c.settings);
    expectNoSecret(r, ApiSandbox::kToken);
  }
}

// An answer of a few hundred MiB ends with a clear error, its memory never held.
TEST_F(AccountTest, AHugeAnswerIsRefusedWithinBoundedMemory) {
  user_.writeSettings(settingsFor(ApiSandbox::kToken));
  // Under AddressSanitizer, freed memory kept in quarantine would count as resident.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const Env lean = {
      {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"}};
  const RunResult usual = user_.run({"whoami"}, lean);
  ASSERT_EQ(usual.status, 0) << usual.err;

  sandbox_.ClearRequests();
  // The GET answer is 400 MiB, and the program stops at its 32 MiB limit, as the expected error
  // says.
  sandbox_.AddFault({.method = "GET", .floodMiB = 400});
  const RunResult flooded = user_.run({"whoami"}, lean);
  EXPECT_EQ(flooded.status, 1);
  EXPECT_EQ(flooded.out, "");
  EXPECT_EQ(flooded.err, "✖ impossible de contacter l'API Brenvik : Get \"" + sandbox_.BaseURL() +
                             "/cli/me\": réponse trop volumineuse (plus de 32 Mio)\n");
  EXPECT_EQ(sandbox_.Requests().size(), 1u);  // not asked again
  // 96 * 1024 KiB allows peak memory to rise by at most 96 MiB over a usual run, well under the
  // 400 MiB sent.
  EXPECT_LT(flooded.peakMemoryKiB, usual.peakMemoryKiB + 96 * 1024)
      << usual.peakMemoryKiB << " KiB for a usual answer";
}

// The bearer token goes only to the configured API host: a redirect elsewhere, even to the same
// address under another name or port, arrives without it.
TEST_F(AccountTest, TheTokenNeverFollowsARedirectToAnotherHost) {
  // A second sandbox stands for the other host and records what it receives.
  ApiSandbox other;
  const std::string port = std::to_string(other.Port());
  for (const std::string& target : {"http://localhost:" + port, "http://127.0.0.1:" + port}) {
    sandbox_.Reset();
    // A 307 answer from /cli/me sends the client to the other sandbox.
    sandbox_.AddFault({.path = ApiSandbox::Path("/cli/me"),
                       .status = 307,
                       .headers = {{"Location", target + ApiSandbox::Path("/cli/me")}}});
    for (const auto& args : {std::vector<std::string>{"whoami"},
                             std::vector<std::string>{"login", "--token", ApiSandbox::kToken}}) {
      other.ClearRequests();
      const std::string before = settingsFor(ApiSandbox::kToken);
      user_.writeSettings(before);
      const RunResult r = user_.run(args);
      EXPECT_EQ(r.status, 1) << target << " " << args[0];
      // The request arrives without the token and is refused, so both commands fail as with a
      // rejected token and the settings stay as written.
      EXPECT_EQ(r.err, kRefused) << target << " " << args[0];
      const auto received = other.Requests();
      ASSERT_EQ(received.size(), 1u) << target << " " << args[0];
      EXPECT_FALSE(received[0].headers.contains("authorization")) << target << " " << args[0];
      EXPECT_EQ(user_.settings(), before);
    }
  }
  // The same host keeps it: the check above would see a token that was sent.
  sandbox_.Reset();
  // A redirect to a bare path stays on the same host, so the second request, to the redirect's
  // target, still carries the bearer token.
  sandbox_.AddFault({.path = ApiSandbox::Path("/cli/me"),
                     .status = 307,
                     .headers = {{"Location", ApiSandbox::Path("/cli/profile")}}});
  (void)user_.run({"whoami"});
  const auto sent = sandbox_.Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Header("authorization"), "Bearer bvk_sandbox_token");
}

TEST_F(AccountTest, LogoutWithYesDeletesOnlyTheSettingsFile) {
  // Both spellings of the flag are tried.
  for (const std::string flag : {"-y", "--yes"}) {
    user_.writeSettings(settingsFor(ApiSandbox::kToken));
    // The key files beside the settings must survive logout.
    testing::WriteFile(user_.configDir() / "id_ed25519", "private");
    testing::WriteFile(user_.configDir() / "id_ed25519.pub", "public");
    const RunResult r = user_.run({"logout", flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "✔ Déconnecté. Le token local a été supprimé.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(user_.settings());
    EXPECT_TRUE(std::filesystem::exists(user_.configDir() / "id_ed25519"));
    EXPECT_TRUE(std::filesystem::exists(user_.configDir() / "id_ed25519.pub"));
  }
  // A second logout, with nothing left to delete, still exits 0 and prints a warning.
  const RunResult again = user_.run({"logout", "--yes"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "⚠ Aucune session active trouvée.\n");
  EXPECT_EQ(again.err, "");
}

TEST_F(AccountTest, LogoutFailures) {
  const std::string kept = settingsFor(ApiSandbox::kToken);
  user_.writeSettings(kept);
  // Without --yes in a non-interactive run, logout refuses to ask and keeps the file.
  const RunResult unasked = user_.run({"logout"});
  EXPECT_EQ(unasked.status, 1);
  EXPECT_EQ(unasked.out, "");
  EXPECT_EQ(unasked.err,
            "✖ confirmation requise pour cette action en environnement non interactif — relancez "
            "avec --yes\n");
  EXPECT_EQ(user_.settings(), kept);

  // A directory in place of the settings file makes the removal fail, and the error quotes the
  // system's message.
  std::filesystem::remove(user_.settingsFile());
  testing::WriteFile(user_.settingsFile() / "inside", "");
  const RunResult undeletable = user_.run({"logout", "-y"});
  EXPECT_EQ(undeletable.status, 1);
  EXPECT_EQ(undeletable.out, "");
  EXPECT_EQ(undeletable.err, "✖ suppression de la session locale : remove " +
                                 user_.settingsFile().string() + ": is a directory\n");
}

// --plain and CI make a terminal non-interactive: no prompt, the confirmation error.
TEST_F(AccountTest, LogoutInATerminalWithoutAPersonAsksForYes) {
  const std::string kept = settingsFor(ApiSandbox::kToken);
  user_.writeSettings(kept);
  // Each command runs in a real terminal, once with --plain and once with CI=1.
  for (const auto& [command, env] :
       {std::pair<std::string, Env>{"logout --plain", {}}, {"logout", {{"CI", "1"}}}}) {
    testing::RunOptions options;
    options.env = user_.env();
    for (const auto& [name, value] : env) options.env[name] = value;
    RunResult r = testing::RunInTerminal(std::string(BRENVIK_BINARY) + " " + command, options);
    // The terminal turns newlines into \r\n, so carriage returns are removed before searching.
    std::erase(r.out, '\r');
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.out.find("confirmation requise pour cette action en environnement non "
                         "interactif — relancez avec --yes"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Supprimer la session"), std::string::npos);
    EXPECT_EQ(user_.settings(), kept);
  }
}

}  // namespace
}  // namespace brenvik
