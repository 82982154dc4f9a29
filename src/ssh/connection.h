#pragma once

#include "ssh/client.h"
#include "ssh/handles.h"

namespace brenvik::ssh {

struct SSHClient::Connection {
  SessionHandle session;
};

}  // namespace brenvik::ssh
