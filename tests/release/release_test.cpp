// A release as its users meet it: the one BRENVIK_TEST_RELEASE names (ctest packs one from this
// build's program before these tests, scripts/test-release makes a real one), else this build's
// program packed by scripts/release --from into a temporary directory, once per test program. The
// sandbox's download host serves a copy to install.sh and to `brenvik update`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "brenvik/build_settings.h"
#include "core/text.h"
#include "support/man_page.h"
#include "support/run_binary.h"
#include "support/sandbox_server.h"
#include "support/temp_dir.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::Tree;
using testing::WriteFile;

using Env = std::map<std::string, std::optional<std::string>>;

const std::string kVersion = settings::kVersion;
const std::string kTarball = "brenvik-" + kVersion + "-linux-x86_64.tar.gz";
const std::string kPackage = "brenvik_" + kVersion + "_amd64.deb";

// The release under test, made once per test program.
const fs::path& release() {
  static const fs::path dir = [] {
    if (const char* given = std::getenv("BRENVIK_TEST_RELEASE"); given != nullptr && *given) {
      return fs::path(given);
    }
    static const TempDir made;
    const fs::path out = made / "dist";
    const RunResult r =
        RunProgram(BRENVIK_SOURCE_DIR "/scripts/release",
                   {"--from", fs::path(BRENVIK_BINARY).parent_path().string(), "--out", out});
    if (r.status != 0) throw std::runtime_error("scripts/release failed:\n" + r.out + r.err);
    return out;
  }();
  return dir;
}

fs::path latest(const fs::path& dist = release()) { return dist / "releases/latest"; }

RunResult shell(const std::string& line, const RunOptions& options = {}) {
  return RunProgram("/bin/sh", {"-c", line}, options);
}

std::string q(const fs::path& path) { return core::ShellQuote(path.string()); }

// A copy of the release that a test may alter, and the download host serving it.
class DownloadHost {
 public:
  fs::path dist() const { return dir_ / "dist"; }
  std::string root() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }
  // What BRENVIK_DOWNLOAD_BASE takes.
  std::string base() const { return root() + "/releases/latest"; }
  void stop() { server_.Stop(); }

 private:
  static fs::path copied(const TempDir& dir) {
    fs::copy(release(), dir / "dist", fs::copy_options::recursive);
    return dir / "dist";
  }

  TempDir dir_;
  testing::SandboxServer server_{"download_host.py", {copied(dir_).string()}};
};

// A user's machine for install.sh: a fresh home, a temporary directory, and on PATH only the
// commands install.sh may use, with curl or wget to download and an `id` that says the user is
// not root (these tests run as root, and must not install into /usr/local/bin).
class Machine {
 public:
  explicit Machine(const std::string& downloader = "curl") {
    for (const fs::path& made : {home(), tmp(), tools()}) fs::create_directories(made);
    for (const std::string tool : {"sh", "uname", "mktemp", "rm", "tr", "awk", "sha256sum", "cut",
                                   "tar", "gzip", "cp", "chmod", "mv", "mkdir", "dirname"}) {
      fs::create_symlink(systemCommand(tool), tools() / tool);
    }
    fs::create_symlink(systemCommand(downloader), tools() / downloader);
    WriteFile(tools() / "id", "#!/bin/sh\necho 1000\n");
    fs::permissions(tools() / "id", fs::perms::owner_all);
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path tmp() const { return dir_ / "tmp"; }
  fs::path tools() const { return dir_ / "tools"; }
  const fs::path& dir() const { return dir_.path(); }

  RunResult run(const std::string& line, const std::string& downloadBase,
                const Env& extra = {}) const {
    RunOptions options;
    options.env = {{"HOME", home().string()},
                   {"TMPDIR", tmp().string()},
                   {"PATH", tools().string()},
                   {"BRENVIK_DOWNLOAD_BASE", downloadBase},
                   {"BRENVIK_INSTALL_DIR", std::nullopt},
                   {"http_proxy", std::nullopt},
                   {"HTTP_PROXY", std::nullopt}};
    for (const auto& [name, value] : extra) options.env[name] = value;
    options.workDir = home().string();
    return shell(line, options);
  }

 private:
  static fs::path systemCommand(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(dir + name)) return dir + name;
    }
    throw std::runtime_error(name + " is not installed");
  }

  TempDir dir_;
};

