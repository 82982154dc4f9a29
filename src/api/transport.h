#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/curl_library.h"
#include "core/error.h"

namespace brenvik::api {

struct HTTPResponse {
  long Status = 0;
  std::string Body;
};

struct TransportSettings {
  std::string BaseURL;  // without trailing slashes
  std::string Token;    // sent as a bearer token unless blank
  std::string UserAgent;
  std::chrono::milliseconds AttemptTimeout{30000};
};

// The HTTP side of a Client, on libcurl (loaded on the first request). Safe to use from several
// threads at once: cookies, the DNS cache and TLS sessions are kept in one share guarded by
// locks, and each request borrows an easy handle from a small pool (a handle keeps its
// connections, so reuse keeps them warm). Connections are not put in the share: libcurl
// documents that as unsafe across threads.
class Transport {
 public:
  explicit Transport(TransportSettings settings);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  ~Transport();

  // Sends `method` to the base URL followed by `path`, with `body` (POST only) as JSON. GET and
  // HEAD are tried up to three times, 300 ms apart, while they fail at the transport level or
  // are answered with a status of 500 or more; the last outcome is returned. A transport failure
  // is an error naming the method and URL, never the token; the body of an answer with a status
  // of 400 or more comes back with the token masked. An answer over kMaxBodyBytes fails at once
  // (ResponseTooLarge), without another try.
  core::Result<HTTPResponse> Send(std::string_view method, std::string_view path,
                                  const std::string& body = {}) const;

 private:
  struct Share;

  core::Status ready() const;
  core::Result<HTTPResponse> attempt(std::string_view method, const std::string& url,
                                     const std::string& body) const;
  std::string withoutToken(std::string text) const;
  CURL* acquire() const;
  void release(CURL* handle) const;

  TransportSettings settings_;
  std::vector<std::string> headers_;
  mutable std::once_flag readyOnce_;
  mutable std::unique_ptr<Share> share_;  // set once by ready(), then only read
  mutable core::Status readiness_;
  mutable std::mutex poolMutex_;
  mutable std::vector<CURL*> idle_;
};

// One URL path segment: letters, digits, "-", "_", ".", "~", "$", "&", "+", ":", "=", "@" kept;
// every other byte as "%XX" (upper-case hexadecimal), "/" and " " included.
std::string EscapePathSegment(std::string_view segment);

}  // namespace brenvik::api
