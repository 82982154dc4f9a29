/*
 * PlanSync matches the local tree, the manifest and the server listing path by path, and works out
 * what to remove from the staging copy and what to send. neededDirs gives the directories the
 * local tree needs. vouchedFor tells whether the manifest still matches a listed entry. Removals
 * keeps paths in a set and hands back only the outermost ones. SameTree later checks a listing
 * against the local tree, and DescribeSync counts a plan for the user.
 */
#include "deploy/sync_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "deploy/spared.h"

namespace brenvik::deploy {

namespace {

// Every directory that must exist for the local entries: their ancestors, and the empty
// directories themselves.
std::set<std::string, std::less<>> neededDirs(const std::vector<LocalEntry>& local) {
  std::set<std::string, std::less<>> dirs;
  for (const LocalEntry& entry : local) {
    // Each slash ends an ancestor: "a/b/c" adds "a" and "a/b".
    for (auto slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      dirs.insert(entry.path.substr(0, slash));
    }
    if (entry.type == EntryType::Directory) dirs.insert(entry.path);
  }
  return dirs;
}

// The manifest still describes this server entry: nothing changed it by hand since.
const ManifestEntry* vouchedFor(const Manifest& manifest, const ServerEntry& entry) {
  const auto found = manifest.find(entry.path);
  if (found == manifest.end()) return nullptr;
  const ServerEntry& then = found->second.server;
  // A directory is compared by type and mode only. A file or link must also keep its size and
  // modification time.
  const bool same = then.type == entry.type && then.mode == entry.mode &&
                    (entry.type == EntryType::Directory ||
                     (then.size == entry.size && then.modified == entry.modified));
  return same ? &found->second : nullptr;
}

// The paths to remove, each once, none below another (removing the directory removes it).
class Removals {
 public:
  void Add(const std::string& path) { paths_.insert(path); }
  bool Covers(std::string_view path) const {
    for (auto slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (paths_.contains(path.substr(0, slash))) return true;
    }
    return paths_.contains(path);
  }
  std::vector<std::string> Outermost() const {
    std::vector<std::string> kept;
    for (const std::string& path : paths_) {
      const auto slash = path.rfind('/');
      // A path is kept when nothing covers its parent. With "a" and "a/b" added, "a/b" is dropped
      // because "a" covers it.
      if (slash == std::string::npos || !Covers(std::string_view(path).substr(0, slash))) {
        kept.push_back(path);
      }
    }
    return kept;
  }

 private:
  std::set<std::string, std::less<>> paths_;
};

}  // namespace

SyncPlan PlanSync(const std::vector<LocalEntry>& local, const Manifest& manifest,
                  const std::vector<ServerEntry>& listing) {
  const auto dirs = neededDirs(local);
  std::map<std::string_view, const LocalEntry*> localByPath;
  for (const LocalEntry& entry : local) localByPath.emplace(entry.path, &entry);

  SyncPlan plan;
  Removals removals;
  std::map<std::string_view, const ServerEntry*> serverByPath;
  for (const ServerEntry& entry : listing) {
    serverByPath.emplace(entry.path, &entry);
    const auto mine = localByPath.find(entry.path);
    // A server directory stays only if the local tree needs it and the manifest vouches for it. A
    // file or link stays if the local tree has the same path with the same type, whatever its
    // content.
    const bool kept = entry.type == EntryType::Directory
                          ? dirs.contains(entry.path) && vouchedFor(manifest, entry) != nullptr
                          : mine != localByPath.end() && mine->second->type == entry.type;
    if (!kept) removals.Add(entry.path);
    // Only server files and links missing locally count as deleted. One whose type changed is
    // removed but not counted.
    if (entry.type != EntryType::Directory && mine == localByPath.end()) ++plan.deleted;
  }

  for (const LocalEntry& entry : local) {
    const auto found = serverByPath.find(entry.path);
    // An entry that is not listed, or lies under a removal, has nothing to reuse, so it is sent.
    const ManifestEntry* known = found == serverByPath.end() || removals.Covers(entry.path)
                                     ? nullptr
                                     : vouchedFor(manifest, *found->second);
    // The entry is skipped only when both the manifest's digest and its local mode match the local
    // entry.
    if (known != nullptr && known->digest == entry.digest && known->localMode == entry.mode) {
      continue;
    }
    plan.send.push_back(entry.path);
    if (entry.type == EntryType::Directory) ++plan.directories;
    // Replaced, never written through a link the live site shares.
    if (found != serverByPath.end()) removals.Add(entry.path);
  }
  plan.remove = removals.Outermost();
  return plan;
}

bool SameTree(const std::vector<ServerEntry>& listing, const std::vector<LocalEntry>& local) {
  std::map<std::string_view, std::pair<EntryType, std::uint64_t>> wanted;
  for (const LocalEntry& entry : local) {
    const std::string_view first = std::string_view(entry.path).substr(0, entry.path.find('/'));
    // Entries under preserved names are not listed, so they are left out of the comparison.
    if (std::ranges::find(preservedNames, first) != preservedNames.end()) continue;
    wanted.emplace(entry.path, std::pair(entry.type, entry.size));
  }
  const auto dirs = neededDirs(local);
  std::size_t found = 0;
  for (const ServerEntry& entry : listing) {
    const auto it = wanted.find(entry.path);
    if (entry.type == EntryType::Directory) {
      // A listed directory's type is not compared with the local one. It counts toward found only
      // when it is itself a local entry.
      if (!dirs.contains(entry.path)) return false;
      if (it != wanted.end()) ++found;  // an empty directory of the local tree
      continue;
    }
    if (it == wanted.end() || it->second != std::pair(entry.type, entry.size)) return false;
    ++found;
  }
  // Every wanted entry must have been seen: one missing file leaves found below wanted.size().
  return found == wanted.size();
}

std::string DescribeSync(const SyncPlan& plan) {
  // Empty directories are part of send but are not files. For example, 5 sent with 2 directories
  // gives "3 fichiers modifiés".
  const std::size_t sent = plan.send.size() - plan.directories;
  return fmt::format("{} fichier{} modifié{}, {} supprimé{}", sent, sent > 1 ? "s" : "",
                     sent > 1 ? "s" : "", plan.deleted, plan.deleted > 1 ? "s" : "");
}

}  // namespace brenvik::deploy
