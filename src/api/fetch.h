#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error.h"

namespace brenvik::api {

// What a plain GET brought back once a response arrived.
struct FetchedResponse {
  long Status = 0;
  std::string Body;
  // Set when the body could not be read whole (connection lost, time limit, more than
  // kMaxBodyBytes): Body is then what arrived.
  std::optional<core::Error> BodyError;
};

// A GET of `url` the way a bare HTTP client makes it, for files outside the provider's API:
// redirects followed (10 at most), proxies taken from the environment, no header of the
// program's own, no credentials. `limit` bounds the whole exchange: connection, redirects,
// headers and body. Only http and https addresses are fetched.
//
// Fails when no response arrived (name resolution, connection, TLS, time limit or too many
// redirects before the final headers), with an error naming the URL; a failure after the final
// response's headers is that response's BodyError instead.
core::Result<FetchedResponse> Fetch(const std::string& url, std::chrono::milliseconds limit);

}  // namespace brenvik::api
