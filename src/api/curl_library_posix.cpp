/*
 * Fills the CurlLibrary function table at run time from the system's libcurl.so.4, resolving each
 * entry point by name, then runs libcurl's global initialisation. LoadCurl hands the load function
 * to os::LoadOnce and returns the pointer to the table it yields, or the first resolve or
 * initialisation failure.
 */
#include "api/curl_library.h"
#include "os/dynamic_library.h"

namespace brenvik::api {

namespace {

core::Result<CurlLibrary> load() {
  auto library = os::DynamicLibrary::Open("libcurl.so.4");
  if (!library) return core::Fail(library.error());

  // curl_global_init goes into a local, not the table: it is called once here, and the table has
  // no slot for it.
  decltype(&::curl_global_init) globalInit = nullptr;
  CurlLibrary curl{};
  // Every Resolve in the list runs before any status is checked, so the error returned is the
  // first failure in list order.
  for (auto status : {
           library->Resolve("curl_global_init", globalInit),
           library->Resolve("curl_easy_init", curl.easy_init),
           library->Resolve("curl_easy_setopt", curl.easy_setopt),
           library->Resolve("curl_easy_perform", curl.easy_perform),
           library->Resolve("curl_easy_getinfo", curl.easy_getinfo),
           library->Resolve("curl_easy_reset", curl.easy_reset),
           library->Resolve("curl_easy_cleanup", curl.easy_cleanup),
           library->Resolve("curl_easy_strerror", curl.easy_strerror),
           library->Resolve("curl_share_init", curl.share_init),
           library->Resolve("curl_share_setopt", curl.share_setopt),
           library->Resolve("curl_share_cleanup", curl.share_cleanup),
           library->Resolve("curl_slist_append", curl.slist_append),
           library->Resolve("curl_slist_free_all", curl.slist_free_all),
       }) {
    if (!status) return core::Fail(status.error());
  }
  // Runs only after every symbol resolved, so easy_strerror is there to describe a failing code.
  if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return core::Fail(core::Errorf("initialisation de libcurl : {}", curl.easy_strerror(code)));
  }
  return curl;
}

}  // namespace

core::Result<const CurlLibrary*> LoadCurl() { return os::LoadOnce<load>(); }

}  // namespace brenvik::api
