// A release as its users meet it: the one BRENVIK_TEST_RELEASE names, signed with the keys of
// BRENVIK_TEST_RELEASE_KEYS (ctest packs one from this build's program before these tests,
// scripts/test-release makes a real one), else this build's program packed by scripts/release
// --from into a temporary directory with keys made for it, once per test program. The sandbox's
// download host serves a copy to install.sh, to apt-get and to `brenvik update`.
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

struct Release {
  fs::path dist;
  fs::path keys;  // the signing keys and their public halves (sandbox/release-keys)
};

// The release under test, made once per test program.
const Release& release() {
  static const Release made = [] {
    const char* given = std::getenv("BRENVIK_TEST_RELEASE");
    const char* keys = std::getenv("BRENVIK_TEST_RELEASE_KEYS");
    if (given != nullptr && *given && keys != nullptr && *keys) {
      return Release{fs::absolute(given), fs::absolute(keys)};
    }
    static const TempDir dir;
    const Release packed{dir / "dist", dir / "keys"};
    RunResult r = RunProgram(BRENVIK_SOURCE_DIR "/sandbox/release-keys", {packed.keys});
    if (r.status != 0) throw std::runtime_error("sandbox/release-keys failed:\n" + r.err);
    r = RunProgram(BRENVIK_SOURCE_DIR "/scripts/release",
                   {"--from", fs::path(BRENVIK_BINARY).parent_path().string(), "--out", packed.dist,
                    "--keys", packed.keys, "--public-keys", packed.keys});
    if (r.status != 0) throw std::runtime_error("scripts/release failed:\n" + r.out + r.err);
    return packed;
  }();
  return made;
}

fs::path latest(const fs::path& dist = release().dist) { return dist / "releases/latest"; }

RunResult shell(const std::string& line, const RunOptions& options = {}) {
  return RunProgram("/bin/sh", {"-c", line}, options);
}

std::string q(const fs::path& path) { return core::ShellQuote(path.string()); }

// Signs the SHA256SUMS of a release's latest/ again with a key (the release's by default), as
// scripts/release does.
void sign(const fs::path& latestDir, const fs::path& key = release().keys / "release") {
  fs::remove(latestDir / "SHA256SUMS.sig");
  const RunResult r =
      RunProgram("/usr/bin/ssh-keygen", {"-Y", "sign", "-q", "-f", key.string(), "-n",
                                         "brenvik-release", (latestDir / "SHA256SUMS").string()});
  if (r.status != 0) throw std::runtime_error("ssh-keygen -Y sign failed:\n" + r.err);
}

