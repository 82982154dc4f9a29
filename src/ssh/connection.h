#pragma once

#include <string_view>

#include "core/error.h"
#include "ssh/client.h"
#include "ssh/handles.h"

namespace brenvik::ssh {

struct SSHClient::Connection {
  SessionHandle session;
};

// The library's last error on `session`, or `fallback` when it reports none.
core::Error sessionError(ssh_session session, std::string_view fallback);

}  // namespace brenvik::ssh
