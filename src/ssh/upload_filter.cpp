#include "ssh/upload_filter.h"

#include <algorithm>

#include "ssh/tree.h"

namespace brenvik::ssh {

namespace {

// Secrets of the environment files' convention: ".env", ".env.local", ".env.production"...; the
// example file is meant to be shared.
bool isSecretName(std::string_view name) {
  return name == ".env" || (name.starts_with(".env.") && name != ".env.example");
}

}  // namespace

LeftOut UploadFilter::Classify(std::string_view relative, bool isDirectory) const {
  // A secret is one whatever else would leave it out, so that the count of secrets is whole.
  const auto slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (isSecretName(name)) return LeftOut::Secret;
  const std::string_view first = relative.substr(0, relative.find('/'));
  if (std::find(kExcludedNames.begin(), kExcludedNames.end(), first) != kExcludedNames.end()) {
    return LeftOut::Excluded;
  }
  if (isDirectory ? ignored.contains(std::string(relative) + "/") : ignored.contains(relative)) {
    return LeftOut::Ignored;
  }
  return LeftOut::No;
}

core::Result<LeftOutCount> CountLeftOut(const std::string& root, const UploadFilter& filter) {
  LeftOutCount count;
  auto walked = walkTree(root, [&](const TreeEntry& entry) -> core::Result<bool> {
    const bool directory = entry.kind == EntryKind::Directory;
    switch (filter.Classify(entry.relative, directory)) {
      case LeftOut::No:
        return directory;
      case LeftOut::Ignored:
        ++count.ignored;
        return false;
      case LeftOut::Secret:
        ++count.secrets;
        return false;
      case LeftOut::Excluded:
        return false;
    }
    return false;
  });
  if (!walked) return core::Fail(walked.error());
  return count;
}

}  // namespace brenvik::ssh