std::string extract(const fs::path& tarball, const fs::path& into) {
  const RunResult r = shell("tar -xzf " + q(tarball) + " -C " + q(into));
  return r.status == 0 ? "" : r.err;
}

TEST(ReleaseTest, LaysTheDownloadHostOut) {
  EXPECT_EQ(Tree(release()), (std::vector<std::string>{
                                 "install.ps1", "install.sh", "releases/", "releases/latest/",
                                 "releases/latest/SHA256SUMS", "releases/latest/VERSION",
                                 "releases/latest/" + kTarball, "releases/latest/" + kPackage}));
  EXPECT_EQ(ReadFile(latest() / "VERSION"), kVersion + "\n");

  RunOptions inLatest;
  inLatest.workDir = latest().string();
  const RunResult sums = shell("sha256sum --strict -c SHA256SUMS", inLatest);
  EXPECT_EQ(sums.status, 0) << sums.out << sums.err;
  const std::vector<std::string> checked = Lines(sums.out);
  EXPECT_EQ(std::set<std::string>(checked.begin(), checked.end()),
            (std::set<std::string>{"VERSION: OK", kTarball + ": OK", kPackage + ": OK"}));

  // The install scripts name the download host the program was built with.
  const std::string host = settings::kDownloadHost;
  const std::string installSh = ReadFile(release() / "install.sh");
  EXPECT_NE(installSh.find("https://" + host + "/releases/latest"), std::string::npos);
  EXPECT_NE(ReadFile(release() / "install.ps1").find("https://" + host + "/releases/latest"),
            std::string::npos);
  const RunResult lint = shell("shellcheck -s sh " + q(release() / "install.sh"));
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

TEST(ReleaseTest, TheTarballHoldsTheProgramItsManualAndCompletions) {
  const std::string top = "brenvik-" + kVersion + "/";
  const RunResult listed = shell("tar -tzf " + q(latest() / kTarball));
  std::vector<std::string> entries = Lines(listed.out);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected;
  for (const std::string entry :
       {"", "LICENSE", "README.md", "bin/", "bin/brenvik", "share/", "share/bash-completion/",
        "share/bash-completion/completions/", "share/bash-completion/completions/brenvik",
        "share/fish/", "share/fish/vendor_completions.d/",
        "share/fish/vendor_completions.d/brenvik.fish", "share/man/", "share/man/man1/",
        "share/man/man1/brenvik.1", "share/zsh/", "share/zsh/site-functions/",
        "share/zsh/site-functions/_brenvik"}) {
    expected.push_back(top + entry);
  }
  EXPECT_EQ(entries, expected);

  const TempDir dir;
  ASSERT_EQ(extract(latest() / kTarball, dir.path()), "");
  const fs::path unpacked = dir / top;
  const std::string program = (unpacked / "bin/brenvik").string();
  const RunResult version = RunProgram(program, {"--version"});
  EXPECT_EQ(version.out, "brenvik version " + kVersion + "\n") << version.err;
  const RunResult sections = RunProgram("/usr/bin/readelf", {"--sections", "--wide", program});
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
  EXPECT_EQ(ReadFile(unpacked / "LICENSE"), ReadFile(BRENVIK_SOURCE_DIR "/LICENSE"));

  // What the shells load is what the program itself prints.
  const std::pair<std::string, std::string> completions[] = {
      {"bash", "share/bash-completion/completions/brenvik"},
      {"zsh", "share/zsh/site-functions/_brenvik"},
      {"fish", "share/fish/vendor_completions.d/brenvik.fish"}};
  for (const auto& [shellName, path] : completions) {
    EXPECT_EQ(ReadFile(unpacked / path), RunProgram(program, {"completion", shellName}).out)
        << path;
  }
  const RunResult manual = testing::ShowManPage(unpacked / "share/man/man1/brenvik.1");
  EXPECT_EQ(manual.status, 0);
  EXPECT_EQ(manual.err, "");
  EXPECT_NE(manual.out.find("brenvik - CLI Brenvik"), std::string::npos) << manual.out;
}

// The libraries the POSIX sources open with os::DynamicLibrary ("libssh.so.4").
std::set<std::string> openedLibraries() {
  static const std::regex opened(R"re(DynamicLibrary::Open\("([^"]+)"\))re");
  std::set<std::string> sonames;
  for (const auto& entry : fs::recursive_directory_iterator(BRENVIK_SOURCE_DIR "/src")) {
    if (entry.path().extension() != ".cpp" || entry.path().stem().string().ends_with("_windows")) {
      continue;
    }
    const std::string source = ReadFile(entry.path());
    for (std::sregex_iterator it(source.begin(), source.end(), opened), end; it != end; ++it) {
      sonames.insert((*it)[1]);
    }
  }
  return sonames;
}

// The libraries the program is linked with (its NEEDED entries).
std::set<std::string> linkedLibraries(const fs::path& program) {
  static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  const std::string dynamic = RunProgram("/usr/bin/readelf", {"--dynamic", program.string()}).out;
  std::set<std::string> sonames;
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed), end; it != end; ++it) {
    sonames.insert((*it)[1]);
  }
  return sonames;
}

