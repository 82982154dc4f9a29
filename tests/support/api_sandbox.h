#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/sandbox_server.h"

namespace brenvik::testing {

// One request the sandbox API received.
struct SandboxRequest {
  std::string method;
  std::string path;   // raw, as sent (percent-escapes kept), without the query
  std::string query;  // raw, without "?"
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string body;

  // The header's value, empty when absent (`name` in lower case).
  std::string Header(const std::string& name) const;
};

// A failure the sandbox applies to the requests it matches (see sandbox/api_server.py).
struct SandboxFault {
  std::string method{};               // empty: any method
  std::string path{};                 // raw path such as "/api/v1/cli/me"; empty: any path
  int times = 0;                      // 0: every matching request; N: only the next N
  int delayMs = 0;                    // wait before answering
  std::optional<int> status{};        // answer this status...
  std::optional<std::string> body{};  // ...with this raw body (default empty)
  std::map<std::string, std::string> headers{};  // ...and these extra headers ("Location")
  std::string action{};  // "drop": close with no answer; "truncate": half a body
  int floodMiB = 0;      // answer 200 with a body of that many MiB, length untold
};

// The provider API stand-in (sandbox/api_server.py), started on 127.0.0.1 and a free port for
// the life of the object, with its default state (a user, two services, domains with a "main"
// one, 45 deploys...). The constructor returns once the server accepts connections; the
// destructor stops it (so does the end of the thread that made it: make it on the test's own
// thread). Everything throws std::runtime_error on failure.
//
//   ApiSandbox sandbox;
//   auto client = api::New(sandbox.BaseURL(), sandbox.Token());
//   sandbox.AddFault({.method = "GET", .path = sandbox.Path("/cli/me"), .times = 2,
//                     .status = 503});
//   ... client.Me() ...
//   EXPECT_EQ(sandbox.Requests().size(), 3u);
//
// End-to-end tests of the program point it at the sandbox through the settings file:
// {"token": sandbox.Token(), "api_url": sandbox.BaseURL()} in BRENVIK_CONFIG_DIR/config.json.
class ApiSandbox {
 public:
  static constexpr const char* kToken = "bvk_sandbox_token";

  // `authorizedKeys`: a file that registered SSH public keys are appended to (none if empty).
  explicit ApiSandbox(const std::string& token = kToken, const std::string& authorizedKeys = "");
  ApiSandbox(const ApiSandbox&) = delete;
  ApiSandbox& operator=(const ApiSandbox&) = delete;

  int Port() const { return server_.Port(); }
  // "http://127.0.0.1:<port>/api/v1"
  std::string BaseURL() const;
  // The raw request path of an API path: Path("/cli/me") == "/api/v1/cli/me".
  static std::string Path(const std::string& apiPath);
  const std::string& Token() const { return token_; }

  core::JSON State() const;
  void SetState(const core::JSON& state);   // replaces everything
  void PatchState(const core::JSON& keys);  // replaces the top-level keys given
  void AddFault(const SandboxFault& fault);
  void ClearFaults();
  std::vector<SandboxRequest> Requests() const;
  // The requests received for an API path ("/cli/deploys"), oldest first.
  std::vector<SandboxRequest> RequestsFor(const std::string& apiPath) const;
  void ClearRequests();
  // Default state, no requests, no faults.
  void Reset();

 private:
  core::JSON control(const std::string& method, const std::string& what,
                     const std::string& body = "") const;

  std::string token_;
  SandboxServer server_;
};

}  // namespace brenvik::testing
