#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::api {

// The libcurl functions the transport uses. libcurl and its dependency chain (TLS, HTTP/2, …)
// cost more to load than the rest of the program, so they are loaded on the first request
// rather than at every start of the program.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// libcurl, loaded and globally initialised once per process on the first call; the same
// outcome (the functions or the loading error) for every later call.
core::Result<const CurlLibrary*> LoadCurl();

// The most of a response body that is read: a bigger answer is refused, not held in memory,
// whatever the server sends.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{32} << 20;

// Where a transfer's body goes: `text`, up to kMaxBodyBytes; past that the transfer stops and
// `tooLarge` is set.
struct BodySink {
  std::string text;
  bool tooLarge = false;
};

// Sends `handle`'s body to `sink`, and refuses at once a body whose announced length is over
// the limit.
void ReceiveBody(const CurlLibrary& curl, CURL* handle, BodySink& sink);

// Kind of the error of an answer over the size limit: trying again would bring the same.
struct ResponseTooLarge {};

// The error of a failed transfer: "<verb> \"<url>\": <why>", the URL's user information masked.
// Why is libcurl's detail or, for an answer over the size limit, "réponse trop volumineuse
// (plus de 32 Mio)" with the ResponseTooLarge payload.
core::Error TransferError(std::string_view verb, std::string_view url, const CurlLibrary& curl,
                          CURLcode code, const char* detail, const BodySink& body);

}  // namespace brenvik::api
