// Faults of the outside world during `deploy`, `deploy setup` and the static deploy, on the built
// program against the sandbox API and the sandbox sshd account: the API failing at each of its
// calls, the server refusing, the connection dying half-way, the remote `tar` failing. For each:
// the exact error (or warning), the exit status, the state the site is left in, the history
// record posted exactly when the remote pipeline ran, and the user's files untouched. Each case
// is a test of its own; the test's timeout bounds its time (an API call that never answers costs
// the client's 30-second limit per attempt).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/text.h"
#include "deploy_expect.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ApiSandbox;
using testing::DeployFixture;
using testing::ErrorText;
using testing::ReadFile;
using testing::RunResult;
using testing::SandboxFault;
using testing::Unstyled;
using testing::WriteFile;

// Redeploy: a static site published once already, with a manifest, deployed again with a change.
enum class Command { Deploy, Setup, Static, Redeploy };

// Where a run ends: published; stopped before the remote pipeline (nothing recorded); failed in
// the pipeline, the site put back; failed, and putting the site back failed too.
enum class Outcome { Published, StoppedBefore, Failed, RollbackFailed };

const std::string kServicePath = std::string("/cli/services/") + DeployFixture::kService;
const std::string kDeployInfo =
    kServicePath + "/domains/" + DeployFixture::kDomain + "/deploy-info";
const std::string kDocroot = kServicePath + "/domains/setup-docroot";
const std::string kHistory = "/cli/deploys";

// The command's own words around a fault.
std::string failurePrefix(Command command) {
  return command == Command::Setup ? "setup : " : "déploiement : ";
}
std::string docrootWarning(Command command, const std::string& why) {
  return "⚠ Docroot non aligné : " + why +
         (command == Command::Setup ? " — le site peut servir le mauvais dossier" : "");
}
std::string historyWarning(Command command, const std::string& why) {
  return std::string(command == Command::Setup ? "⚠ Setup OK" : "⚠ Déploiement OK") +
         " mais historique non enregistré : " + why;
}

// A project ready for `command`, its site online in the state the command starts from.
class Scene {
 public:
  explicit Scene(Command command) : command_(command) {
    switch (command) {
      case Command::Deploy:
        fixture.CommitFakeLaravelApp("v1");
        fixture.InstallApp();
        fixture.CommitFakeLaravelApp("v2");
        break;
      case Command::Setup:
        fixture.CommitFakeLaravelApp("v1");
        fixture.Git({"push", "--quiet", "origin", DeployFixture::kBranch});
        break;
      case Command::Static: {
        config::EnvConfig env = fixture.ProjectEnv();
        env.Build.Type = "static";
        fixture.WriteProject(env);
        fixture.Commit({{"index.html", "new"}}, "site");
        const RunResult made = fixture.AccountShell(
            "mkdir -p " + core::ShellQuote(fixture.PublicDir()) + " && echo old > " +
            core::ShellQuote(fixture.PublicDir() + "/old.html"));
        if (made.status != 0) throw std::runtime_error("old site: " + made.err);
        break;
      }
      case Command::Redeploy: {
        config::EnvConfig env = fixture.ProjectEnv();
        env.Build.Type = "static";
        fixture.WriteProject(env);
        fixture.Commit({{"index.html", "v1"}, {"css/site.css", "css"}, {"js/app.js", "app"}});
        const RunResult first = fixture.Run({"deploy", "--yes"});
        if (first.status != 0) throw std::runtime_error("first deploy: " + first.out + first.err);
        fixture.Api().ClearRequests();
        fixture.Commit({{"index.html", "v2"}});
        break;
      }
    }
  }

  // The user's own files, which no fault may change.
  std::map<std::string, std::string> UserFiles() const {
    std::map<std::string, std::string> files;
    for (const fs::path& path :
         {fixture.ConfigDir() / "config.json", fixture.ProjectDir() / config::kProjectFile,
          fixture.Home() / ".brenvik/known_hosts"}) {
      files[path.string()] = ReadFile(path);
    }
    return files;
  }

