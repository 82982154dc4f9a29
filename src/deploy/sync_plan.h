#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "deploy/manifest.h"

namespace brenvik::deploy {

// How a staging copy of the document root (hard links to its files) becomes the local tree:
// first the paths to remove from it, then the local files and links to send into it.
struct SyncPlan {
  std::vector<std::string> remove;  // changed, gone or of another type; never below another
  std::vector<std::string> send;    // local entries, in the local tree's order
  std::size_t deleted = 0;          // server files and links that the local tree no longer has
  std::size_t directories = 0;      // of `send`, empty directories
};

// A local entry (file, link, empty directory) is sent unless the server holds it unchanged: same
// type, and an entry the manifest vouches for (the listing still matches it) with the same
// digest and local mode. Every entry sent is removed from the staging copy first, so that the
// new content never goes through a link shared with the live site. A server entry the local tree
// does not have, or has with another type, is removed; so is a directory that holds nothing the
// local tree has.
SyncPlan PlanSync(const std::vector<LocalEntry>& local, const Manifest& manifest,
                  const std::vector<ServerEntry>& listing);

// Whether a listing (of a staging copy once the plan was applied) shows the local tree: the same
// files and links with the same sizes, its empty directories, the directories that lead to them
// and nothing else. What
// lies under the spared names is not listed, so it is not compared.
bool SameTree(const std::vector<ServerEntry>& listing, const std::vector<LocalEntry>& local);

// "3 fichiers modifiés, 2 supprimés": what a plan changes, for the user (files and links).
std::string DescribeSync(const SyncPlan& plan);

}  // namespace brenvik::deploy
