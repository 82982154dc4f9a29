// Static re-deploys that send only what changed, on the built program against the sandbox API
// and the sandbox sshd account: after every kind of change, the document root equals the local
// output directory (paths, bytes, modes, links), and the live site is never written through the
// hard links of the staging copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "core/text.h"
#include "support/deploy_fixture.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::DeployFixture;
using testing::RunResult;
using Site = std::map<std::string, std::string>;

// Every entry below `dir` but the two the hosting account keeps: a file as its mode and bytes, a
// link as its target, a directory as itself.
Site siteOf(const fs::path& dir) {
  Site site;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = fs::relative(it->path(), dir).string();
    if (path == ".well-known" || path == "cgi-bin") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      site[path] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      site[path] = "dir";
    } else {
      site[path] =
          fmt::format("{:o} {}", testing::FileMode(it->path()), testing::ReadFile(it->path()));
    }
  }
  return site;
}

ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class IncrementalDeployTest : public ::testing::Test {
 protected:
  IncrementalDeployTest()
      : docroot_(fixture_.AccountDir() + "/public_html"), dist_(fixture_.ProjectDir() / "dist") {
    fixture_.SetTarget(docroot_, docroot_);
    config::EnvConfig env = fixture_.ProjectEnv();
    env.Build.Type = "react";
    fixture_.WriteProject(env);
    fixture_.Commit({{"package.json", "{}"}});
    build({{"index.html", "<h1>v1</h1>"},
           {"css/site.css", "h1 {}"},
           {"js/app.js", std::string(3000, 'a')},
           {"old.html", "old"},
           {"about/index.html", "about"}});
    fs::create_directory_symlink("about", dist_ / "latest");
    const std::string d = core::ShellQuote(docroot_);
    account("mkdir -p " + d + "/.well-known " + d + "/cgi-bin && echo proof > " + d +
            "/.well-known/token && echo cgi > " + d + "/cgi-bin/form.cgi");
  }

  // What a build tool does: the files written anew, every modification time a second later.
  void build(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) testing::WriteFile(dist_ / path, content);
    const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(++builds_);
    for (const auto& entry : fs::recursive_directory_iterator(dist_)) {
      if (entry.is_regular_file() && !entry.is_symlink()) fs::last_write_time(entry, later);
    }
  }

  // Without the server's listing no manifest can be written.
  void deploy(bool manifest = true) {
    const RunResult r = fixture_.Run({"deploy", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(siteOf(docroot_), siteOf(dist_));
    EXPECT_EQ(testing::ReadFile(fs::path(docroot_) / ".well-known/token"), "proof\n");
    EXPECT_EQ(testing::ReadFile(fs::path(docroot_) / "cgi-bin/form.cgi"), "cgi\n");
    for (const char* leftover :
         {".bv-deploy-tmp", ".bv-deploy-old", ".bv-deploy-lock", ".bv-deploy-manifest"}) {
      EXPECT_FALSE(fs::exists(docroot_ + leftover)) << leftover;
    }
    const std::string kept = fixture_.PrivateDir(docroot_);
    for (const char* leftover : {"/staging", "/old", "/lock"}) {
      EXPECT_FALSE(fs::exists(kept + leftover)) << leftover;
    }
    EXPECT_EQ(fs::exists(kept + "/manifest"), manifest);
  }

  void account(const std::string& command) {
    const RunResult r = fixture_.AccountShell(command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
  }

  // The inode of every file of the document root: a file sent anew gets another.
  std::map<std::string, ino_t> inodes() const {
    std::map<std::string, ino_t> found;
    for (const auto& [path, state] : siteOf(docroot_)) {
      if (state != "dir") found[path] = inodeOf(fs::path(docroot_) / path);
    }
    return found;
  }

  DeployFixture fixture_;
  std::string docroot_;
  fs::path dist_;
  int builds_ = 0;
};

TEST_F(IncrementalDeployTest, ARebuildSendsWhatChangedAndNeverWritesThroughTheLiveSite) {
  deploy();
  const auto first = inodes();
  // A hard link of our own to the live index.html: what it holds is what the site served.
  account("ln " + core::ShellQuote(docroot_ + "/index.html") + " " +
          core::ShellQuote(fixture_.AccountDir() + "/served.html"));

  fs::remove(dist_ / "old.html");
  fs::remove(dist_ / "latest");
  fs::create_directory_symlink("css", dist_ / "latest");
  build({{"index.html", "<h1>v2</h1>"}, {"new.html", "new"}});
  deploy();

  const auto second = inodes();
  EXPECT_EQ(second.at("js/app.js"), first.at("js/app.js"));  // the same file, not sent again
  EXPECT_EQ(second.at("css/site.css"), first.at("css/site.css"));
  EXPECT_NE(second.at("index.html"), first.at("index.html"));
  EXPECT_EQ(testing::ReadFile(fixture_.AccountDir() + "/served.html"), "<h1>v1</h1>");
}

TEST_F(IncrementalDeployTest, ChangesMadeOnTheServerAreUndone) {
  deploy();
  const std::string d = core::ShellQuote(docroot_);
  // Same size and modification time as before: only the status-change time tells.
  account("cd " + d + " && printf '<h1>XX</h1>' > index.html && touch -r css/site.css index.html");
  account("cd " + d + " && echo '<?php' > shell.php && mkdir -p tmp/x && echo y > tmp/x/y");
  account("cd " + d + " && rm css/site.css && chmod 600 js/app.js && rm latest && ln -s / latest");
  deploy();
}

TEST_F(IncrementalDeployTest, AFileBecomesADirectoryAndBack) {
  testing::WriteFile(dist_ / "docs", "a file");
  deploy();
  fs::remove(dist_ / "docs");
  build({{"docs/index.html", "a directory"}, {"docs/img/a.svg", "<svg/>"}});
  deploy();
  fs::remove_all(dist_ / "docs");
  build({{"docs", "a file again"}});
  deploy();
}

// Whatever the manifest became, the deploy does not trust it: every file is sent.
TEST_F(IncrementalDeployTest, AMissingOrDamagedManifestMeansAWholeUpload) {
  const std::string manifest = core::ShellQuote(fixture_.PrivateDir(docroot_) + "/manifest");
  for (const std::string& damage :
       {"rm " + manifest, "echo garbage > " + manifest, "sed -i '2s/^./z/' " + manifest}) {
    deploy();
    const auto before = inodes();
    account(damage);
    build({{"index.html", "<h1>" + damage + "</h1>"}});
    deploy();
    for (const auto& [path, inode] : inodes()) EXPECT_NE(inode, before.at(path)) << path;
  }
}

// A server whose find cannot print the listing, or whose cp cannot make hard links, gets the
// whole tree every time, and the same site.
TEST_F(IncrementalDeployTest, AServerWithoutWhatStagingNeedsGetsTheWholeTree) {
  for (const auto& [tool, script] : std::map<std::string, std::string>{
           {"find",
            "for a in \"$@\"; do [ \"$a\" = -printf ] && exit 1; done; exec /usr/bin/find \"$@\""},
           {"cp", "[ \"$1\" = -al ] && exit 1; exec /bin/cp \"$@\""}}) {
    fixture_.ReplaceServerTool(tool, script);
    deploy(tool != "find");
    const auto before = inodes();
    build({{"index.html", "<h1>" + tool + "</h1>"}});
    deploy(tool != "find");
    for (const auto& [path, inode] : inodes()) EXPECT_NE(inode, before.at(path)) << path;
    fixture_.ReplaceServerTool(tool, "exec /usr/bin/" + tool + " \"$@\"");
  }
}

}  // namespace
}  // namespace brenvik
