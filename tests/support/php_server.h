#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace brenvik::testing {

// What a web server answered.
struct HttpAnswer {
  int status = 0;
  std::string body;
};

// PHP's built-in web server (`php -S`) on 127.0.0.1 and a port of the system's choosing, serving
// `docroot` as `user` (the sandbox hosting account, whose files the application writes), so that
// a deployed site can be fetched the way a visitor would. The constructor returns once the server
// accepts connections and throws std::runtime_error with its log when it does not come up; the
// destructor stops it.
class PhpServer {
 public:
  PhpServer(const std::filesystem::path& docroot, const std::string& user);
  PhpServer(const PhpServer&) = delete;
  PhpServer& operator=(const PhpServer&) = delete;
  ~PhpServer();

  int port() const { return port_; }
  // GET of `path` ("/", "/css/style.css"...), read to the end; throws std::runtime_error when
  // nothing answers.
  HttpAnswer Get(const std::string& path = "/") const;
  // What the server logged so far (one line per request, PHP's warnings).
  std::string log() const;

 private:
  void stop();

  TempDir state_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brenvik::testing