  // After a re-deploy cut off half-way: the server back, its tools the real ones again, the next
  // deploy publishes the new version whole and leaves nothing behind but the manifest.
  void ExpectRepaired() {
    fixture.Account().restart();
    for (const char* tool : {"tar", "cp", "cat"}) {
      fixture.ReplaceServerTool(tool, std::string("exec /bin/") + tool + " \"$@\"");
    }
    const RunResult r = fixture.Run({"deploy", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSite(Outcome::Published);
    const std::string kept = fixture.PrivateDir(fixture.PublicDir());
    for (const char* gone : {"/staging", "/old", "/lock"}) {
      EXPECT_FALSE(fs::exists(kept + gone)) << gone;
    }
    EXPECT_TRUE(fs::is_regular_file(kept + "/manifest"));
  }

  // A file the account leaves where a case wants the connection to die.
  std::string Marker() const { return fixture.AccountDir() + "/kill-here"; }

  RunResult Run(bool killAtMarker) {
    const std::vector<std::string> args = command_ == Command::Setup
                                              ? std::vector<std::string>{"deploy", "setup", "--yes"}
                                              : std::vector<std::string>{"deploy", "--yes"};
    if (!killAtMarker) return fixture.Run(args);
    auto running = std::async(std::launch::async, [&] { return fixture.Run(args); });
    while (!fs::exists(Marker()) &&
           running.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    }
    fixture.Account().stop();  // the server and its connections, at once
    return running.get();
  }

  void ExpectSite(Outcome outcome) const {
    const fs::path app = fixture.AppDir(), site = fixture.PublicDir();
    switch (command_) {
      case Command::Deploy:
        // `artisan up` runs after every failure; only a dead connection keeps it from working,
        // and the error then says so.
        EXPECT_EQ(fs::exists(app / "storage/framework/down"), outcome == Outcome::RollbackFailed);
        if (outcome == Outcome::Published) {
          EXPECT_EQ(ReadFile(app / "routes/web.php"), "v2");
        } else if (outcome == Outcome::StoppedBefore) {
          EXPECT_EQ(ReadFile(app / "routes/web.php"), "v1");
        }
        break;
      case Command::Static:
        EXPECT_EQ(fs::exists(site / "index.html"), outcome == Outcome::Published);
        EXPECT_EQ(fs::exists(site / "old.html"), outcome != Outcome::Published);
        break;
      case Command::Redeploy:
        // Whole, the old version or the new one.
        EXPECT_EQ(
            testing::Tree(site),
            (std::vector<std::string>{"css/", "css/site.css", "index.html", "js/", "js/app.js"}));
        EXPECT_EQ(ReadFile(site / "index.html"), outcome == Outcome::Published ? "v2" : "v1");
        break;
      case Command::Setup:
        if (outcome == Outcome::Published) {
          EXPECT_TRUE(fs::is_directory(app / ".git"));
        } else if (outcome == Outcome::StoppedBefore || outcome == Outcome::Failed) {
          EXPECT_TRUE(fs::is_directory(app) && fs::is_empty(app));
        }
        break;
    }
  }

  // One record when the remote pipeline ran, whatever became of its post; none otherwise.
  void ExpectHistory(Outcome outcome, const std::string& error) const {
    const auto posts = fixture.HistoryPosts();
    if (outcome == Outcome::StoppedBefore) {
      EXPECT_TRUE(posts.empty());
      return;
    }
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["type"], command_ == Command::Setup ? "setup" : "deploy");
    EXPECT_EQ(posts[0]["status"], outcome == Outcome::Published ? "success" : "failed");
    if (outcome == Outcome::Published) return;
    // The error without the command's own prefix, cut to 500 bytes.
    const std::string prefix = failurePrefix(command_);
    EXPECT_TRUE(error.starts_with(prefix)) << error;
    const std::string message = error.substr(std::min(prefix.size(), error.size()));
    std::string summary = Unstyled(posts[0].value("error_message", ""));
    if (summary.ends_with("…")) summary.resize(summary.size() - std::string("…").size());
    EXPECT_TRUE(message.starts_with(summary)) << summary;
    EXPECT_EQ(summary.size(), std::min<std::size_t>(message.size(), 500));
  }

  DeployFixture fixture;

 private:
  Command command_;
};

// --- the cases ----------------------------------------------------------------------------------

// Expected texts may hold "<N>" for a number that varies from run to run (milliseconds).
bool matches(const std::string& text, const std::string& pattern) {
  const auto hole = pattern.find("<N>");
  if (hole == std::string::npos) return text == pattern;
  const std::string head = pattern.substr(0, hole), tail = pattern.substr(hole + 3);
  if (text.size() <= head.size() + tail.size() || !text.starts_with(head) ||
      !text.ends_with(tail)) {
    return false;
  }
  const std::string number = text.substr(head.size(), text.size() - head.size() - tail.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

// The lines of `output` that start with a warning mark.
std::vector<std::string> warnings(const std::string& output) {
  std::vector<std::string> found;
  std::istringstream lines(Unstyled(output));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("⚠ ")) found.push_back(line);
  }
  return found;
}

struct FaultCase {
  std::string name;
  Command command;
  std::function<void(Scene&)> arrange;
  Outcome outcome;
  // The error line of a failure; for a published site, its one warning line ("" for none).
  std::function<std::string(Scene&)> says;
  std::string countedCall = "";  // an API path whose requests are counted...
  std::size_t attempts = 0;      // ...and their number
  bool killAtMarker = false;     // the server dies once the account leaves Marker()
  bool thenRepaired = false;     // and the next deploy repairs everything (Redeploy)
};

std::string commandName(Command command) {
  switch (command) {
    case Command::Deploy:
      return "Deploy";
    case Command::Setup:
      return "Setup";
    case Command::Static:
      return "Static";
    case Command::Redeploy:
      return "Redeploy";
  }
  return "";
}

// One way an API request fails, and the transport's text for it: `method` is "Get" or "Post",
// `status` the call's own text for a 503.
struct TransportFault {
  std::string name;
  SandboxFault fault;
  std::function<std::string(const std::string& method, const std::string& url,
                            const std::string& status)>
      text;
};

const int kBeyondTheLimit = 35000;  // ms: longer than the client's 30 s per attempt

std::string requestText(const std::string& method, const std::string& url) {
  return method + " " + core::Quote(url) + ": ";
}

const std::vector<TransportFault>& transportFaults() {
  static const std::vector<TransportFault> faults = {
      {"Status503",
       {.status = 503},
       [](const std::string&, const std::string&, const std::string& status) { return status; }},
      {"Dropped",
       {.action = "drop"},
       [](const std::string& method, const std::string& url, const std::string&) {
         return requestText(method, url) + "Empty reply from server";
       }},
      {"Truncated",
       {.status = 200,
        .body = R"({"data": {"note": "a body the server cuts short"}})",
        .action = "truncate"},
       [](const std::string& method, const std::string& url, const std::string&) {
         return requestText(method, url) + "transfer closed with <N> bytes remaining to read";
       }},
      {"TimedOut",
       {.delayMs = kBeyondTheLimit, .status = 200},
       [](const std::string& method, const std::string& url, const std::string&) {
         return requestText(method, url) +
                "Operation timed out after <N> milliseconds with 0 "
                "bytes received";
       }},
  };
  return faults;
}

void addFault(Scene& scene, SandboxFault fault, const std::string& method,
              const std::string& apiPath, int times = 0) {
  fault.method = method;
  fault.path = ApiSandbox::Path(apiPath);
  fault.times = times;
  scene.fixture.Api().AddFault(fault);
}

std::string urlOf(Scene& scene, const std::string& apiPath) {
  return scene.fixture.Api().BaseURL() + apiPath;
}

std::string noWarning(Scene&) { return ""; }

// The three API calls of the command, each failing each way.
void addApiCases(std::vector<FaultCase>& cases, Command command) {
  const std::string name = commandName(command);
  for (const TransportFault& t : transportFaults()) {
    // deploy-info fails the command once every attempt failed, before anything is connected.
    // Three attempts that never answer take a minute and a half: one command shows it.
    if (t.name != "TimedOut" || command == Command::Deploy) {
      cases.push_back({name + "_DeployInfo" + t.name, command,
                       [t](Scene& s) { addFault(s, t.fault, "GET", kDeployInfo); },
                       Outcome::StoppedBefore,
                       [t](Scene& s) {
                         return "deploy-info : " +
                                t.text("Get", urlOf(s, kDeployInfo), "erreur deploy-info (503)");
                       },
                       kDeployInfo, 3});
    }
    // Failing once only, the next attempt answers and the deploy goes on without a word.
    cases.push_back({name + "_DeployInfo" + t.name + "Once", command,
                     [t](Scene& s) { addFault(s, t.fault, "GET", kDeployInfo, 1); },
                     Outcome::Published, noWarning, kDeployInfo, 2});
    // The document-root alignment and the history post are sent once and only warn.
    cases.push_back({name + "_Docroot" + t.name, command,
                     [t](Scene& s) { addFault(s, t.fault, "POST", kDocroot); }, Outcome::Published,
                     [t, command](Scene& s) {
                       return docrootWarning(command, t.text("Post", urlOf(s, kDocroot),
                                                             "erreur setup-docroot (503): "));
                     },
                     kDocroot, 1});
    cases.push_back({name + "_History" + t.name, command,
                     [t](Scene& s) { addFault(s, t.fault, "POST", kHistory); }, Outcome::Published,
                     [t, command](Scene& s) {
                       return historyWarning(
                           command, t.text("Post", urlOf(s, kHistory), "erreur log deploy (503)"));
                     },
                     kHistory, 1});
  }
  // A body that is not JSON: deploy-info reads it and fails at once (a 200 is not retried); the
  // two posts do not read theirs.
  const SandboxFault notJSON{.status = 200, .body = "<html>Bad Gateway</html>"};
  cases.push_back({name + "_DeployInfoInvalidJSON", command,
                   [notJSON](Scene& s) { addFault(s, notJSON, "GET", kDeployInfo); },
                   Outcome::StoppedBefore,
                   [](Scene&) {
                     return std::string(
                         "deploy-info : json: parse error at line 1, column 1: "
                         "syntax error while parsing value - invalid literal");
                   },
                   kDeployInfo, 1});
  for (const std::string& call : {kDocroot, kHistory}) {
    cases.push_back({name + (call == kDocroot ? "_Docroot" : "_History") + "InvalidJSON", command,
                     [notJSON, call](Scene& s) { addFault(s, notJSON, "POST", call); },
                     Outcome::Published, noWarning, call, 1});
  }
}

// A key the account does not know, in place of the configured one.
void configureUnknownKey(Scene& s) {
  const fs::path key = s.fixture.Home() / "unknown_key";
  const RunResult made = testing::RunProgram(
      "/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path settings = s.fixture.ConfigDir() / "config.json";
  auto json = core::ParseJSON(ReadFile(settings));
  ASSERT_TRUE(json.has_value());
  (*json)["ssh_key_path"] = key.string();
  WriteFile(settings, core::DumpJSON(*json, 2));
}

std::string address(Scene& s) {
  return s.fixture.Account().host() + ":" + std::to_string(s.fixture.Account().port());
}

// The server refusing, each way: nothing ran, nothing is recorded.
void addConnectionCases(std::vector<FaultCase>& cases, Command command) {
  const std::string name = commandName(command);
  cases.push_back({name + "_ServerStopped", command, [](Scene& s) { s.fixture.Account().stop(); },
                   Outcome::StoppedBefore,
                   [](Scene&) {
                     return std::string(
                         "connexion SSH : connexion SSH refusée par le serveur — vérifiez que "
                         "le service est actif et que le port SSH est correct. Détail "
                         "technique : Connection refused");
                   }});
  cases.push_back(
      {name + "_KeyRefused", command, configureUnknownKey, Outcome::StoppedBefore, [](Scene&) {
         return std::string(
             "connexion SSH : authentification SSH refusée — votre clé locale n'est "
             "probablement pas (ou plus) enregistrée sur ce service : relancez "
             "`brenvik init`, ou vérifiez l'accès shell du service sur le panel "
             "Brenvik. Détail technique : Access denied for 'publickey'. "
             "Authentication that can continue: publickey");
       }});
  cases.push_back({name + "_HostKeyChanged", command,
                   [](Scene& s) { s.fixture.Account().swapHostKey("ed25519"); },
                   Outcome::StoppedBefore,
                   [](Scene& s) {
                     return "connexion SSH : AVERTISSEMENT : la clé SSH de " + address(s) +
                            " a changé — connexion refusée (possible attaque MITM)\n  Supprimez "
                            "l'entrée dans " +
                            (s.fixture.Home() / ".brenvik/known_hosts").string() +
                            " si le changement est légitime";
                   }});
}

// Asset builds for the Laravel deploy, so that it uploads.
void enableAssets(Scene& s) {
  config::EnvConfig env = s.fixture.ProjectEnv();
  env.Build.Assets = {.Enabled = true,
                      .Command = "mkdir -p public/build && echo js > public/build/app.js",
                      .OutputDir = ""};
  s.fixture.WriteProject(env);
}

// A `tar` that stops where the connection is to die.
void stallTar(Scene& s) {
  s.fixture.ReplaceServerTool("tar", "touch " + core::ShellQuote(s.Marker()) + "\nexec sleep 60");
}

// A `tar` that reads the whole archive, then fails as on a full disk.
void failTar(Scene& s) {
  s.fixture.ReplaceServerTool(
      "tar",
      "cat > /dev/null\necho 'tar: app.js: Cannot write: No space left on device' >&2\n"
      "exit 2");
}

// An artisan call that stops where the connection is to die.
void stallArtisan(Scene& s, const std::string& command) {
  s.fixture.WrapPHP("[ \"$2\" = " + command + " ] && touch " + core::ShellQuote(s.Marker()) +
                    " && exec sleep 60");
}

const std::string kLeftInMaintenance =
    " : le site reste probablement en mode maintenance, connectez-vous en SSH et lancez `artisan "
    "up` manuellement";
const std::string kConnectionDied = "Socket error: disconnected";
const std::string kRollbackFailed = " — ET le rollback a échoué (connexion SSH fermée)";
const std::string kTarFailed =
    "Process exited with status 2\ntar: app.js: Cannot write: No space left on device";

// Where the static deploy uploads.
std::string staging(Scene& s) { return s.fixture.PrivateDir(s.fixture.PublicDir()) + "/staging"; }

std::string uploadError(const std::string& dir, const std::string& why) {
  return "upload assets vers " + dir + " : " + why;
}

// The server going away in the middle of the pipeline, and the remote tar failing. When the
// connection is gone, `artisan up` cannot run: the error says so and tells what to do.
void addPipelineCases(std::vector<FaultCase>& cases) {
  cases.push_back({"Deploy_ConnectionKilledDuringUpload", Command::Deploy,
                   [](Scene& s) {
                     enableAssets(s);
                     stallTar(s);
                   },
                   Outcome::RollbackFailed,
                   [](Scene& s) {
                     return "déploiement : Upload des assets : " +
                            uploadError(s.fixture.PublicDir() + "/build", kConnectionDied) +
                            kRollbackFailed + kLeftInMaintenance;
                   },
                   "", 0, true});
  cases.push_back({"Deploy_ConnectionKilledDuringRemoteStep", Command::Deploy,
                   [](Scene& s) { stallArtisan(s, "optimize"); }, Outcome::RollbackFailed,
                   [](Scene&) {
                     return "déploiement : Optimisation : " + kConnectionDied + kRollbackFailed +
                            kLeftInMaintenance;
                   },
                   "", 0, true});
  cases.push_back({"Deploy_RemoteTarFails", Command::Deploy,
                   [](Scene& s) {
                     enableAssets(s);
                     failTar(s);
                   },
                   Outcome::Failed,
                   [](Scene& s) {
                     return "déploiement : Upload des assets : " +
                            uploadError(s.fixture.PublicDir() + "/build", kTarFailed);
                   }});
  cases.push_back(
      {"Static_ConnectionKilledDuringUpload", Command::Static, stallTar, Outcome::Failed,
       [](Scene& s) {
         return "déploiement : upload du build : " + uploadError(staging(s), kConnectionDied);
       },
       "", 0, true});
  cases.push_back(
      {"Static_RemoteTarFails", Command::Static, failTar, Outcome::Failed, [](Scene& s) {
         return "déploiement : upload du build : " + uploadError(staging(s), kTarFailed);
       }});
  cases.push_back({"Setup_ConnectionKilledDuringRemoteStep", Command::Setup,
                   [](Scene& s) { stallArtisan(s, "migrate"); }, Outcome::RollbackFailed,
                   [](Scene& s) {
                     return "setup : Migration de la base : " + kConnectionDied +
                            " — ET le rollback a échoué (restauration impossible, l'application "
                            "d'avant le setup reste dans " +
                            s.fixture.AppDir() + ".bv-setup-backup : connexion SSH fermée)" +
                            kLeftInMaintenance;
                   },
                   "", 0, true});
}

// A server tool that stops where the connection is to die when `when` (shell text on its
// arguments) holds, and is the real one otherwise.
void stallTool(Scene& s, const std::string& tool, const std::string& when) {
  s.fixture.ReplaceServerTool(tool, "if " + when + "; then touch " + core::ShellQuote(s.Marker()) +
                                        "; exec sleep 60; fi\nexec /bin/" + tool + " \"$@\"");
}

// A re-deploy cut off at each of its own remote steps: the site online stays whole, the old
// version or the new one, and the next deploy repairs everything.
void addRedeployCases(std::vector<FaultCase>& cases) {
  cases.push_back({"Redeploy_ConnectionKilledDuringStagingCopy", Command::Redeploy,
                   [](Scene& s) { stallTool(s, "cp", "[ \"$1\" = -al ]"); }, Outcome::Failed,
                   [](Scene&) { return "déploiement : upload du build : connexion SSH fermée"s; },
                   "", 0, true, true});
  cases.push_back({"Redeploy_ConnectionKilledDuringUploadOfChanges", Command::Redeploy, stallTar,
                   Outcome::Failed,
                   [](Scene& s) {
                     return "déploiement : upload du build : " +
                            uploadError(staging(s), kConnectionDied);
                   },
                   "", 0, true, true});
  // The new site is online when the manifest is written: only the lock is left to the next run.
  cases.push_back(
      {"Redeploy_ConnectionKilledDuringManifestWrite", Command::Redeploy,
       [](Scene& s) {
         stallTool(s, "cat", "[ $# -eq 0 ] && readlink /proc/$$/fd/1 | grep -q 'manifest.new$'");
       },
       Outcome::Published,
       [](Scene& s) {
         return "⚠ verrou de déploiement non libéré — le prochain déploiement depuis cette "
                "machine le reprendra, ou supprimez-le sur le serveur (rm -rf " +
                core::ShellQuote(s.fixture.PrivateDir(s.fixture.PublicDir()) + "/lock") +
                ") : connexion SSH fermée";
       },
       "", 0, true, true});
}

std::vector<FaultCase> allCases() {
  std::vector<FaultCase> cases;
  for (Command command : {Command::Deploy, Command::Setup, Command::Static}) {
    addApiCases(cases, command);
    addConnectionCases(cases, command);
  }
  addPipelineCases(cases);
  addRedeployCases(cases);
  return cases;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class DeployFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DeployFaultTest, EndsAsExpected) {
  const FaultCase& c = GetParam();
  Scene scene(c.command);
  c.arrange(scene);
  const auto userFiles = scene.UserFiles();

  const RunResult r = scene.Run(c.killAtMarker);
  const int status = c.outcome == Outcome::Published        ? 0
                     : c.outcome == Outcome::RollbackFailed ? 2
                                                            : 1;
  EXPECT_EQ(r.status, status) << r.out << r.err;
  std::string error;
  if (c.outcome == Outcome::Published) {
    EXPECT_EQ(r.err.find("✖"), std::string::npos) << r.err;  // only what git push printed
    const auto lines = warnings(r.out);
    const std::string want = Unstyled(c.says(scene));
    if (want.empty()) {
      EXPECT_TRUE(lines.empty()) << r.out;
    } else {
      ASSERT_EQ(lines.size(), 1u) << r.out;
      EXPECT_TRUE(matches(lines[0], want)) << lines[0] << "\n" << want;
    }
  } else {
    error = ErrorText(r);
    EXPECT_TRUE(matches(error, c.says(scene))) << error << "\n" << c.says(scene);
  }
  scene.ExpectSite(c.outcome);
  scene.ExpectHistory(c.outcome, error);
  if (!c.countedCall.empty()) {
    EXPECT_EQ(scene.fixture.RequestsFor(c.countedCall).size(), c.attempts);
  }
  EXPECT_EQ(scene.UserFiles(), userFiles);
  if (c.thenRepaired) scene.ExpectRepaired();
}

INSTANTIATE_TEST_SUITE_P(Matrix, DeployFaultTest, ::testing::ValuesIn(allCases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace brenvik
