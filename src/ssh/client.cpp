/*
 * Opens and authenticates the SSH connection through the libssh functions reached by libssh().
 * Connect reads and parses the private key, prepares and loads the known-hosts file, creates a
 * session with fixed options, connects, checks the host key, authenticates and then lifts the
 * connection timeout, returning on the first failure. Failures from loading the library, creating
 * the session, connecting, checking the host key and authenticating go through
 * ExplainConnectError, which chooses an explanation by matching words in the message. sessionError
 * gives the library's last message on a session, or a fallback text.
 */
#include "ssh/client.h"

#include <string_view>

#include "core/file.h"
#include "os/env.h"
#include "ssh/connection.h"
#include "ssh/known_hosts.h"
#include "ssh/libraries.h"
#include "ssh/wire.h"

namespace brenvik::ssh {

namespace {

// Passed to SSH_OPTIONS_TIMEOUT while connecting; Connect sets it back to 0 once authenticated.
constexpr long kConnectTimeoutSeconds = 15;

// Never ask for a passphrase: without this callback the crypto library may prompt on the
// terminal for an encrypted PEM key.
int refusePassphrase(const char*, char*, size_t, int, int, void*) { return -1; }

// An OpenSSH key's body is the magic followed by the cipher name as an SSH string; any name but
// "none" means the key is encrypted. A body that does not decode, lacks the magic or has no
// readable name counts as not encrypted.
bool isEncryptedOpenSSHKey(std::string_view text) {
  const auto blob = base64Decode(pemBody(text, kOpenSSHKeyBegin));
  if (!blob || !blob->starts_with(kOpenSSHKeyMagic)) return false;
  WireReader reader(std::string_view(*blob).substr(kOpenSSHKeyMagic.size()));
  const auto cipher = reader.String();
  return cipher && *cipher != "none";
}

// Import is tried first; only when it fails is the text examined, so the error can tell a
// passphrase-protected key (an "ENCRYPTED" PEM header or an encrypted OpenSSH key) from text that
// holds no key at all.
core::Result<KeyHandle> parsePrivateKey(const std::string& text) {
  ssh_key key = nullptr;
  if (libssh().ssh_pki_import_privkey_base64(text.c_str(), nullptr, refusePassphrase, nullptr,
                                             &key) == SSH_OK) {
    return KeyHandle(key);
  }
  if (text.find("ENCRYPTED") != std::string::npos || isEncryptedOpenSSHKey(text)) {
    return core::Fail(core::Error("la clé est protégée par une phrase de passe"));
  }
  return core::Fail(core::Error("aucune clé privée reconnue"));
}

// The options are set in one chain and the first refused option stops it. The global known-hosts
// file is "/dev/null" and configuration files are not processed, so only `knownHosts` and the
// values given here count.
core::Result<SessionHandle> newSession(const std::string& host, int port, const std::string& user,
                                       const std::string& knownHosts) {
  SessionHandle session(libssh().ssh_new());
  if (!session) return core::Fail(core::Error("session SSH impossible à créer"));
  const int noLogs = SSH_LOG_NOLOG;
  const bool noConfigFiles = false;
  const unsigned int portNumber = static_cast<unsigned int>(port);
  // Every remote command is a few small messages back and forth: without this, the kernel holds
  // each one back waiting for the last one's acknowledgement (tens of milliseconds a command).
  const int noDelay = 1;
  ssh_session s = session.get();
  if (libssh().ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_PORT, &portNumber) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_USER, user.c_str()) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfigFiles) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &noLogs) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_NODELAY, &noDelay) != SSH_OK ||
      libssh().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &kConnectTimeoutSeconds) != SSH_OK) {
    return core::Fail(sessionError(s, "option SSH refusée"));
  }
  return session;
}

// A partial success means the key was accepted but the server wants another method too; it is
// reported apart because the library's message would not say so.
core::Status authenticate(ssh_session session, ssh_key key) {
  switch (libssh().ssh_userauth_publickey(session, nullptr, key)) {
    case SSH_AUTH_SUCCESS:
      return {};
    case SSH_AUTH_PARTIAL:
      return core::Fail(
          core::Error("ssh: unable to authenticate, the server asks for more than the public key"));
    default:
      return core::Fail(sessionError(session, "ssh: unable to authenticate"));
  }
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// An empty library message counts as none, so the fallback is used for both null and "".
core::Error sessionError(ssh_session session, std::string_view fallback) {
  const char* text = libssh().ssh_get_error(session);
  return core::Error(text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback));
}

