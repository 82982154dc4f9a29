/*
 * Platform-independent file helpers: PathError formats an errno as "op path: text" and tags ENOENT
 * with NotFound, and JoinPath joins two path parts and cleans them lexically.
 */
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
  std::u8string joined(dir.begin(), dir.end());
  if (!joined.empty()) joined += u8'/';
  joined.append(name.begin(), name.end());
  // UTF-8 on every system: a plain std::string would go through Windows' ANSI code page.
  const std::u8string normal = std::filesystem::path(joined).lexically_normal().u8string();
  std::string clean(normal.begin(), normal.end());
  // lexically_normal keeps a trailing separator ("a/b/" stays so), which is trimmed here; a
  // one-character path such as "/" is kept.
  while (clean.size() > 1 && kPathSeparators.find(clean.back()) != std::string_view::npos) {
    clean.pop_back();
  }
  // An empty result, as from two empty parts, becomes ".".
  return clean.empty() ? "." : clean;
}

}  // namespace brenvik::core
