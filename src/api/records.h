#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brenvik::api {

// Records of the provider's API. Received records ignore unknown JSON keys and keep zero values
// for missing or null ones.

struct UserProfile {
  std::string Name;
  std::string Email;
  std::string Plan;

  bool operator==(const UserProfile&) const = default;
};

struct Service {
  std::string UUID;
  std::string Domain;
  std::string Plan;
  std::string Status;
  std::string Type;

  bool operator==(const Service&) const = default;
};

struct Domain {
  std::string Domain;  // fully qualified name
  std::string Type;    // "main" for the account's primary domain
  std::string Directory;
  std::string AppDirectory;

  bool operator==(const api::Domain&) const = default;
};

struct DeployInfo {
  std::string SSHHost;
  std::int64_t SSHPort = 0;  // 0: the SSH default, 22
  std::string AppDir;
  std::string PHPBin;
  std::string PublicDir;
  std::string CpanelUser;

  bool operator==(const DeployInfo&) const = default;
};

struct GitDeployKey {
  std::string PublicKey;
  bool Generated = false;  // created by this request: the user still has to add it to GitHub
  bool KnownHostRegistered = false;

  bool operator==(const GitDeployKey&) const = default;
};

struct SSHKeyRegistered {
  std::string Name;
  std::string Fingerprint;
  std::string Status;  // "failed", "partial", anything else: copied to every service
  std::vector<std::string> SyncErrors;

  bool operator==(const SSHKeyRegistered&) const = default;
};

// Sent to the deploy history; CommitSHA and ErrorMessage are left out when empty.
struct DeployLogPayload {
  std::string ServiceUUID;
  std::string Domain;
  std::string Environment;
  std::string Branch;
  std::string CommitSHA;
  std::string Type;
  std::int64_t DurationSeconds = 0;
  std::string Status;
  std::string ErrorMessage;

  bool operator==(const DeployLogPayload&) const = default;
};

struct DeployRecord {
  std::int64_t ID = 0;
  std::string ServiceUUID;
  std::string Domain;
  std::string Environment;
  std::string Branch;
  std::string CommitSHA;
  std::string Type;
  std::int64_t DurationSeconds = 0;
  std::string Status;
  std::string DeployedAt;  // as the provider formats it
  std::string ErrorMessage;

  bool operator==(const DeployRecord&) const = default;
};

// The pagination block of a list answer.
struct ListMeta {
  std::int64_t CurrentPage = 0;
  std::int64_t PerPage = 0;
  std::int64_t Total = 0;
  std::int64_t LastPage = 0;

  bool operator==(const ListMeta&) const = default;
};

// The envelope around every JSON answer: {"data": …, "message": …, "meta": {…}}.
template <typename T>
struct APIResponse {
  T Data{};
  std::string Message;
  ListMeta Meta;
};

// One page of the deploy history.
struct DeployPage {
  std::vector<DeployRecord> Deploys;
  ListMeta Meta;
};

}  // namespace brenvik::api
