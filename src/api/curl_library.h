#pragma once

#include <curl/curl.h>

#include <string>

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

// A CURLOPT_WRITEFUNCTION that appends what arrives to the std::string given as its data.
std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* text);

// Why a transfer failed: the error buffer's detail when libcurl filled it, else the code's text.
std::string FailureText(const CurlLibrary& curl, CURLcode code, const char* detail);

}  // namespace brenvik::api
