/*
 * Drives the sandbox API server from tests. The constructor starts api_server.py through
 * SandboxServer with the token and an optional authorized-keys file. Every state, fault and
 * request-log method goes through control, which sends one raw HTTP/1.1 request to the server's
 * /__sandbox/ endpoints on a fresh connection and parses the JSON answer. Any non-200 reply
 * throws, so callers check nothing themselves. BaseURL and Path share the "/api/v1" prefix, so the
 * addresses handed to the program and the paths logged by the server stay consistent.
 */
#include "support/api_sandbox.h"

#include <stdexcept>

#include "support/http_exchange.h"

namespace brenvik::testing {

namespace {

constexpr const char* kPrefix = "/api/v1";

// The flag pair is added only for a non-empty path, so by default the server gets just "--token
// <token>".
std::vector<std::string> serverArgs(const std::string& token, const std::string& authorizedKeys) {
  std::vector<std::string> args = {"--token", token};
  if (!authorizedKeys.empty()) args.insert(args.end(), {"--authorized-keys", authorizedKeys});
  return args;
}

}  // namespace

std::string SandboxRequest::Header(const std::string& name) const {
  const auto it = headers.find(name);
  // The lookup is exact, so `name` must already be lower case. A missing header and an empty one
  // both give "".
  return it == headers.end() ? "" : it->second;
}

ApiSandbox::ApiSandbox(const std::string& token, const std::string& authorizedKeys)
    : token_(token), server_("api_server.py", serverArgs(token, authorizedKeys)) {}

std::string ApiSandbox::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + kPrefix;
}

std::string ApiSandbox::Path(const std::string& apiPath) { return kPrefix + apiPath; }

core::JSON ApiSandbox::control(const std::string& method, const std::string& what,
                               const std::string& body) const {
  // "Connection: close" lets HttpExchange read until the server hangs up. Content-Length is the
  // body's byte count, which is 0 for the calls that pass no body.
  const std::string request = method + " /__sandbox/" + what +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string answer = HttpExchange(Port(), request);
  const auto split = answer.find("\r\n\r\n");
  // The status code is read at offset 9, just after "HTTP/1.x ": "HTTP/1.1 200 OK" gives "200".
  // Any other code, or an answer with no blank line ending the headers, throws with the whole
  // answer attached.
  if (!answer.starts_with("HTTP/1.") || split == std::string::npos ||
      answer.substr(9, 3) != "200") {
    throw std::runtime_error("api sandbox: " + method + " " + what + " failed: " + answer);
  }
  // Everything after the blank line is parsed as JSON. The setters and Clear/Reset methods discard
  // this result.
  return core::JSON::parse(answer.substr(split + 4));
}

core::JSON ApiSandbox::State() const { return control("GET", "state"); }

void ApiSandbox::SetState(const core::JSON& state) { control("PUT", "state", state.dump()); }

void ApiSandbox::PatchState(const core::JSON& keys) { control("PATCH", "state", keys.dump()); }

void ApiSandbox::AddFault(const SandboxFault& fault) {
  core::JSON rule = core::JSON::object();
  // Only the fields that are set go into the rule, so the server's defaults apply to the rest. For
  // example, {.method = "GET", .times = 2, .status = 503} sends just the keys method, times and
  // status.
  if (!fault.method.empty()) rule["method"] = fault.method;
  if (!fault.path.empty()) rule["path"] = fault.path;
  if (fault.times > 0) rule["times"] = fault.times;
  if (fault.delayMs > 0) rule["delay_ms"] = fault.delayMs;
  if (fault.status) rule["status"] = *fault.status;
  if (fault.body) rule["body"] = *fault.body;
  // Each extra header becomes a member of a nested "headers" object, which is created on its first
  // use.
  for (const auto& [name, value] : fault.headers) rule["headers"][name] = value;
  if (!fault.action.empty()) rule["action"] = fault.action;
  if (fault.floodMiB > 0) rule["flood_mb"] = fault.floodMiB;
  control("POST", "faults", rule.dump());
}

void ApiSandbox::ClearFaults() { control("DELETE", "faults"); }

std::vector<SandboxRequest> ApiSandbox::Requests() const {
  std::vector<SandboxRequest> requests;
  for (const core::JSON& r : control("GET", "requests")) {
    // Each logged record must carry method, path, query and body as strings. The headers slot
    // starts empty and is filled just below.
    SandboxRequest request{r["method"].get<std::string>(),
                           r["path"].get<std::string>(),
                           r["query"].get<std::string>(),
                           {},
                           r["body"].get<std::string>()};
    for (const auto& [name, value] : r["headers"].items()) {
      request.headers[name] = value.get<std::string>();
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<SandboxRequest> ApiSandbox::RequestsFor(const std::string& apiPath) const {
  std::vector<SandboxRequest> found;
  for (SandboxRequest& request : Requests()) {
    // The comparison is exact against the prefixed raw path, query excluded. A request sent with
    // percent-escapes only matches an apiPath written the same way.
    if (request.path == Path(apiPath)) found.push_back(std::move(request));
  }
  return found;
}

void ApiSandbox::ClearRequests() { control("DELETE", "requests"); }

void ApiSandbox::Reset() { control("POST", "reset"); }

}  // namespace brenvik::testing
