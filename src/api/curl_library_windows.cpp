#include "api/curl_library.h"
#include "os/dynamic_library.h"

// The Windows build links libcurl statically (one executable, TLS through Windows' own
// Schannel): the table is filled from the linked functions.

namespace brenvik::api {

namespace {

core::Result<CurlLibrary> linked() {
  if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return core::Fail(core::Errorf("initialisation de libcurl : {}", curl_easy_strerror(code)));
  }
  return CurlLibrary{
      &curl_easy_init,    &curl_easy_setopt,   &curl_easy_perform,  &curl_easy_getinfo,
      &curl_easy_reset,   &curl_easy_cleanup,  &curl_easy_strerror, &curl_share_init,
      &curl_share_setopt, &curl_share_cleanup, &curl_slist_append,  &curl_slist_free_all,
  };
}

}  // namespace

core::Result<const CurlLibrary*> LoadCurl() { return os::LoadOnce<linked>(); }

}  // namespace brenvik::api
