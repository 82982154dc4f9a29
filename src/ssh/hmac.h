#pragma once

// HMAC-SHA1, for the hashed host names of the known-hosts file ("|1|" salt "|" hash).

#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

// Makes HmacSha1 usable: loads what it needs once per process; later calls give the same
// outcome.
core::Status LoadHmacSha1();

// The 20-byte HMAC-SHA1 of `data` keyed by `key`, empty when it cannot be computed. Only after
// LoadHmacSha1 succeeded.
std::string HmacSha1(std::string_view key, std::string_view data);

}  // namespace brenvik::ssh
