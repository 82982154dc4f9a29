/*
 * Builds "operation path: reason" from strerror's text and tags ENOENT with NotFound.
 */
#include "ssh/os_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace brenvik::ssh {

core::Error osError(std::string_view operation, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  // For example, strerror's "Permission denied" becomes "permission denied" to match the
  // lower-case wording.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  std::string message = fmt::format("{} {}: {}", operation, path, reason);
  if (errnum == ENOENT) return core::Error::WithPayload(std::move(message), core::NotFound{});
  return core::Error(std::move(message));
}

}  // namespace brenvik::ssh
