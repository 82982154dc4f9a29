#include "api/transport.h"

#include <array>
#include <thread>

#include "core/text.h"

namespace brenvik::api {

namespace {

constexpr int kMaxAttempts = 3;
constexpr auto kRetryWait = std::chrono::milliseconds(300);
constexpr std::size_t kMaxIdleHandles = 4;

// A header value on one line, whatever the stored text holds.
std::string oneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// "GET" as Go's HTTP client names it in errors: "Get".
std::string methodName(std::string_view method) {
  std::string out = core::ToLower(method);
  if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// The request's headers, freed with the request.
class HeaderList {
 public:
  HeaderList(const CurlLibrary& curl, const std::vector<std::string>& lines) : curl_(curl) {
    for (const std::string& line : lines) list_ = curl_.slist_append(list_, line.c_str());
  }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_.slist_free_all(list_); }
  curl_slist* get() const { return list_; }

 private:
  const CurlLibrary& curl_;
  curl_slist* list_ = nullptr;
};

}  // namespace

struct Transport::Share {
  const CurlLibrary& curl;
  CURLSH* handle;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  explicit Share(const CurlLibrary& library) : curl(library), handle(curl.share_init()) {
    curl.share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl.share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl.share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl.share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { curl.share_cleanup(handle); }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

Transport::Transport(TransportSettings settings) : settings_(std::move(settings)) {
  headers_ = {
      "Accept: application/json", "Content-Type: application/json",
      "User-Agent: " + oneLine(settings_.UserAgent),
      "Expect:",  // no "100-continue" round trip before a body
  };
  if (!core::TrimSpace(settings_.Token).empty()) {
    headers_.push_back("Authorization: Bearer " + oneLine(settings_.Token));
  }
}

Transport::~Transport() {
  if (!share_) return;
  for (CURL* handle : idle_) share_->curl.easy_cleanup(handle);
  idle_.clear();
}

core::Status Transport::ready() const {
  std::call_once(readyOnce_, [this] {
    auto curl = LoadCurl();
    if (curl) {
      share_ = std::make_unique<Share>(**curl);
    } else {
      readiness_ = core::Fail(curl.error());
    }
  });
  return readiness_;
}

CURL* Transport::acquire() const {
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      share_->curl.easy_reset(handle);
      return handle;
    }
  }
  return share_->curl.easy_init();
}

void Transport::release(CURL* handle) const {
  std::lock_guard lock(poolMutex_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(handle);
  } else {
    share_->curl.easy_cleanup(handle);
  }
}

core::Result<HTTPResponse> Transport::attempt(std::string_view method, const std::string& url,
                                              const std::string& body) const {
  const CurlLibrary& curl = share_->curl;
  CURL* handle = acquire();
  if (handle == nullptr) {
    return core::Fail(core::Errorf("{} {}: out of memory", methodName(method), core::Quote(url)));
  }
  const HeaderList headers(curl, headers_);
  HTTPResponse response;
  BodySink received;
  char detail[CURL_ERROR_SIZE] = {};
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  // A path parameter of "." or ".." is one segment, not a step up: no dot-segment removal.
  curl.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl.easy_setopt(handle, CURLOPT_SHARE, share_->handle);
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.AttemptTimeout.count()));
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // the in-memory cookie jar
  ReceiveBody(curl, handle, received);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  if (method == "POST") {
    curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    // libcurl silently sends a request again when a reused connection turns out to be closed,
    // even after the server may have acted on it; a POST goes on a new connection so that it is
    // sent exactly once.
    curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  } else if (method == "HEAD") {
    curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
  }

  const CURLcode code = curl.easy_perform(handle);
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.Status);
  // The pooled handle must not keep pointers into this frame.
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  // Nor its list of cookie files: libcurl 7.88 keeps it across transfers and loses it, unfreed,
  // when the handle is reset. The jar itself lives in the share.
  curl.easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
  release(handle);
  if (code != CURLE_OK) {
    return core::Fail(TransferError(methodName(method), url, curl, code, detail, received));
  }
  response.Body = std::move(received.text);
  return response;
}

core::Result<HTTPResponse> Transport::Send(std::string_view method, std::string_view path,
                                           const std::string& body) const {
  if (auto loaded = ready(); !loaded) return core::Fail(loaded.error());
  const std::string url = settings_.BaseURL + std::string(path);
  const bool idempotent = method == "GET" || method == "HEAD";
  for (int attempt = 1;; ++attempt) {
    auto outcome = this->attempt(method, url, body);
    const bool failed = !outcome || outcome->Status >= 500;
    const bool tooLarge = !outcome && core::Find<ResponseTooLarge>(outcome.error()) != nullptr;
    if (!idempotent || !failed || tooLarge || attempt == kMaxAttempts) {
      if (outcome && outcome->Status >= 400) outcome->Body = withoutToken(outcome->Body);
      return outcome;
    }
    std::this_thread::sleep_for(kRetryWait);
  }
}

// Error bodies end up in error texts; a server or proxy that echoes the request's headers must
// not put the token on the user's screen or in a log.
std::string Transport::withoutToken(std::string text) const {
  const std::string token(core::TrimSpace(settings_.Token));
  if (token.empty()) return text;
  for (auto pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos + 3)) {
    text.replace(pos, token.size(), "***");
  }
  return text;
}

std::string EscapePathSegment(std::string_view segment) {
  static constexpr std::string_view kKept = "-_.~$&+:=@";
  std::string out;
  for (const char c : segment) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace brenvik::api
