// The texts and decisions of the transport that need no server.

#include <gtest/gtest.h>

#include "ssh/client.h"
#include "ssh/known_hosts.h"
#include "ssh/pipe.h"
#include "ssh/upload.h"
#include "support/temp_dir.h"

namespace brenvik::ssh {
namespace {

// Expected when the error tells of failed authentication; the third case shows it wins over
// timeout words in the same text.
constexpr const char* kAuth =
    "authentification SSH refusée — votre clé locale n'est probablement pas (ou plus) "
    "enregistrée sur ce service : relancez `brenvik init`, ou vérifiez l'accès shell du service "
    "sur le panel Brenvik. Détail technique : ";
// Expected for the timeout texts: "i/o timeout", "connection timed out" and "Timeout connecting".
constexpr const char* kExpired =
    "connexion SSH expirée — le serveur est peut-être injoignable ou le port SSH est bloqué par "
    "un pare-feu. Détail technique : ";
// Expected only for "connection refused" or "Connection refused"; the all-capitals case falls
// through to kFailed, so matching is case-sensitive.
constexpr const char* kRefused =
    "connexion SSH refusée par le serveur — vérifiez que le service est actif et que le port SSH "
    "est correct. Détail technique : ";
// Fallback prefix for any connection error that matches none of the texts above.
constexpr const char* kFailed = "connexion SSH échouée : ";

// One raw error text and the prefix ExplainConnectError should put before it.
struct ExplainCase {
  const char* error;
  const char* prefix;  // nullptr: the error comes back unchanged
};

class ExplainTest : public ::testing::TestWithParam<ExplainCase> {};

// With a prefix, the message is prefix plus original, and the original error is kept as the cause.
// Without one, the same text comes back with no cause attached.
TEST_P(ExplainTest, RewritesByTheFirstMatchingText) {
  const core::Error explained = ExplainConnectError(core::Error(GetParam().error));
  if (GetParam().prefix == nullptr) {
    EXPECT_EQ(explained.Message(), GetParam().error);
    EXPECT_EQ(explained.Cause(), nullptr);
    return;
  }
  EXPECT_EQ(explained.Message(), std::string(GetParam().prefix) + GetParam().error);
  ASSERT_NE(explained.Cause(), nullptr);
  EXPECT_EQ(explained.Cause()->Message(), GetParam().error);
}

// The host-key-change warning expects no prefix at all, not kFailed, even though it contains
// "refusée"; it passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExplainTest,
    ::testing::Values(
        ExplainCase{"ssh: handshake failed: ssh: unable to authenticate, attempted methods "
                    "[none publickey], no supported methods remain",
                    kAuth},
        ExplainCase{"Access denied for 'publickey'. Authentication that can continue: publickey",
                    kAuth},
        ExplainCase{"unable to authenticate after the connection timed out", kAuth},
        ExplainCase{"dial tcp 10.0.0.1:22: i/o timeout", kExpired},
        ExplainCase{"dial tcp: connect: connection timed out", kExpired},
        ExplainCase{"Timeout connecting to 10.0.0.1", kExpired},
        ExplainCase{"dial tcp 127.0.0.1:22: connect: connection refused", kRefused},
        ExplainCase{"Connection refused", kRefused},
        ExplainCase{"AVERTISSEMENT : la clé SSH de h:22 a changé — connexion refusée (possible "
                    "attaque MITM)\n  Supprimez l'entrée dans f si le changement est légitime",
                    nullptr},
        ExplainCase{"Socket error: disconnected", kFailed},
        ExplainCase{"CONNECTION REFUSED", kFailed}));

// Port 22 gives the bare host; any other port gives "[host]:port", for names and addresses alike.
TEST(KnownHostsEntryTest, PortIsWrittenOnlyWhenNotTheDefault) {
  EXPECT_EQ(knownHostsEntry("example.org", 22), "example.org");
  EXPECT_EQ(knownHostsEntry("example.org", 2222), "[example.org]:2222");
  EXPECT_EQ(knownHostsEntry("10.0.0.1", 2022), "[10.0.0.1]:2022");
}

// The file mixes a comment, a blank line, a whitespace-only line, a CRLF ending, a hashed host
// line, a @cert-authority line and a final @revoked line with no newline; all must load.
TEST(KnownHostsFileTest, AcceptsWhatOpenSSHWritesAndRefusesBrokenLines) {
  testing::TempDir dir;
  const std::string path = (dir / "known_hosts").string();
  const std::string key = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
  testing::WriteFile(path,
                     "# comment\n\n   \n"
                     "example.org ssh-ed25519 " +
                         key +
                         " a comment\r\n"
                         "|1|c2FsdA==|aGFzaA== ssh-ed25519 " +
                         key +
                         "\n"
                         "@cert-authority *.example.org ssh-ed25519 " +
                         key +
                         "\n"
                         "@revoked * ssh-ed25519 " +
                         key);
  auto known = loadKnownHosts(path);
  ASSERT_TRUE(known) << known.error().Message();
  // Of the four entries, only the @revoked line lands in the revoked set.
  EXPECT_EQ(known->revoked.size(), 1u);

  for (const auto& [line, reason] : std::vector<std::pair<std::string, std::string>>{
           {"@trusted * ssh-ed25519 " + key, "marqueur inconnu @trusted"},
           {"example.org ssh-ed25519", "champs manquants"},
           {"example.org ssh-ed25519 AAAA%%%%", "clé illisible"}}) {
    // The "# first" line puts the broken line second, which is why the expected message names
    // ":2".
    testing::WriteFile(path, "# first\n" + line + "\n");
    auto broken = loadKnownHosts(path);
    ASSERT_FALSE(broken) << line;
    EXPECT_EQ(broken.error().Message(), path + ":2 : ligne invalide : " + reason);
  }

  // A missing file is an error that IsNotFound recognises, not an empty set of hosts.
  auto missing = loadKnownHosts((dir / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::IsNotFound(missing.error()));
}

// readerGone mimics what a pipe write returns once the server stops reading: an error carrying a
// PipeClosed payload.
core::Status failure(const char* message) { return core::Fail(core::Error(message)); }
core::Status readerGone() {
  return core::Fail(core::Error::WithPayload("écriture dans un tube fermé", PipeClosed{}));
}

// uploadOutcome takes the archive status, then the remote status. An archive failure is reported
// as "archive assets : …" and beats a remote failure, unless it is only PipeClosed. In that case
// the remote failure, prefixed "upload assets vers <dir> : ", explains it. If the remote claims
// success, the PipeClosed archive error is still reported.
TEST(UploadOutcomeTest, ArchiveErrorsComeFirstUnlessTheServerStoppedReading) {
  const std::string dir = "/srv/site";
  EXPECT_TRUE(uploadOutcome({}, {}, dir));
  EXPECT_EQ(uploadOutcome(failure("open x: permission denied"), failure("tar: truncated"), dir)
                .error()
                .Message(),
            "archive assets : open x: permission denied");
  EXPECT_EQ(uploadOutcome(failure("open x: permission denied"), {}, dir).error().Message(),
            "archive assets : open x: permission denied");
  EXPECT_EQ(uploadOutcome({}, failure("Process exited with status 2"), dir).error().Message(),
            "upload assets vers /srv/site : Process exited with status 2");
  // The server ended before reading everything: its failure says why...
  EXPECT_EQ(uploadOutcome(readerGone(), failure("Process exited with status 1\nmkdir: no"), dir)
                .error()
                .Message(),
            "upload assets vers /srv/site : Process exited with status 1\nmkdir: no");
  // ...but a server that claims success without reading everything did not get the tree.
  EXPECT_EQ(uploadOutcome(readerGone(), {}, dir).error().Message(),
            "archive assets : écriture dans un tube fermé");
}

}  // namespace
}  // namespace brenvik::ssh
