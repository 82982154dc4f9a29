// Connection and host-key trust against a real OpenSSH server.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ssh/keys.h"
#include "ssh/wire.h"
#include "ssh_test_env.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ConnectTest : public ServerTest {
 protected:
  std::string address() const { return fmt::format("127.0.0.1:{}", server.port()); }
  std::string knownLine() const {
    return fmt::format("[127.0.0.1]:{} {}\n", server.port(), server.hostPublicKey());
  }
  std::string changedWarning() const {
    return fmt::format(
        "AVERTISSEMENT : la clé SSH de {} a changé — connexion refusée (possible attaque MITM)\n"
        "  Supprimez l'entrée dans {} si le changement est légitime",
        address(), knownHostsFile().string());
  }
};

TEST_F(ConnectTest, FirstConnectionRecordsTheHostAndLaterOnesAreSilent) {
  // The configuration directory may move; the known-hosts file stays under the home directory.
  testing::TempDir config;
  const testing::ScopedEnv configDir("BRENVIK_CONFIG_DIR", config.path().string());

  ::testing::internal::CaptureStdout();
  auto first = connect();
  const std::string firstOutput = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_THAT(firstOutput, HasSubstr(fmt::format("Hôte {} enregistré dans {}", address(),
                                                 knownHostsFile().string())));
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), knownLine());
  EXPECT_EQ(testing::FileMode(knownHostsFile()), 0600u);
  EXPECT_EQ(testing::FileMode(knownHostsFile().parent_path()), 0700u);

  ::testing::internal::CaptureStdout();
  auto second = connect();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), knownLine());
}

TEST_F(ConnectTest, RecordsAfterALastLineWithoutLineFeed) {
  std::filesystem::create_directories(knownHostsFile().parent_path());
  testing::WriteFile(knownHostsFile(), "# hand-edited, no final line feed");
  ASSERT_TRUE(connect());
  EXPECT_EQ(testing::ReadFile(knownHostsFile()),
            "# hand-edited, no final line feed\n" + knownLine());
}

class ChangedHostKeyTest : public ConnectTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChangedHostKeyTest, IsRefusedWithTheWarningAndNothingIsAppended) {
  ASSERT_TRUE(connect());
  const std::string recorded = testing::ReadFile(knownHostsFile());
  server.swapHostKey(GetParam());

  ::testing::internal::CaptureStdout();
  auto refused = connect();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), changedWarning());
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), recorded);
}

// A new key of the same type, and a server that no longer offers the recorded type at all.
INSTANTIATE_TEST_SUITE_P(KeyTypes, ChangedHostKeyTest, ::testing::Values("ed25519", "ecdsa"));

TEST_F(ConnectTest, HashedEntriesAreHonoured) {
  std::filesystem::create_directories(knownHostsFile().parent_path());
  testing::WriteFile(knownHostsFile(), knownLine());
  const auto hashed =
      testing::RunProgram("/usr/bin/ssh-keygen", {"-H", "-f", knownHostsFile().string()});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  const std::string content = testing::ReadFile(knownHostsFile());
  ASSERT_THAT(content, StartsWith("|1|"));

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(connect());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), content);

  server.swapHostKey("ed25519");
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), changedWarning());
}

TEST_F(ConnectTest, HostPatternsDecideWhetherALineIsAboutTheHost) {
  std::filesystem::create_directories(knownHostsFile().parent_path());
  std::string otherKey;
  putString(otherKey, "ssh-ed25519");
  putString(otherKey, std::string(32, 'k'));
  const std::string otherLine = " ssh-ed25519 " + base64Encode(otherKey) + "\n";

  // Every host but this one: the host is met for the first time and recorded.
  const std::string negated = fmt::format("![127.0.0.1]:{},*", server.port()) + otherLine;
  testing::WriteFile(knownHostsFile(), negated);
  ::testing::internal::CaptureStdout();
  auto first = connect();
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_THAT(output, HasSubstr("Hôte " + address() + " enregistré"));
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), negated + knownLine());

  // A wildcard naming this host with another key: a changed key.
  const std::string wildcard = "[127.0.0.*]:*,!example.org" + otherLine;
  testing::WriteFile(knownHostsFile(), wildcard);
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), changedWarning());
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), wildcard);
}