// The packages that provide a shared library, found by its file name ("libssh.so.4").
std::set<std::string> packagesProviding(const std::string& soname) {
  std::set<std::string> packages;
  for (const std::string& line : Lines(shell("dpkg -S '*/" + soname + "'").out)) {
    packages.insert(line.substr(0, line.find_first_of(":,")));
  }
  return packages;
}

// The package names of a Depends field: "libc6 (>= 2.34), libssh-4 | x" -> {libc6, libssh-4, x}.
std::set<std::string> dependencyNames(const std::string& depends) {
  std::set<std::string> names;
  static const std::regex name(R"((?:^|[,|])\s*([a-z0-9][a-z0-9+.-]*))");
  for (std::sregex_iterator it(depends.begin(), depends.end(), name), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(ReleaseTest, ThePackageInstallsWhereDebianLooksAndDependsOnEveryLibraryItOpens) {
  const fs::path package = latest() / kPackage;
  std::vector<std::string> files;
  for (const std::string& line : Lines(shell("dpkg-deb -c " + q(package)).out)) {
    if (line.starts_with("d")) continue;
    // "-rw-r--r-- root/root  465 2024-01-01 00:00 ./usr/share/..."
    files.push_back(line.substr(0, 20) + line.substr(line.rfind(' ') + 1));
  }
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return a.substr(20) < b.substr(20); });
  EXPECT_EQ(files, (std::vector<std::string>{
                       "-rwxr-xr-x root/root./usr/bin/brenvik",
                       "-rw-r--r-- root/root./usr/share/bash-completion/completions/brenvik",
                       "-rw-r--r-- root/root./usr/share/doc/brenvik/changelog.gz",
                       "-rw-r--r-- root/root./usr/share/doc/brenvik/copyright",
                       "-rw-r--r-- root/root./usr/share/fish/vendor_completions.d/brenvik.fish",
                       "-rw-r--r-- root/root./usr/share/man/man1/brenvik.1.gz",
                       "-rw-r--r-- root/root./usr/share/zsh/vendor-completions/_brenvik",
                   }));

  const RunResult fields =
      shell("dpkg-deb -f " + q(package) + " Package Version Architecture Depends");
  const std::vector<std::string> lines = Lines(fields.out);
  ASSERT_EQ(lines.size(), 4u) << fields.out << fields.err;
  EXPECT_EQ(lines[0], "Package: brenvik");
  EXPECT_EQ(lines[1], "Version: " + kVersion);
  EXPECT_EQ(lines[2], "Architecture: amd64");
  const std::set<std::string> depends = dependencyNames(lines[3].substr(9));

  // Every library the program uses comes from a package it depends on: those it is linked with,
  // and those it opens on first use, which no packaging tool can see.
  const TempDir unpacked;
  ASSERT_EQ(shell("dpkg-deb -x " + q(package) + " " + q(unpacked.path())).status, 0);
  std::set<std::string> sonames = openedLibraries();
  for (const std::string opened : {"libcurl.so.4", "libssh.so.4", "libarchive.so.13"}) {
    EXPECT_TRUE(sonames.contains(opened)) << opened;
  }
  sonames.merge(linkedLibraries(unpacked / "usr/bin/brenvik"));
  for (const std::string& soname : sonames) {
    const std::set<std::string> providers = packagesProviding(soname);
    EXPECT_TRUE(std::any_of(providers.begin(), providers.end(),
                            [&](const std::string& p) { return depends.contains(p); }))
        << soname << " comes from none of " << lines[3];
  }

  const RunResult version = RunProgram((unpacked / "usr/bin/brenvik").string(), {"--version"});
  EXPECT_EQ(version.out, "brenvik version " + kVersion + "\n") << version.err;
  EXPECT_EQ(ReadFile(unpacked / "usr/share/doc/brenvik/copyright"),
            ReadFile(BRENVIK_SOURCE_DIR "/LICENSE"));

  const RunResult lintian = shell("lintian --fail-on error " + q(package) + " 2>&1");
  EXPECT_EQ(lintian.status, 0) << lintian.out;
  EXPECT_EQ(lintian.out.find("\nE: "), std::string::npos) << lintian.out;
}

