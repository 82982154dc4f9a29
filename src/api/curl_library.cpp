/*
 * Caps response bodies in two places: CURLOPT_MAXFILESIZE_LARGE refuses a body whose announced
 * length is over the limit, and appendBounded stops a body that grows past it while arriving.
 * TransferError reports both cases with one message.
 */
#include "api/curl_library.h"

#include "core/text.h"

namespace brenvik::api {

namespace {

std::size_t appendBounded(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;
  // The check comes before the append, so `text` never exceeds the limit: with 10 bytes short of
  // 32 MiB held, a 16 KiB chunk is refused whole.
  if (sink.text.size() + bytes > kMaxBodyBytes) {
    sink.tooLarge = true;
    return 0;  // less than given: libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  sink.text.append(data, bytes);
  return bytes;
}

}  // namespace

void ReceiveBody(const CurlLibrary& curl, CURL* handle, BodySink& sink) {
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBounded);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
}

core::Error TransferError(std::string_view verb, std::string_view url, const CurlLibrary& curl,
                          CURLcode code, const char* detail, const BodySink& body) {
  const std::string request = fmt::format("{} {}", verb, core::Quote(core::RedactedURL(url)));
  // Example: kMaxBodyBytes >> 20 is 32, giving "plus de 32 Mio".
  if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return core::Error::WithPayload(
        fmt::format("{}: réponse trop volumineuse (plus de {} Mio)", request, kMaxBodyBytes >> 20),
        ResponseTooLarge{});
  }
  // An empty detail buffer falls back to libcurl's generic text for the code.
  return core::Errorf("{}: {}", request, detail[0] != '\0' ? detail : curl.easy_strerror(code));
}

}  // namespace brenvik::api