// The tarball of a release's latest/ changed by `change` (run on its unpacked top directory),
// with SHA256SUMS written and signed again: a release its publisher made that way.
void repack(const fs::path& latestDir, const std::function<void(const fs::path& top)>& change) {
  const TempDir work;
  RunResult r = shell("tar -xzf " + q(latestDir / kTarball) + " -C " + q(work.path()));
  if (r.status != 0) throw std::runtime_error("tar -x failed:\n" + r.err);
  change(work / ("brenvik-" + kVersion));
  r = shell("tar -C " + q(work.path()) + " -czf " + q(latestDir / kTarball) + " brenvik-" +
            kVersion + " && cd " + q(latestDir) +
            " && sha256sum -- VERSION brenvik[-_]* >SHA256SUMS");
  if (r.status != 0) throw std::runtime_error("repacking failed:\n" + r.err);
  sign(latestDir);
}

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
    fs::copy(release().dist, dir / "dist", fs::copy_options::recursive);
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
    for (const std::string tool :
         {"sh", "uname", "mktemp", "rm", "tr", "awk", "sed", "sha256sum", "cut", "tar", "gzip",
          "cp", "chmod", "mv", "mkdir", "dirname", "ssh-keygen", "head"}) {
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
  const fs::path& dist = release().dist;
  const std::string pool = "apt/pool/main/b/brenvik/";
  const std::string binary = "apt/dists/stable/main/binary-amd64/";
  EXPECT_EQ(Tree(dist), (std::vector<std::string>{"apt/",
                                                  "apt/brenvik.gpg",
                                                  "apt/dists/",
                                                  "apt/dists/stable/",
                                                  "apt/dists/stable/InRelease",
                                                  "apt/dists/stable/Release",
                                                  "apt/dists/stable/Release.gpg",
                                                  "apt/dists/stable/main/",
                                                  binary,
                                                  binary + "Packages",
                                                  binary + "Packages.gz",
                                                  "apt/pool/",
                                                  "apt/pool/main/",
                                                  "apt/pool/main/b/",
                                                  pool,
                                                  pool + kPackage,
                                                  "install.ps1",
                                                  "install.sh",
                                                  "releases/",
                                                  "releases/latest/",
                                                  "releases/latest/SHA256SUMS",
                                                  "releases/latest/SHA256SUMS.sig",
                                                  "releases/latest/VERSION",
                                                  "releases/latest/" + kTarball,
                                                  "releases/latest/" + kPackage}));
  EXPECT_EQ(ReadFile(latest() / "VERSION"), kVersion + "\n");
  EXPECT_EQ(ReadFile(dist / pool / kPackage), ReadFile(latest() / kPackage));

  RunOptions inLatest;
  inLatest.workDir = latest().string();
  const RunResult sums = shell("sha256sum --strict -c SHA256SUMS", inLatest);
  EXPECT_EQ(sums.status, 0) << sums.out << sums.err;
  const std::vector<std::string> checked = Lines(sums.out);
  EXPECT_EQ(std::set<std::string>(checked.begin(), checked.end()),
            (std::set<std::string>{"VERSION: OK", kTarball + ": OK", kPackage + ": OK"}));

  // The install scripts name the download host the program was built with, and pin the key
  // that signed SHA256SUMS.
  const std::string host = settings::kDownloadHost;
  const std::string installSh = ReadFile(dist / "install.sh");
  const std::string installPs1 = ReadFile(dist / "install.ps1");
  EXPECT_NE(installSh.find("https://" + host + "/releases/latest"), std::string::npos);
  EXPECT_NE(installPs1.find("https://" + host + "/releases/latest"), std::string::npos);
  const std::string publicKey = ReadFile(release().keys / "release.pub");
  // The key type and the key, without the comment.
  const std::string pinned = publicKey.substr(0, publicKey.find(' ', publicKey.find(' ') + 1));
  EXPECT_NE(installSh.find("release_key='" + pinned + "'"), std::string::npos);
  EXPECT_NE(installPs1.find("'" + pinned + "'"), std::string::npos);
  const TempDir dir;
  WriteFile(dir / "allowed_signers",
            "brenvik-release namespaces=\"brenvik-release\" " + pinned + "\n");
  const RunResult verified =
      shell("ssh-keygen -Y verify -f " + q(dir / "allowed_signers") +
                " -I brenvik-release -n brenvik-release -s SHA256SUMS.sig <SHA256SUMS",
            inLatest);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  const RunResult lint = shell("shellcheck -s sh " + q(dist / "install.sh"));
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  // Windows PowerShell 5.1 reads a script fetched with irm as Latin-1.
  EXPECT_TRUE(std::all_of(installPs1.begin(), installPs1.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// The keys users are told to trust are the ones releases are made for, and a release is never
// signed with another.
TEST(ReleaseTest, ReleasesAreSignedOnlyWithThePublishedKeys) {
  const fs::path published = BRENVIK_SOURCE_DIR "/packaging/keys";
  const std::string readme = ReadFile(BRENVIK_SOURCE_DIR "/README.md");
  EXPECT_NE(readme.find(Lines(ReadFile(published / "release.pub")).at(0)), std::string::npos);
  const RunResult keyring =
      shell("gpg --batch --with-colons --show-keys " + q(published / "apt.gpg") +
            " | awk -F: '$1 == \"fpr\" { print $10; exit }'");
  std::string fingerprint;  // "112C 1BCE ..." as gpg shows it
  for (std::size_t i = 0; i < 40 && i + 4 <= keyring.out.size(); i += 4) {
    fingerprint += (i == 0 ? "" : i == 20 ? "  " : " ") + keyring.out.substr(i, 4);
  }
  ASSERT_EQ(fingerprint.size(), 50u) << keyring.out << keyring.err;
  EXPECT_NE(readme.find(fingerprint.replace(fingerprint.find("  "), 2, " ")), std::string::npos)
      << fingerprint;

  // The throwaway keys of the tests are not the published ones: the release stops before
  // writing its signature.
  const TempDir out;
  const RunResult r = RunProgram(BRENVIK_SOURCE_DIR "/scripts/release",
                                 {"--from", fs::path(BRENVIK_BINARY).parent_path().string(),
                                  "--out", out / "dist", "--keys", release().keys});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("release: " + (release().keys / "release").string() + " is not the key of " +
                       (published / "release.pub").string()),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(out / "dist/releases/latest/SHA256SUMS.sig"));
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

// Whether `err` ends with the line `expected`, where "…" stands for any text.
bool endsWithLine(const std::string& err, const std::string& expected) {
  const std::size_t any = expected.find("…");
  if (any == std::string::npos) return err.ends_with(expected + "\n");
  const std::string before = expected.substr(0, any);
  const std::string after = expected.substr(any + std::string("…").size()) + "\n";
  const std::size_t lineStart = err.rfind('\n', err.size() - 2);
  const std::string line = err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
  return line.starts_with(before) && line.ends_with(after) &&
         line.size() >= before.size() + after.size();
}

// A key of someone else's, in the release's signature format.
fs::path otherKey() {
  static const TempDir dir;
  static const fs::path key = [] {
    const fs::path made = dir / "other";
    const RunResult r =
        RunProgram("/usr/bin/ssh-keygen", {"-q", "-t", "rsa", "-b", "3072", "-N", "", "-f", made});
    if (r.status != 0) throw std::runtime_error("ssh-keygen failed:\n" + r.err);
    return made;
  }();
  return key;
}

TEST(ReleaseTest, InstallShRefusesWhatItCannotVerifyAndInstallsNothing) {
  static const TempDir secrets;
  const fs::path secret = secrets / "id_ed25519";
  WriteFile(secret, "PRIVATE KEY\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const std::string signatureRefused =
      "✖ signature refusée pour @/SHA256SUMS (…) : cette publication n'est pas signée par la clé "
      "de Brenvik ; rien n'a été installé";
  const struct {
    std::string name;
    std::function<void(const fs::path& latest)> spoil;
    std::string lastError;  // the base address stands for @, any text for …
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
       [](const fs::path& dir) {
         WriteFile(dir / "SHA256SUMS", "0000  other.tar.gz\n");
         sign(dir);
       },
       "✖ @/SHA256SUMS ne donne pas la somme de " + kTarball + " ; rien n'a été installé"},
      {"no archive", [](const fs::path& dir) { fs::remove(dir / kTarball); },
       "✖ téléchargement impossible : @/" + kTarball},
      {"a version that is a path",
       [](const fs::path& dir) { WriteFile(dir / "VERSION", "../../1.0.0\n"); },
       "✖ @/VERSION ne donne pas de version valable"},
      // Whoever controls the host or the path to it cannot make a release of their own.
      {"sums changed after signing",
       [](const fs::path& dir) {
         WriteFile(dir / "SHA256SUMS", ReadFile(dir / "SHA256SUMS") + "0000  extra\n");
       },
       signatureRefused},
      {"no signature", [](const fs::path& dir) { fs::remove(dir / "SHA256SUMS.sig"); },
       "✖ signature introuvable : @/SHA256SUMS.sig ; rien n'a été installé"},
      {"signed by another key",
       [](const fs::path& dir) {
         repack(dir, [](const fs::path& top) { WriteFile(top / "bin/brenvik", "#!/bin/sh\n"); });
         sign(dir, otherKey());
       },
       signatureRefused},
      {"a signature that is not one",
       [](const fs::path& dir) { WriteFile(dir / "SHA256SUMS.sig", "<html>404</html>\n"); },
       signatureRefused},
      // Even from the publisher, an archive holds only files and directories: a link would copy
      // a file of the user's into the install, readable by all.
      {"a member that is a link",
       [&](const fs::path& dir) {
         repack(dir, [&](const fs::path& top) {
           fs::remove(top / "share/man/man1/brenvik.1");
           fs::create_symlink(secret, top / "share/man/man1/brenvik.1");
         });
       },
       "✖ l'archive " + kTarball + " contient autre chose qu'un fichier ou un dossier (brenvik-" +
           kVersion + "/share/man/man1/brenvik.1) ; rien n'a été installé"},
  };
  for (const auto& c : cases) {
    DownloadHost host;
    c.spoil(latest(host.dist()));
    const Machine machine;
    const RunResult r = machine.run("sh " + q(host.dist() / "install.sh"), host.base());
    EXPECT_EQ(r.status, 1) << c.name;
    std::string expected = c.lastError;
    if (const std::size_t at = expected.find('@'); at != std::string::npos) {
      expected.replace(at, 1, host.base());
    }
    EXPECT_TRUE(endsWithLine(r.err, expected)) << c.name << ":\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(Tree(machine.home()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(Tree(machine.tmp()), std::vector<std::string>{}) << c.name;
  }

  // No server at all: the first address is named, without the credentials it holds.
  DownloadHost host;
  host.stop();
  const Machine machine;
  const std::string withCredentials = "http://deploy:s3cr3t@127.0.0.1:" +
                                      host.base().substr(std::string("http://127.0.0.1:").size());
  const RunResult r = machine.run("sh " + q(host.dist() / "install.sh"), withCredentials);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("✖ téléchargement impossible : http://xxxxx@127.0.0.1:" +
                              host.base().substr(std::string("http://127.0.0.1:").size()) +
                              "/VERSION\n"))
      << r.err;
  EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(machine.home()), std::vector<std::string>{});
}

// A mirror that serves the same files without the signature, or signed by its own key, is
// installed only when the user says so.
TEST(ReleaseTest, AnUnsignedMirrorIsInstalledOnlyWhenTheUserSaysSo) {
  DownloadHost mirror;
  sign(latest(mirror.dist()), otherKey());
  const Machine machine;
  const std::string script = "sh " + q(mirror.dist() / "install.sh");
  EXPECT_EQ(machine.run(script, mirror.base()).status, 1);
  EXPECT_EQ(machine.run(script, mirror.base(), {{"BRENVIK_SKIP_SIGNATURE", "yes"}}).status, 1);

  const RunResult r = machine.run(script, mirror.base(), {{"BRENVIK_SKIP_SIGNATURE", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      r.out.starts_with("⚠ BRENVIK_SKIP_SIGNATURE=1 : la signature de la publication "
                        "n'est pas vérifiée ; rien ne garantit que " +
                        mirror.base() + " vient de Brenvik\n✔ brenvik " + kVersion))
      << r.out;
  EXPECT_TRUE(fs::exists(machine.home() / ".local/bin/brenvik"));
}

// install.sh is one block that the shell reads whole before running it: wherever a download
// stops, nothing runs.
TEST(ReleaseTest, AScriptCutAnywhereRunsNothing) {
  DownloadHost host;
  const Machine machine;
  const fs::path script = host.dist() / "install.sh";
  const std::size_t lines = Lines(ReadFile(script)).size();
  const std::size_t bytes = ReadFile(script).size();
  std::vector<std::string> cuts;
  for (std::size_t n = 2; n < lines; ++n) cuts.push_back("head -n " + std::to_string(n));
  for (std::size_t n = 20; n + 1 < bytes; n += 331) cuts.push_back("head -c " + std::to_string(n));
  for (const std::string& cut : cuts) {
    const RunResult r = machine.run(cut + " " + q(script) + " | sh", host.base());
    EXPECT_NE(r.status, 0) << cut;
    EXPECT_EQ(r.out, "") << cut;
    EXPECT_EQ(Tree(machine.home()), std::vector<std::string>{}) << cut;
  }
  // The whole script does install.
  EXPECT_EQ(machine.run("cat " + q(script) + " | sh", host.base()).status, 0);
}

// What stands where a file goes, and a failure on the way: the installed brenvik stays whole.
TEST(ReleaseTest, InstallShReplacesEveryFileOrNone) {
  DownloadHost host;
  const Machine machine;
  const std::string script = "sh " + q(host.dist() / "install.sh");
  const fs::path bin = machine.dir() / "opt/bin";
  const Env intoOpt = {{"BRENVIK_INSTALL_DIR", bin.string()}};

  // A directory where the program goes (or a link to one) is not replaced, nor written into.
  fs::create_directories(bin / "brenvik");
  RunResult r = machine.run(script, host.base(), intoOpt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("✖ " + (bin / "brenvik").string() +
                              " est un dossier (ou un lien vers un dossier) : brenvik ne le "
                              "remplace pas ; rien n'a été installé\n"))
      << r.err;
  EXPECT_EQ(Tree(machine.dir() / "opt"), (std::vector<std::string>{"bin/", "bin/brenvik/"}));

  // A link to a file is replaced by the program; what it pointed to stays as it was.
  fs::remove(bin / "brenvik");
  WriteFile(machine.dir() / "elsewhere", "mine\n");
  fs::create_symlink(machine.dir() / "elsewhere", bin / "brenvik");
  r = machine.run(script, host.base(), intoOpt);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(bin / "brenvik"));
  EXPECT_EQ(ReadFile(machine.dir() / "elsewhere"), "mine\n");

  // Failures after the first file: nothing of the installed release changes, and the message
  // names the real cause.
  const fs::path share = machine.dir() / "opt/share";
  const struct {
    std::string name;
    std::function<void(DownloadHost&)> arrange;
    std::string lastError;
  } cases[] = {
      {"a file missing from the archive",
       [](DownloadHost& h) {
         repack(latest(h.dist()),
                [](const fs::path& top) { fs::remove(top / "share/zsh/site-functions/_brenvik"); });
       },
       "✖ l'archive " + kTarball +
           " ne contient pas share/zsh/site-functions/_brenvik ; rien n'a été installé"},
      {"a file where a directory must be",
       [&](DownloadHost&) {
         fs::remove_all(share / "fish/vendor_completions.d");
         WriteFile(share / "fish/vendor_completions.d", "not a directory\n");
       },
       "✖ impossible d'écrire " + (share / "fish/vendor_completions.d/brenvik.fish").string() +
           " (…) ; rien n'a été installé"},
  };
  for (const auto& c : cases) {
    DownloadHost spoilt;
    c.arrange(spoilt);
    const auto before = testing::TreeState(machine.dir() / "opt");
    r = machine.run(script, spoilt.base(), intoOpt);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(endsWithLine(r.err, c.lastError)) << c.name << ":\n" << r.err;
    EXPECT_EQ(testing::TreeDifferences(before, testing::TreeState(machine.dir() / "opt")),
              std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(Tree(machine.tmp()), std::vector<std::string>{}) << c.name;
  }
}

// A machine's APT, all of it in a private directory: its configuration, lists, cache and dpkg
// database (a copy of this machine's, so that the libraries the package depends on count as
// installed), and the root the packages are unpacked into. The machine's own APT is not touched.
class PrivateApt {
 public:
  // The repository at `repository` ("http://.../apt"), trusted through `keyring`, as the README's
  // lines add it.
  PrivateApt(const std::string& repository, const fs::path& keyring) {
    for (const std::string made :
         {"etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d",
          "etc/apt/trusted.gpg.d", "etc/apt/keyrings", "var/lib/apt/lists/partial",
          "var/cache/apt/archives/partial", "var/lib/dpkg/info", "var/lib/dpkg/updates",
          "var/log/apt"}) {
      fs::create_directories(root() / made);
    }
    fs::copy_file("/var/lib/dpkg/status", root() / "var/lib/dpkg/status");
    WriteFile(root() / "etc/apt/sources.list", "");
    fs::copy_file(keyring, root() / "etc/apt/keyrings/brenvik.gpg");
    WriteFile(root() / "etc/apt/sources.list.d/brenvik.list",
              "deb [signed-by=" + (root() / "etc/apt/keyrings/brenvik.gpg").string() + "] " +
                  repository + " stable main\n");
    const std::string r = root().string();
    WriteFile(root() / "apt.conf", "Dir::Etc \"" + r +
                                       "/etc/apt\";\n"
                                       "Dir::Etc::Parts \"" +
                                       r +
                                       "/etc/apt/apt.conf.d\";\n"
                                       "Dir::State \"" +
                                       r +
                                       "/var/lib/apt\";\n"
                                       "Dir::State::status \"" +
                                       r +
                                       "/var/lib/dpkg/status\";\n"
                                       "Dir::Cache \"" +
                                       r +
                                       "/var/cache/apt\";\n"
                                       "Dir::Log \"" +
                                       r +
                                       "/var/log/apt\";\n"
                                       "Debug::NoLocking \"true\";\n"
                                       "APT::Sandbox::User \"root\";\n"
                                       "DPkg::Options { \"--root=" +
                                       r + "\"; \"--admindir=" + r +
                                       "/var/lib/dpkg\"; "
                                       "\"--force-script-chrootless\"; \"--log=" +
                                       r + "/var/log/dpkg.log\"; };\n");
  }

  fs::path root() const { return dir_.path(); }

  RunResult run(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env = {{"APT_CONFIG", (root() / "apt.conf").string()},
                   {"DEBIAN_FRONTEND", "noninteractive"},
                   {"http_proxy", std::nullopt},
                   {"HTTP_PROXY", std::nullopt}};
    return RunProgram("/usr/bin/apt-get", args, options);
  }

  // The version of brenvik that dpkg has installed, or "".
  std::string installed() const {
    return RunProgram("/usr/bin/dpkg-query", {"--admindir=" + (root() / "var/lib/dpkg").string(),
                                              "-W", "-f=${Status} ${Version}", "brenvik"})
        .out;
  }

 private:
  TempDir dir_;
};

// The package of a release, as the next version: what the APT repository of a later release
// holds.
void packNextVersion(const fs::path& package, const std::string& version, const fs::path& into) {
  const TempDir dir;
  const std::string unpacked = q(dir / "root");
  const RunResult r =
      shell("dpkg-deb -R " + q(package) + " " + unpacked +
            " && sed -i 's/^Version: .*/Version: " + version + "/' " + unpacked +
            "/DEBIAN/control && dpkg-deb --root-owner-group -Zgzip -z1 -b " + unpacked + " " +
            q(into / ("brenvik_" + version + "_amd64.deb")) + " >/dev/null");
  if (r.status != 0) throw std::runtime_error("repacking the package failed:\n" + r.err);
}

TEST(ReleaseTest, AptGetInstallsFromTheSignedRepositoryAndUpgradesToTheNextRelease) {
  if (!fs::exists("/usr/bin/apt-get")) GTEST_SKIP() << "apt-get is not installed";
  DownloadHost host;
  const fs::path repository = host.dist() / "apt";
  const PrivateApt apt(host.root() + "/apt", repository / "brenvik.gpg");

  RunResult r = apt.run({"update"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("W:"), std::string::npos) << r.err;  // signed, and by the key given
  r = apt.run({"install", "-y", "brenvik"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(apt.installed(), "install ok installed " + kVersion);
  const fs::path program = apt.root() / "usr/bin/brenvik";
  EXPECT_EQ(RunProgram(program.string(), {"--version"}).out, "brenvik version " + kVersion + "\n");

  // The next release adds its package to the pool, and the indices are written and signed again.
  packNextVersion(latest(host.dist()) / kPackage, "99.0.0", repository / "pool/main/b/brenvik");
  r = RunProgram(BRENVIK_SOURCE_DIR "/scripts/apt-repository",
                 {repository, release().keys / "apt.asc", release().keys / "apt.gpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(apt.run({"update"}).status, 0);
  r = apt.run({"upgrade", "-y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(apt.installed(), "install ok installed 99.0.0");
}

TEST(ReleaseTest, AptGetRefusesARepositoryNotSignedByTheReleaseKey) {
  if (!fs::exists("/usr/bin/apt-get")) GTEST_SKIP() << "apt-get is not installed";
  DownloadHost host;
  const fs::path repository = host.dist() / "apt";
  const PrivateApt apt(host.root() + "/apt", repository / "brenvik.gpg");
  // Whoever controls the host signs the indices with a key of their own.
  const TempDir other;
  ASSERT_EQ(RunProgram(BRENVIK_SOURCE_DIR "/sandbox/release-keys", {other.path()}).status, 0);
  ASSERT_EQ(RunProgram(BRENVIK_SOURCE_DIR "/scripts/apt-repository",
                       {repository, other / "apt.asc", other / "apt.gpg"})
                .status,
            0);

  apt.run({"update"});
  const RunResult r = apt.run({"install", "-y", "brenvik"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(apt.installed(), "");
  EXPECT_FALSE(fs::exists(apt.root() / "usr/bin/brenvik"));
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
  EXPECT_EQ(script.out, ReadFile(release().dist / "install.sh"));
}

}  // namespace
}  // namespace brenvik
