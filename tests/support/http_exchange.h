#pragma once

#include <string>

namespace brenvik::testing {

// Sends `request` (raw HTTP) to 127.0.0.1:`port` on a fresh connection and returns everything
// the server sends until it closes the connection. Throws std::runtime_error when it cannot
// connect.
std::string HttpExchange(int port, const std::string& request);

}  // namespace brenvik::testing
