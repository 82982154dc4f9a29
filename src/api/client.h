#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/errors.h"
#include "api/records.h"
#include "core/error.h"

namespace brenvik::api {

// The version put in the user agent ("brenvik-cli/<Version>"). Set once at start-up, before any
// Client is made; New reads it.
inline std::string Version = "dev";

struct ClientOptions {
  // Limit for one attempt: connection, request, redirects and the whole response body.
  std::chrono::milliseconds AttemptTimeout{std::chrono::seconds(30)};
};

class Transport;

// The provider's REST API. Copies share one HTTP client (cookies, connections), and any number
// of threads may call the operations of one Client, or of its copies, at the same time.
//
// GET operations are retried (three attempts at most, 300 ms apart) on transport failures and
// statuses of 500 or more; POST operations are sent once. A transport failure is returned as is;
// a status of 400 or more gives the operation's French error; a body that does not decode gives
// the JSON decoder's error. "data" null or missing gives an empty record or list.
class Client {
 public:
  // GET /cli/me. A status of 400 or more gives an AuthError (see FriendlyAuthError).
  core::Result<UserProfile> Me() const;
  // GET /cli/services. "erreur liste services (<status>)"
  core::Result<std::vector<Service>> ListServices() const;
  // GET /cli/services/{uuid}/domains. "erreur liste domaines (<status>)"
  core::Result<std::vector<Domain>> ListDomains(std::string_view serviceUUID) const;
  // POST /cli/services/{uuid}/domains {"subdomain", "root_domain" unless empty}.
  // "erreur création sous-domaine (<status>): <trimmed body>"
  core::Result<Domain> CreateDomain(std::string_view serviceUUID, std::string_view subdomain,
                                    std::string_view rootDomain) const;
  // POST /cli/services/{uuid}/domains/setup-docroot {"domain", "docroot" unless empty}.
  // "erreur setup-docroot (<status>): <trimmed body>"
  core::Status SetupDocRoot(std::string_view serviceUUID, std::string_view domain,
                            std::string_view docroot) const;
  // GET /cli/services/{uuid}/domains/{domain}/deploy-info. "erreur deploy-info (<status>)"
  core::Result<DeployInfo> GetDeployInfo(std::string_view serviceUUID,
                                         std::string_view domain) const;
  // GET /cli/services/{uuid}/git-deploy-key.
  // "erreur génération clé de déploiement Git (<status>): <trimmed body>"
  core::Result<GitDeployKey> GetGitDeployKey(std::string_view serviceUUID) const;
  // POST /cli/ssh-keys {"name", "public_key"}.
  // "erreur enregistrement clé SSH (<status>): <trimmed body>"
  core::Result<SSHKeyRegistered> RegisterSSHKey(std::string_view name,
                                                std::string_view publicKey) const;
  // POST /cli/deploys with the payload. "erreur log deploy (<status>)"
  core::Status LogDeploy(const DeployLogPayload& payload) const;
  // GET /cli/deploys?page=<page>&per_page=<perPage>. "erreur historique déploiements (<status>)"
  core::Result<DeployPage> ListDeploys(std::int64_t page, std::int64_t perPage) const;

 private:
  friend Client New(std::string_view baseURL, std::string_view token, const ClientOptions& options);
  explicit Client(std::shared_ptr<const Transport> transport);

  std::shared_ptr<const Transport> transport_;
};

// A client for `baseURL` (every trailing "/" dropped; operation paths start with "/cli/")
// sending `token` as a bearer token unless it is empty or blank. Never fails, no network access.
Client New(std::string_view baseURL, std::string_view token, const ClientOptions& options = {});

}  // namespace brenvik::api
