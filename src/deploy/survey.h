#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/manifest.h"
#include "deploy/spared.h"

// What a static deploy learns of the server in its first remote command, once it holds the lock:
// where its private directory is, how the server resolves the document root and the account's
// other sites, whether the private directory shares the document root's file system, and what the
// last deploy published. The same command moves the earlier layout's files (siblings of the
// document root named ".bv-deploy-...") out of the way, once.
namespace brenvik::deploy {

// A site of the account other than the one deployed.
struct OtherSite {
  std::string Domain;
  std::string Directory;  // its document root, as the provider spells it
};

struct ServerSurvey {
  std::string privateDir;                  // private_dir.h, as the server resolves it
  std::string resolvedDocroot;             // empty when the document root does not exist yet
  bool sameFileSystem = false;             // of the private directory and the document root
  std::vector<std::string> resolvedSites;  // of each other site in order, empty when missing
  std::optional<std::string> manifest;     // its text, when there is one
  // Every entry below the document root but `spared` ones; empty when nothing is published
  // there, nothing when the server could not list it (a find without -printf).
  std::optional<std::vector<ServerEntry>> listing;
};

std::string SurveyCmd(std::string_view docroot, const std::vector<OtherSite>& others,
                      const Spared& spared);

// Nothing when the output is not that of SurveyCmd.
std::optional<ServerSurvey> ParseSurvey(std::string_view output);

}  // namespace brenvik::deploy
