/*
 * Carries out provisionKeys in two stages that share the caller's client. The SSH stage reuses or
 * generates the key pair, reads and trims its public half, registers it under a name built from
 * the host name, and reports how far the copy to the services went. The deploy-key stage runs only
 * for Laravel and does nothing unless the origin is a GitHub remote. An API failure in that stage
 * only warns, so the wizard goes on.
 */
#include "cmd/keys.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cmd/context.h"
#include "cmd/github.h"
#include "core/text.h"
#include "deploy/detect.h"
#include "os/platform.h"
#include "ssh/keys.h"
#include "ui/confirm.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// Only a path that plainly does not exist gets a new key: a key that cannot be looked at for
// another reason (permissions, say) is never overwritten.
bool keyMissing(const std::string& path) {
  std::error_code error;
  return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

core::Status ensureKeyPair(const std::string& path) {
  // A key already at the path is reused as is; its contents are not checked here.
  if (!keyMissing(path)) {
    ui::Info(fmt::format("Clé SSH existante : {}", path));
    return {};
  }
  ui::Step("Génération d'une paire de clés SSH Ed25519...");
  if (auto generated = ssh::GenerateKeyPair(path); !generated) {
    return core::Fail(core::Wrap(generated.error(), "génération clé SSH : {}"));
  }
  ui::Success(fmt::format("Clé SSH créée : {}", path));
  return {};
}

void printSyncErrors(const std::vector<std::string>& errors) {
  for (const std::string& error : errors) printLine("    - " + error);
}

void reportSync(const api::SSHKeyRegistered& registered) {
  // "failed" and "partial" warn and list each sync error; any other status, unknown ones included,
  // is reported as success.
  if (registered.Status == "failed") {
    ui::Warn(
        "Clé SSH enregistrée côté Brenvik, mais la synchronisation a échoué sur tous vos "
        "services :");
    printSyncErrors(registered.SyncErrors);
    ui::Warn(
        "Le déploiement SSH ne fonctionnera probablement pas tant que ceci n'est pas résolu — "
        "contactez le support si le problème persiste.");
  } else if (registered.Status == "partial") {
    ui::Warn("Clé SSH enregistrée, mais pas synchronisée sur tous vos services :");
    printSyncErrors(registered.SyncErrors);
  } else {
    ui::Success("Clé SSH enregistrée sur le serveur");
  }
}

core::Status provisionSSHKey(const api::Client& client, const config::GlobalConfig& global) {
  const std::string path =
      global.SSHKeyPath.empty() ? config::DefaultSSHKeyPath() : global.SSHKeyPath;
  if (auto ensured = ensureKeyPair(path); !ensured) return ensured;
  auto publicKey = ssh::ReadPublicKey(path);
  if (!publicKey) return core::Fail(core::Wrap(publicKey.error(), "lecture clé publique : {}"));

  // For example, host name "laptop" gives the key name "brenvik-cli@laptop".
  const std::string name = "brenvik-cli@" + os::HostName();
  ui::Step("Enregistrement de la clé SSH sur Brenvik...");
  // Surrounding whitespace, such as the file's final line feed, is dropped before registering.
  auto registered = client.RegisterSSHKey(name, core::TrimSpace(*publicKey));
  if (!registered) {
    return core::Fail(core::Wrap(registered.error(), "enregistrement de la clé SSH : {}"));
  }
  reportSync(*registered);
  return {};
}

// A new deploy key is shown with GitHub's page for adding it; the user says whether it is done.
core::Status showNewDeployKey(const api::GitDeployKey& key, const std::string& remote) {
  printLine();
  ui::Bold("Clé de déploiement Git générée — ajoutez-la sur GitHub (lecture seule) :");
  printLine("  " + key.PublicKey);
  if (const auto page = githubDeployKeyURL(remote)) {
    std::fputs("  ", stdout);
    ui::Link(*page);
  }
  printLine();
  auto added = ui::Confirm("Clé ajoutée comme Deploy Key sur GitHub ?");
  if (!added) return core::Fail(added.error());
  // Answering no only warns; the step still succeeds.
  if (!*added) {
    ui::Warn(
        "Sans cette clé, `brenvik deploy setup` échouera si le dépôt est privé — relancez "
        "`brenvik init` une fois la clé ajoutée.");
  }
  return {};
}

core::Status provisionDeployKey(const api::Client& client, std::string_view serviceUUID) {
  const std::string remote = gitRemoteURL();
  if (!isGithubRemote(remote)) return {};
  ui::Step("Génération de la clé de déploiement Git...");
  auto key = client.GetGitDeployKey(serviceUUID);
  // A failure here only warns and returns success, so the wizard continues without a deploy key.
  if (!key) {
    ui::Warn(
        fmt::format("Impossible de générer la clé de déploiement Git : {}", key.error().Message()));
    return {};
  }
  // A key that was not newly generated means the service already has one, so nothing is shown or
  // asked.
  if (!key->Generated) {
    ui::Info("Clé de déploiement Git déjà configurée sur ce service");
    return {};
  }
  return showNewDeployKey(*key, remote);
}

}  // namespace

core::Status provisionKeys(const api::Client& client, const config::GlobalConfig& global,
                           std::string_view serviceUUID, std::string_view buildType) {
  // The SSH key comes first and its failure stops everything; only Laravel goes on to the deploy
  // key.
  if (auto ssh = provisionSSHKey(client, global); !ssh) return ssh;
  if (buildType != deploy::kBuildLaravel) return {};
  return provisionDeployKey(client, serviceUUID);
}

}  // namespace brenvik::cmd
