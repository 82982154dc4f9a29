#include "api/fetch.h"

#include <charconv>

#include "api/curl_library.h"
#include "core/text.h"

namespace brenvik::api {

namespace {

// Follows the header blocks libcurl reports (one per response, redirects included) to tell
// whether the final response's headers have arrived.
struct HeaderProgress {
  long status = 0;
  bool location = false;
  bool finalHeadersArrived = false;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::ToLower(text.substr(0, prefix.size())) == prefix;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* sink) {
  auto& progress = *static_cast<HeaderProgress*>(sink);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 302 Found", "HTTP/2 200": a new response begins.
    const auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    }
    progress = HeaderProgress{.status = status};
  } else if (core::TrimSpace(line).empty()) {
    // The end of a block. Informational answers and redirects that will be followed are not
    // the final response.
    const bool followed = progress.status >= 300 && progress.status < 400 && progress.location;
    progress.finalHeadersArrived = progress.status >= 200 && !followed;
  } else if (startsWithNoCase(line, "location:")) {
    progress.location = true;
  }
  return size * count;
}

}  // namespace

core::Result<FetchedResponse> Fetch(const std::string& url, std::chrono::milliseconds limit) {
  auto loaded = LoadCurl();
  if (!loaded) return core::Fail(loaded.error());
  const CurlLibrary& curl = **loaded;
  CURL* handle = curl.easy_init();
  if (handle == nullptr) return core::Fail(core::Errorf("Get {}: out of memory", core::Quote(url)));

  FetchedResponse response;
  BodySink body;
  HeaderProgress progress;
  char detail[CURL_ERROR_SIZE] = {};
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A proxy's answer to CONNECT is not the server's response.
  curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &progress);
  ReceiveBody(curl, handle, body);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl.easy_perform(handle);
  curl.easy_cleanup(handle);

  response.Body = std::move(body.text);
  if (code == CURLE_OK || progress.finalHeadersArrived) response.Status = progress.status;
  if (code == CURLE_OK) return response;
  core::Error failure = TransferError("Get", url, curl, code, detail, body);
  if (!progress.finalHeadersArrived) return core::Fail(std::move(failure));
  response.BodyError = std::move(failure);
  return response;
}

}  // namespace brenvik::api
