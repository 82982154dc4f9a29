// The known-hosts file: which lines apply to a host, and appending to it.

#include "ssh/known_hosts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ssh/wire.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

// A public key in Base64, well formed for its algorithm's name; `seed` tells keys apart.
std::string fakeKey(char seed, std::string_view algorithm = "ssh-ed25519") {
  std::string blob;
  putString(blob, algorithm);
  putString(blob, std::string(32, seed));
  return base64Encode(blob);
}

std::string blobOf(const std::string& base64) { return base64Decode(base64).value(); }

TEST(HostFieldMatches, ReadsPatternListsLikeOpenSSH) {
  const struct {
    std::string_view field;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"example.org", "example.org", true},
      {"Example.ORG", "example.org", true},
      {"example.org", "EXAMPLE.org", true},
      {"example.org", "www.example.org", false},
      {"*.example.org", "www.example.org", true},
      {"*.example.org", "example.org", false},
      {"host?", "host1", true},
      {"host?", "host12", false},
      {"h*t*t", "host.test", true},
      {"*", "anything", true},
      {"a.org,b.org,example.org", "example.org", true},
      {"a.org,b.org", "example.org", false},
      // A negated pattern that matches rules the line out, wherever it stands in the list.
      {"!example.org,*", "example.org", false},
      {"*,!example.org", "example.org", false},
      {"!example.org,*", "other.org", true},
      {"!example.org", "other.org", false},
      {"*.org,!db.example.org", "db.example.org", false},
      {"*.org,!db.example.org", "www.example.org", true},
      {"!DB.*,*", "db.example.org", false},
      {"[example.org]:2222", "[example.org]:2222", true},
      {"example.org", "[example.org]:2222", false},
      {"[example.org]:2222", "example.org", false},
      {"[example.org]:*", "[example.org]:2222", true},
      {"![example.org]:2222,*", "[example.org]:2222", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostFieldMatches(c.field, c.name), c.matches) << c.field << " " << c.name;
  }
}

class KnownHostsTest : public ::testing::Test {
 protected:
  KnownHosts load(const std::string& content) {
    testing::WriteFile(file, content);
    auto known = loadKnownHosts(file.string());
    if (!known) throw std::runtime_error(known.error().Message());
    return std::move(*known);
  }

  testing::TempDir dir;
  std::filesystem::path file = dir / "known_hosts";
};

TEST_F(KnownHostsTest, LookupAgreesWithOpenSSH) {
  const std::string a = fakeKey('a');
  const std::string b = fakeKey('b');
  const std::string lineA = " ssh-ed25519 " + a + "\n";
  const struct {
    std::string content;
    std::string name;
    std::string key;
    HostKeyStatus want;
  } cases[] = {
      {"", "example.org", a, HostKeyStatus::Unknown},
      {"example.org" + lineA, "example.org", a, HostKeyStatus::Known},
      {"example.org" + lineA, "example.org", b, HostKeyStatus::Changed},
      {"other.org" + lineA, "example.org", b, HostKeyStatus::Unknown},
      // A negated line is not about the host at all, whatever key it holds.
      {"!example.org,*" + lineA, "example.org", b, HostKeyStatus::Unknown},
      {"!example.org,*" + lineA, "example.org", a, HostKeyStatus::Unknown},
      {"!example.org,*" + lineA, "other.org", b, HostKeyStatus::Changed},
      {"*.org" + lineA + "example.org ssh-ed25519 " + b + "\n", "example.org", b,
       HostKeyStatus::Known},
      {"example.org ssh-rsa " + fakeKey('r', "ssh-rsa") + "\n", "example.org", a,
       HostKeyStatus::Changed},
      {"@cert-authority *" + lineA, "example.org", b, HostKeyStatus::Unknown},
      {"@revoked *" + lineA, "example.org", b, HostKeyStatus::Unknown},
      {"[example.org]:2222" + lineA, "example.org", b, HostKeyStatus::Unknown},
      {"[example.org]:2222" + lineA, "[example.org]:2222", b, HostKeyStatus::Changed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookupHostKey(load(c.content), c.name, blobOf(c.key)), c.want) << c.content << c.name;
  }
}

TEST_F(KnownHostsTest, HashedNamesMatchTheirOwnNameOnly) {
  const std::string a = fakeKey('a');
  testing::WriteFile(
      file, "example.org ssh-ed25519 " + a + "\n[example.org]:2222 ssh-ed25519 " + a + "\n");
  const auto hashed = testing::RunProgram("/usr/bin/ssh-keygen", {"-H", "-f", file.string()});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  auto known = loadKnownHosts(file.string());
  ASSERT_TRUE(known) << known.error().Message();
  ASSERT_EQ(known->keys.size(), 2u);
  ASSERT_EQ(known->keys[0].hosts.substr(0, 3), "|1|");

  EXPECT_EQ(lookupHostKey(*known, "example.org", blobOf(a)), HostKeyStatus::Known);
  EXPECT_EQ(lookupHostKey(*known, "Example.ORG", blobOf(a)), HostKeyStatus::Known);
  EXPECT_EQ(lookupHostKey(*known, "[example.org]:2222", blobOf(a)), HostKeyStatus::Known);
  EXPECT_EQ(lookupHostKey(*known, "example.org", blobOf(fakeKey('b'))), HostKeyStatus::Changed);
  EXPECT_EQ(lookupHostKey(*known, "[example.org]:22", blobOf(a)), HostKeyStatus::Unknown);
  EXPECT_EQ(lookupHostKey(*known, "www.example.org", blobOf(a)), HostKeyStatus::Unknown);
}

// Runs `run` in a child process whose files cannot grow past `limit` bytes; the message of its
// error, empty when it succeeds.
std::string errorWithFileSizeLimit(rlim_t limit, const std::function<core::Status()>& run) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit fileSize{};
    ::getrlimit(RLIMIT_FSIZE, &fileSize);
    fileSize.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(2);
    const core::Status status = run();
    const std::string message = status ? "" : status.error().Message();
    const bool sent =
        ::write(fds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return message;
}

TEST_F(KnownHostsTest, AnAppendIsWholeOrTakenBackWithItsRealCause) {
  const std::string before = "example.org ssh-ed25519 " + fakeKey('a') + "\n";
  const KnownHosts known = load(before);
  const std::string line = "[127.0.0.1]:2222 ssh-ed25519 " + fakeKey('b') + "\n";

  // Room for 10 more bytes: the first write is cut short, the next one is refused.
  EXPECT_EQ(
      errorWithFileSizeLimit(before.size() + 10, [&] { return appendKnownHost(known, line); }),
      "write " + file.string() + ": file too large");
  EXPECT_EQ(testing::ReadFile(file), before);

  EXPECT_EQ(errorWithFileSizeLimit(before.size() + line.size(),
                                   [&] { return appendKnownHost(known, line); }),
            "");
  EXPECT_EQ(testing::ReadFile(file), before + line);
}

}  // namespace
}  // namespace brenvik::ssh
