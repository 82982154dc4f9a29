#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brenvik::testing {

// A server of sandbox/ (a Python script) running for the life of the object, on 127.0.0.1 and a
// free port: the script is given "--port 0" after `args` and must print "READY <port>" once it
// accepts connections. The constructor returns then; the destructor stops it (so does the end of
// the thread that made it: make it on the test's own thread). Throws std::runtime_error when the
// server does not start.
class SandboxServer {
 public:
  // `script`: a file name under sandbox/ ("api_server.py").
  SandboxServer(const std::string& script, const std::vector<std::string>& args);
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;
  ~SandboxServer() { Stop(); }

  int Port() const { return port_; }
  // Stops the server now; its port then refuses connections.
  void Stop();

 private:
  std::string name_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace brenvik::testing
