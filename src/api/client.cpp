/*
 * Every operation sends one request through the shared Transport, then hands the outcome to
 * `checked`, which keeps a transport error, or turns a status of 400 or more into that operation's
 * own error, or passes the response on. Operations that read an answer then go through `dataOf`
 * (or `envelopeOf` when the page metadata is needed), which decodes the JSON envelope of the body;
 * the others go through `sent`, which drops the body. Client holds only a shared pointer to a
 * const Transport, so copies made after New all send through that same Transport.
 */
#include "api/client.h"

#include "api/decode.h"
#include "api/transport.h"
#include "core/text.h"

namespace brenvik::api {

namespace {

std::string servicePath(std::string_view uuid) {
  // The UUID goes through EscapePathSegment as one segment instead of being joined raw into the
  // path.
  return "/cli/services/" + EscapePathSegment(uuid);
}

// "<prefix> (<status>)"
core::Error statusError(std::string_view prefix, const HTTPResponse& response) {
  return core::Errorf("{} ({})", prefix, response.Status);
}

// "<prefix> (<status>): <body without surrounding white space>"
core::Error statusBodyError(std::string_view prefix, const HTTPResponse& response) {
  return core::Errorf("{} ({}): {}", prefix, response.Status, core::TrimSpace(response.Body));
}

// The response of a request, or its transport error, or the error `onFailure` makes of a status
// of 400 or more.
template <typename OnFailure>
core::Result<HTTPResponse> checked(core::Result<HTTPResponse> response, OnFailure&& onFailure) {
  if (!response) return response;
  // Transport errors are checked first, so a failed status never reaches the decoder: for
  // ListServices a 404 gives "erreur liste services (404)" whatever its body holds.
  if (response->Status >= 400) return core::Fail(onFailure(*response));
  return response;
}

// For the operations whose answer's body is not read.
core::Status sent(const core::Result<HTTPResponse>& response) {
  // The body of a success is never looked at, so even a non-JSON answer under 400 counts as done.
  if (!response) return core::Fail(response.error());
  return {};
}

template <typename T>
core::Result<APIResponse<T>> envelopeOf(const core::Result<HTTPResponse>& response) {
  if (!response) return core::Fail(response.error());
  // Only answers under 400 get here; a body that is not a valid envelope gives the decoder's
  // error, not a status error.
  return DecodeResponse<T>(response->Body);
}

template <typename T>
core::Result<T> dataOf(const core::Result<HTTPResponse>& response) {
  auto envelope = envelopeOf<T>(response);
  if (!envelope) return core::Fail(envelope.error());
  // Only the data is kept and the envelope's Meta is dropped; ListDeploys uses envelopeOf directly
  // because it needs Meta.
  return std::move(envelope->Data);
}

}  // namespace

Client::Client(std::shared_ptr<const Transport> transport) : transport_(std::move(transport)) {}

Client New(std::string_view baseURL, std::string_view token, const ClientOptions& options) {
  std::string base(baseURL);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return Client(std::make_shared<const Transport>(TransportSettings{
      .BaseURL = std::move(base),
      .Token = std::string(token),
      .UserAgent = "brenvik-cli/" + Version,
      .AttemptTimeout = options.AttemptTimeout,
  }));
}

core::Result<UserProfile> Client::Me() const {
  // Unlike the other operations, a failed status here gives a typed AuthError built from the
  // status alone, not a text message.
  return dataOf<UserProfile>(checked(transport_->Send("GET", "/cli/me"),
                                     [](const auto& r) { return AuthError{r.Status}.ToError(); }));
}

core::Result<std::vector<Service>> Client::ListServices() const {
  return dataOf<std::vector<Service>>(
      checked(transport_->Send("GET", "/cli/services"),
              [](const auto& r) { return statusError("erreur liste services", r); }));
}

core::Result<std::vector<Domain>> Client::ListDomains(std::string_view serviceUUID) const {
  return dataOf<std::vector<Domain>>(
      checked(transport_->Send("GET", servicePath(serviceUUID) + "/domains"),
              [](const auto& r) { return statusError("erreur liste domaines", r); }));
}

core::Result<Domain> Client::CreateDomain(std::string_view serviceUUID, std::string_view subdomain,
                                          std::string_view rootDomain) const {
  core::JSON body = {{"subdomain", subdomain}};
  // An empty root domain is left out of the body rather than sent as "".
  if (!rootDomain.empty()) body["root_domain"] = rootDomain;
  return dataOf<Domain>(
      checked(transport_->Send("POST", servicePath(serviceUUID) + "/domains", core::DumpJSON(body)),
              [](const auto& r) { return statusBodyError("erreur création sous-domaine", r); }));
}

core::Status Client::SetupDocRoot(std::string_view serviceUUID, std::string_view domain,
                                  std::string_view docroot) const {
  core::JSON body = {{"domain", domain}};
  if (!docroot.empty()) body["docroot"] = docroot;
  return sent(checked(transport_->Send("POST", servicePath(serviceUUID) + "/domains/setup-docroot",
                                       core::DumpJSON(body)),
                      [](const auto& r) { return statusBodyError("erreur setup-docroot", r); }));
}

core::Result<DeployInfo> Client::GetDeployInfo(std::string_view serviceUUID,
                                               std::string_view domain) const {
  // The domain is escaped as its own segment too, like the UUID.
  const std::string path =
      servicePath(serviceUUID) + "/domains/" + EscapePathSegment(domain) + "/deploy-info";
  return dataOf<DeployInfo>(checked(transport_->Send("GET", path), [](const auto& r) {
    return statusError("erreur deploy-info", r);
  }));
}

core::Result<GitDeployKey> Client::GetGitDeployKey(std::string_view serviceUUID) const {
  return dataOf<GitDeployKey>(checked(
      transport_->Send("GET", servicePath(serviceUUID) + "/git-deploy-key"), [](const auto& r) {
        return statusBodyError("erreur génération clé de déploiement Git", r);
      }));
}

core::Result<SSHKeyRegistered> Client::RegisterSSHKey(std::string_view name,
                                                      std::string_view publicKey) const {
  const core::JSON body = {{"name", name}, {"public_key", publicKey}};
  return dataOf<SSHKeyRegistered>(
      checked(transport_->Send("POST", "/cli/ssh-keys", core::DumpJSON(body)),
              [](const auto& r) { return statusBodyError("erreur enregistrement clé SSH", r); }));
}

core::Status Client::LogDeploy(const DeployLogPayload& payload) const {
  core::JSON body = {
      {"service_uuid", payload.ServiceUUID},
      {"domain", payload.Domain},
      {"environment", payload.Environment},
      {"branch", payload.Branch},
  };
  // commit_sha and error_message are left out when empty; type, duration_seconds and status are
  // always sent.
  if (!payload.CommitSHA.empty()) body["commit_sha"] = payload.CommitSHA;
  body["type"] = payload.Type;
  body["duration_seconds"] = payload.DurationSeconds;
  body["status"] = payload.Status;
  if (!payload.ErrorMessage.empty()) body["error_message"] = payload.ErrorMessage;
  return sent(checked(transport_->Send("POST", "/cli/deploys", core::DumpJSON(body)),
                      [](const auto& r) { return statusError("erreur log deploy", r); }));
}

core::Result<DeployPage> Client::ListDeploys(std::int64_t page, std::int64_t perPage) const {
  // Page numbers are written as given, with no range check here.
  const std::string path = fmt::format("/cli/deploys?page={}&per_page={}", page, perPage);
  auto envelope = envelopeOf<std::vector<DeployRecord>>(
      checked(transport_->Send("GET", path),
              [](const auto& r) { return statusError("erreur historique déploiements", r); }));
  if (!envelope) return core::Fail(envelope.error());
  // The records and the envelope's Meta are returned together so the caller can page on.
  return DeployPage{std::move(envelope->Data), envelope->Meta};
}

}  // namespace brenvik::api