TEST(ReleaseTest, TheOneLineInstallPutsAWorkingBrenvikInTheUsersHome) {
  const struct {
    std::string downloader;
    std::string line;
  } cases[] = {
      {"curl", "curl -fsSL \"$HOST/install.sh\" | sh"},
      {"wget", "wget -qO- \"$HOST/install.sh\" | sh"},
  };
  DownloadHost host;
  for (const auto& c : cases) {
    const Machine machine(c.downloader);
    const fs::path bin = machine.home() / ".local/bin";
    const RunResult first = machine.run(c.line, host.base(), {{"HOST", host.root()}});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "✔ brenvik " + kVersion + " installé : " + bin.string() +
                             "/brenvik\n"
                             "  Page de manuel et complétions bash, zsh et fish sous " +
                             (machine.home() / ".local/share").string() +
                             "\n"
                             "⚠ " +
                             bin.string() +
                             " n'est pas dans votre PATH. Ajoutez cette ligne à ~/.profile (ou "
                             "au fichier de\n"
                             "  démarrage de votre shell), puis ouvrez un nouveau terminal :\n"
                             "  export PATH=\"" +
                             bin.string() + ":$PATH\"\n");
    const std::vector<std::string> installed = {
        ".local/",
        ".local/bin/",
        ".local/bin/brenvik",
        ".local/share/",
        ".local/share/bash-completion/",
        ".local/share/bash-completion/completions/",
        ".local/share/bash-completion/completions/brenvik",
        ".local/share/fish/",
        ".local/share/fish/vendor_completions.d/",
        ".local/share/fish/vendor_completions.d/brenvik.fish",
        ".local/share/man/",
        ".local/share/man/man1/",
        ".local/share/man/man1/brenvik.1",
        ".local/share/zsh/",
        ".local/share/zsh/site-functions/",
        ".local/share/zsh/site-functions/_brenvik",
    };
    EXPECT_EQ(Tree(machine.home()), installed) << c.downloader;
    EXPECT_EQ(testing::FileMode(bin / "brenvik"), 0755u);
    EXPECT_EQ(Tree(machine.tmp()), std::vector<std::string>{}) << "left behind";
    const RunResult version = RunProgram((bin / "brenvik").string(), {"--version"});
    EXPECT_EQ(version.out, "brenvik version " + kVersion + "\n") << version.err;

    // Again, with the directory on PATH: the same files, replaced, and no advice.
    const RunResult again = machine.run(
        c.line, host.base(),
        {{"HOST", host.root()}, {"PATH", machine.tools().string() + ":" + bin.string()}});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.find("PATH"), std::string::npos) << again.out;
    EXPECT_EQ(Tree(machine.home()), installed);
  }
}

