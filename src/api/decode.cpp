/*
 * Implements the Decode overloads that turn JSON objects into the API records, each by chaining
 * core::JSONFields over the record's keys and returning the Status from Done. Each JSON key fills
 * one member of the same record; DeployInfo alone reworks its values after decoding, cleaning its
 * two directory paths.
 */
#include "api/decode.h"

#include "core/text.h"

namespace brenvik::api {

using core::JSON;
using core::JSONFields;

core::Status Decode(const JSON& value, UserProfile& out) {
  return JSONFields(value, "UserProfile")
      .Field("name", out.Name)
      .Field("email", out.Email)
      .Field("plan", out.Plan)
      .Done();
}

core::Status Decode(const JSON& value, Service& out) {
  return JSONFields(value, "Service")
      .Field("uuid", out.UUID)
      .Field("domain", out.Domain)
      .Field("plan", out.Plan)
      .Field("status", out.Status)
      .Field("type", out.Type)
      .Done();
}

// Directory and AppDirectory are kept exactly as sent; only DeployInfo's paths go through
// core::CleanPath.
core::Status Decode(const JSON& value, Domain& out) {
  return JSONFields(value, "Domain")
      .Field("domain", out.Domain)
      .Field("type", out.Type)
      .Field("directory", out.Directory)
      .Field("app_directory", out.AppDirectory)
      .Done();
}

// The Status is held rather than returned at once, so both paths are cleaned even when a field
// failed to decode, and the caller still receives that failure afterwards.
core::Status Decode(const JSON& value, DeployInfo& out) {
  auto decoded = JSONFields(value, "DeployInfo")
                     .Field("ssh_host", out.SSHHost)
                     .Field("ssh_port", out.SSHPort)
                     .Field("app_directory", out.AppDir)
                     .Field("php_bin", out.PHPBin)
                     .Field("public_dir", out.PublicDir)
                     .Field("cpanel_user", out.CpanelUser)
                     .Done();
  // The deploys check these directories, name their siblings and empty them: one spelling for
  // all, or "<home>/." would pass a check as the home and be emptied as written.
  out.AppDir = core::CleanPath(out.AppDir);
  out.PublicDir = core::CleanPath(out.PublicDir);
  return decoded;
}

core::Status Decode(const JSON& value, GitDeployKey& out) {
  return JSONFields(value, "GitDeployKey")
      .Field("public_key", out.PublicKey)
      .Field("generated", out.Generated)
      .Field("known_host_registered", out.KnownHostRegistered)
      .Done();
}

// SyncErrors is read from a JSON array of strings; a missing or null key leaves it empty.
core::Status Decode(const JSON& value, SSHKeyRegistered& out) {
  return JSONFields(value, "SSHKeyRegistered")
      .Field("name", out.Name)
      .Field("fingerprint", out.Fingerprint)
      .Field("status", out.Status)
      .Field("sync_errors", out.SyncErrors)
      .Done();
}

// ID and DurationSeconds are integers; deployed_at stays the provider's text and is not parsed as
// a time.
core::Status Decode(const JSON& value, DeployRecord& out) {
  return JSONFields(value, "DeployRecord")
      .Field("id", out.ID)
      .Field("service_uuid", out.ServiceUUID)
      .Field("domain", out.Domain)
      .Field("environment", out.Environment)
      .Field("branch", out.Branch)
      .Field("commit_sha", out.CommitSHA)
      .Field("type", out.Type)
      .Field("duration_seconds", out.DurationSeconds)
      .Field("status", out.Status)
      .Field("deployed_at", out.DeployedAt)
      .Field("error_message", out.ErrorMessage)
      .Done();
}

// Filled from the envelope's "meta" block through the Nested reader in DecodeResponse.
core::Status Decode(const JSON& value, ListMeta& out) {
  return JSONFields(value, "ListMeta")
      .Field("current_page", out.CurrentPage)
      .Field("per_page", out.PerPage)
      .Field("total", out.Total)
      .Field("last_page", out.LastPage)
      .Done();
}

}  // namespace brenvik::api
