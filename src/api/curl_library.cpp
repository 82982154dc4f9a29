#include "api/curl_library.h"

#include <mutex>

#include "os/dynamic_library.h"

namespace brenvik::api {

namespace {

template <typename T>
core::Status resolve(const os::DynamicLibrary& library, const char* name, T& out) {
  auto function = library.Function<T>(name);
  if (!function) return core::Fail(function.error());
  out = *function;
  return {};
}

core::Result<CurlLibrary> load() {
  auto library = os::DynamicLibrary::Open("libcurl.so.4");
  if (!library) return core::Fail(library.error());

  decltype(&::curl_global_init) globalInit = nullptr;
  CurlLibrary curl{};
  for (auto status : {
           resolve(*library, "curl_global_init", globalInit),
           resolve(*library, "curl_easy_init", curl.easy_init),
           resolve(*library, "curl_easy_setopt", curl.easy_setopt),
           resolve(*library, "curl_easy_perform", curl.easy_perform),
           resolve(*library, "curl_easy_getinfo", curl.easy_getinfo),
           resolve(*library, "curl_easy_reset", curl.easy_reset),
           resolve(*library, "curl_easy_cleanup", curl.easy_cleanup),
           resolve(*library, "curl_easy_strerror", curl.easy_strerror),
           resolve(*library, "curl_share_init", curl.share_init),
           resolve(*library, "curl_share_setopt", curl.share_setopt),
           resolve(*library, "curl_share_cleanup", curl.share_cleanup),
           resolve(*library, "curl_slist_append", curl.slist_append),
           resolve(*library, "curl_slist_free_all", curl.slist_free_all),
       }) {
    if (!status) return core::Fail(status.error());
  }
  if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return core::Fail(core::Errorf("initialisation de libcurl : {}", curl.easy_strerror(code)));
  }
  return curl;
}

}  // namespace

core::Result<const CurlLibrary*> LoadCurl() {
  static std::once_flag once;
  static core::Result<CurlLibrary> loaded = core::Fail(core::Error(""));
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) return core::Fail(loaded.error());
  return &*loaded;
}

}  // namespace brenvik::api