TEST(ReleaseTest, TheInstallDirectoryDecidesWhereTheManualAndCompletionsGo) {
  DownloadHost host;
  const Machine machine;
  const fs::path installSh = host.dist() / "install.sh";
  // A bin/ directory: share/ beside it.
  RunResult r = machine.run("sh " + q(installSh), host.base(),
                            {{"BRENVIK_INSTALL_DIR", (machine.dir() / "opt/bin/").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(machine.dir() / "opt/bin/brenvik"));
  EXPECT_TRUE(fs::exists(machine.dir() / "opt/share/man/man1/brenvik.1"));
  EXPECT_TRUE(fs::exists(machine.dir() / "opt/share/zsh/site-functions/_brenvik"));
  // Any other directory: the program alone.
  r = machine.run("sh " + q(installSh), host.base(),
                  {{"BRENVIK_INSTALL_DIR", (machine.dir() / "tools-of-mine").string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tree(machine.dir() / "tools-of-mine"), std::vector<std::string>{"brenvik"});
  EXPECT_EQ(r.out.find("Page de manuel"), std::string::npos) << r.out;
}

TEST(ReleaseTest, InstallShRefusesWhatItCannotVerifyAndInstallsNothing) {
  const struct {
    std::string name;
    std::function<void(const fs::path& latest)> spoil;
    std::string lastError;  // the base address stands for @
  } cases[] = {
      {"a byte of the archive changed",
       [](const fs::path& dir) {
         std::string archive = ReadFile(dir / kTarball);
         archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 1);
         WriteFile(dir / kTarball, archive);
       },
       "✖ somme SHA-256 inattendue pour @/" + kTarball +
           " : le fichier est altéré ou incomplet ; rien n'a été installé"},
      {"no sum for the archive",
       [](const fs::path& dir) { WriteFile(dir / "SHA256SUMS", "0000  other.tar.gz\n"); },
       "✖ @/SHA256SUMS ne donne pas la somme de " + kTarball + " ; rien n'a été installé"},
      {"no archive", [](const fs::path& dir) { fs::remove(dir / kTarball); },
       "✖ téléchargement impossible : @/" + kTarball},
      {"a version that is a path",
       [](const fs::path& dir) { WriteFile(dir / "VERSION", "../../1.0.0\n"); },
       "✖ @/VERSION ne donne pas de version valable"},
  };
  for (const auto& c : cases) {
    DownloadHost host;
    c.spoil(latest(host.dist()));
    const Machine machine;
    const RunResult r = machine.run("sh " + q(host.dist() / "install.sh"), host.base());
    EXPECT_EQ(r.status, 1) << c.name;
    std::string expected = c.lastError;
    expected.replace(expected.find('@'), 1, host.base());
    EXPECT_TRUE(r.err.ends_with(expected + "\n")) << c.name << ":\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(Tree(machine.home()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(Tree(machine.tmp()), std::vector<std::string>{}) << c.name;
  }

  // No server at all: the first address is named.
  DownloadHost host;
  host.stop();
  const Machine machine;
  const RunResult r = machine.run("sh " + q(host.dist() / "install.sh"), host.base());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("✖ téléchargement impossible : " + host.base() + "/VERSION\n"))
      << r.err;
  EXPECT_EQ(Tree(machine.home()), std::vector<std::string>{});
}

TEST(ReleaseTest, TheInstalledProgramTellsWhetherTheHostHasANewerRelease) {
  DownloadHost host;
  const Machine machine;
  ASSERT_EQ(machine.run("sh " + q(host.dist() / "install.sh"), host.base()).status, 0);
  const std::string program = (machine.home() / ".local/bin/brenvik").string();
  RunOptions user;
  user.env = {{"HOME", machine.home().string()},
              {"BRENVIK_CONFIG_DIR", std::nullopt},
              {"BRENVIK_DOWNLOAD_BASE", host.base()}};
  const std::string checking = "  → Vérification de la dernière version disponible...\n";

  RunResult r = RunProgram(program, {"update"}, user);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, checking + "✔ Déjà à jour (v" + kVersion + ").\n");

  WriteFile(latest(host.dist()) / "VERSION", "1.0.1\n");
  r = RunProgram(program, {"update"}, user);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string reinstall =
      "curl -fsSL https://" + std::string(settings::kDownloadHost) + "/install.sh | sh";
  EXPECT_EQ(r.out, checking + "ℹ Nouvelle version disponible : v1.0.1 (actuelle : v" + kVersion +
                       ")\n"
                       "⚠ Mise à jour automatique non disponible sur cette plateforme.\n"
                       "  Relancez : " +
                       reinstall + "\n");
  // The command names the script the host serves at its root.
  const RunResult script = shell("curl -fsS " + host.root() + "/install.sh");
  EXPECT_EQ(script.out, ReadFile(release() / "install.sh"));
}

}  // namespace
}  // namespace brenvik