TEST_F(ConnectTest, RevokedKeyIsRefused) {
  std::filesystem::create_directories(knownHostsFile().parent_path());
  const std::string content = "@revoked * " + server.hostPublicKey() + "\n";
  testing::WriteFile(knownHostsFile(), content);
  auto refused = connect();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), StartsWith("connexion SSH échouée : la clé SSH de "));
  EXPECT_THAT(refused.error().Message(), HasSubstr("révoquée"));
  EXPECT_EQ(testing::ReadFile(knownHostsFile()), content);
}

TEST_F(ConnectTest, MalformedKnownHostsLineFailsBeforeConnecting) {
  std::filesystem::create_directories(knownHostsFile().parent_path());
  testing::WriteFile(knownHostsFile(), "# comment\n\nexample.org ssh-ed25519 not-base64!\n");
  auto failed = connect();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            fmt::format("known_hosts : {}:3 : ligne invalide : clé illisible",
                        knownHostsFile().string()));
}

TEST_F(ConnectTest, KeyNotAuthorizedIsExplained) {
  const std::string otherKey = (home / "other" / "id_ed25519").string();
  ASSERT_TRUE(GenerateKeyPair(otherKey));
  auto refused = Connect(server.host(), server.port(), server.user(), otherKey);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              StartsWith("authentification SSH refusée — votre clé locale n'est probablement "
                         "pas (ou plus) enregistrée sur ce service : relancez `brenvik init`, ou "
                         "vérifiez l'accès shell du service sur le panel Brenvik. Détail "
                         "technique : "));
  ASSERT_NE(refused.error().Cause(), nullptr);
}

TEST_F(ConnectTest, PemKeysAreRead) {
  // Not authorized: getting as far as authentication shows the key was parsed.
  const std::string pemKey = (home / "id_ecdsa").string();
  const auto made = testing::RunProgram("/usr/bin/ssh-keygen",
                                        {"-q", "-t", "ecdsa", "-m", "PEM", "-N", "", "-f", pemKey});
  ASSERT_EQ(made.status, 0) << made.err;
  auto refused = Connect(server.host(), server.port(), server.user(), pemKey);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), StartsWith("authentification SSH refusée"));
}

TEST_F(ConnectTest, KeyFileProblemsFailBeforeAnyNetworkAccess) {
  auto missing = Connect(server.host(), server.port(), server.user(), (home / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "lecture clé SSH : open " + (home / "nope").string() + ": no such file or directory");
  EXPECT_TRUE(core::IsNotFound(missing.error()));

  const std::string locked = (home / "locked").string();
  const auto made = testing::RunProgram("/usr/bin/ssh-keygen",
                                        {"-q", "-t", "ed25519", "-N", "secret", "-f", locked});
  ASSERT_EQ(made.status, 0) << made.err;
  auto encrypted = Connect(server.host(), server.port(), server.user(), locked);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().Message(),
            "parsing clé SSH : la clé est protégée par une phrase de passe");

  testing::WriteFile(home / "garbage", "not a key\n");
  auto garbage = Connect(server.host(), server.port(), server.user(), (home / "garbage").string());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().Message(), "parsing clé SSH : aucune clé privée reconnue");

  EXPECT_FALSE(std::filesystem::exists(knownHostsFile().parent_path()));
}

// A socket bound to 127.0.0.1: listening (the kernel completes connections, nobody speaks) or
// not (connections are refused).
class LocalSocket {
 public:
  explicit LocalSocket(bool listening) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    if (listening) listen(fd_, 8);
  }
  ~LocalSocket() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(ConnectTest, RefusedConnectionIsExplained) {
  LocalSocket closed(false);
  auto refused = Connect("127.0.0.1", closed.port(), server.user(), server.keyPath());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              StartsWith("connexion SSH refusée par le serveur — vérifiez que le service est "
                         "actif et que le port SSH est correct. Détail technique : "));
}

TEST_F(ConnectTest, SilentServerIsExplainedAsExpired) {
  LocalSocket silent(true);
  auto expired = Connect("127.0.0.1", silent.port(), server.user(), server.keyPath());
  ASSERT_FALSE(expired);
  EXPECT_THAT(expired.error().Message(),
              StartsWith("connexion SSH expirée — le serveur est peut-être injoignable ou le "
                         "port SSH est bloqué par un pare-feu. Détail technique : "));
}

}  // namespace
}  // namespace brenvik::ssh
