#include "api/curl_library.h"

namespace brenvik::api {

std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

std::string FailureText(const CurlLibrary& curl, CURLcode code, const char* detail) {
  return detail[0] != '\0' ? detail : curl.easy_strerror(code);
}

}  // namespace brenvik::api
