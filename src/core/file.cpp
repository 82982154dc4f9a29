#include "core/file.h"

#include <cerrno>
#include <filesystem>

namespace brenvik::core {

Error PathError(std::string_view op, std::string_view path, int err) {
  std::string message = fmt::format("{} {}: {}", op, path, ErrnoText(err));
  if (err == ENOENT) return Error::WithPayload(std::move(message), NotFound{});
  return Error(std::move(message));
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty()) joined += '/';
  joined += name;
  std::string clean = std::filesystem::path(joined).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

}  // namespace brenvik::core