SSHClient::SSHClient(std::unique_ptr<Connection> connection) : conn(std::move(connection)) {}
// Defaulted here, where Connection is complete, because a unique_ptr to an incomplete type cannot
// be moved into or destroyed in the header.
SSHClient::SSHClient(SSHClient&&) noexcept = default;
SSHClient& SSHClient::operator=(SSHClient&&) noexcept = default;
SSHClient::~SSHClient() = default;

// Destroys the session handle; session() then gives nullptr and every later command fails with
// "connexion SSH fermée".
void SSHClient::Close() { conn.reset(); }

core::Result<std::string> knownHostsPath() {
  auto home = os::HomeDir();
  if (!home) return core::Fail(home.error());
  return core::JoinPath(*home, ".brenvik/known_hosts");
}

// The key is read and parsed before anything touches the network, so a bad key file fails without
// a connection attempt. The host key is checked before authenticate, so the key is offered only to
// a server whose host key was accepted.
core::Result<SSHClient> Connect(const std::string& host, int port, const std::string& user,
                                const std::string& keyPath) {
  if (auto loaded = LoadSsh(); !loaded) return core::Fail(ExplainConnectError(loaded.error()));
  auto keyText = core::ReadFile(keyPath);
  if (!keyText) return core::Fail(core::Wrap(keyText.error(), "lecture clé SSH : {}"));
  auto key = parsePrivateKey(*keyText);
  if (!key) return core::Fail(core::Wrap(key.error(), "parsing clé SSH : {}"));

  auto path = knownHostsPath();
  if (!path) return core::Fail(core::Wrap(path.error(), "known_hosts : {}"));
  ensureKnownHostsFile(*path);
  auto known = loadKnownHosts(*path);
  if (!known) return core::Fail(core::Wrap(known.error(), "known_hosts : {}"));

  // 0 means the default SSH port; `address` is built after this so it reads "host:22" in that
  // case.
  if (port == 0) port = 22;
  const std::string address = fmt::format("{}:{}", host, port);
  auto session = newSession(host, port, user, *path);
  if (!session) return core::Fail(ExplainConnectError(session.error()));
  ssh_session s = session->get();
  if (libssh().ssh_connect(s) != SSH_OK) {
    return core::Fail(ExplainConnectError(sessionError(s, "connexion impossible")));
  }
  if (auto trusted = checkHostKey(s, *known, host, port, address); !trusted) {
    return core::Fail(ExplainConnectError(trusted.error()));
  }
  if (auto authenticated = authenticate(s, key->get()); !authenticated) {
    return core::Fail(ExplainConnectError(authenticated.error()));
  }
  // The limit was for establishing the connection; remote commands have none.
  const long noTimeout = 0;
  // The result is not checked: the session is already authenticated, and a remaining timeout would
  // only limit later commands.
  libssh().ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &noTimeout);
  return SSHClient(std::make_unique<SSHClient::Connection>(std::move(*session)));
}

// The tests run in order and the first match wins, so a message that speaks of both an access
// denial and a timeout is explained as an authentication failure. For instance "Timeout connecting
// to example.org" matches "Timeout" and gets the timeout explanation.
core::Error ExplainConnectError(core::Error err) {
  const std::string& text = err.Message();
  // The SSH library's own wordings ("Access denied for 'publickey'...", "Timeout connecting
  // to...", "Connection refused") are matched along with the usual ones.
  if (contains(text, "unable to authenticate") || contains(text, "no supported methods remain") ||
      contains(text, "Access denied")) {
    return core::Wrap(std::move(err),
                      "authentification SSH refusée — votre clé locale n'est probablement pas (ou "
                      "plus) enregistrée sur ce service : relancez `brenvik init`, ou vérifiez "
                      "l'accès shell du service sur le panel Brenvik. Détail technique : {}");
  }
  if (contains(text, "i/o timeout") || contains(text, "timed out") || contains(text, "Timeout")) {
    return core::Wrap(std::move(err),
                      "connexion SSH expirée — le serveur est peut-être injoignable ou le port SSH "
                      "est bloqué par un pare-feu. Détail technique : {}");
  }
  if (contains(text, "connection refused") || contains(text, "Connection refused")) {
    return core::Wrap(std::move(err),
                      "connexion SSH refusée par le serveur — vérifiez que le service est actif "
                      "et que le port SSH est correct. Détail technique : {}");
  }
  // A message mentioning "MITM" comes back unchanged, without the generic "connexion SSH échouée"
  // wrapping.
  if (contains(text, "MITM")) return err;
  return core::Wrap(std::move(err), "connexion SSH échouée : {}");
}

}  // namespace brenvik::ssh
