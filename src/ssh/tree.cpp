/*
 * Walks a tree recursively, sorting each directory's listed names and describing each entry before
 * its visit. It goes into a directory only when the visitor asks, and the first error from
 * listing, describing or visiting ends the walk.
 */
#include "ssh/tree.h"

#include <algorithm>

#include "ssh/tree_system.h"

namespace brenvik::ssh {

namespace {

core::Status walkDir(const std::string& dir, const std::string& relativeDir, const Visitor& visit) {
  auto names = listDirectory(dir);
  if (!names) return core::Fail(names.error());
  std::sort(names->begin(), names->end());
  TreeEntry entry;
  for (const std::string& name : *names) {
    entry.path = dir + "/" + name;
    // The relative path is the name alone at the top level, or "dir/name" deeper down.
    entry.relative = relativeDir.empty() ? name : relativeDir + "/" + name;
    if (auto described = describeEntry(entry); !described) return described;
    auto descend = visit(entry);
    if (!descend) return core::Fail(descend.error());
    if (*descend && entry.kind == EntryKind::Directory) {
      if (auto walked = walkDir(entry.path, entry.relative, visit); !walked) return walked;
    }
  }
  return {};
}

}  // namespace

core::Status walkTree(const std::string& root, const Visitor& visit) {
  // Trailing slashes are stripped so that joined paths have one separator: "a/b//" becomes "a/b",
  // while "/" stays "/".
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return walkDir(dir, "", visit);
}

}  // namespace brenvik::ssh
