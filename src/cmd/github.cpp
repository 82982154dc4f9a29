#include "cmd/github.h"

#include <regex>

#include <fmt/format.h>

#include "brenvik/build_settings.h"

namespace brenvik::cmd {

namespace {

// Owner: anything but "/"; repository: as few characters as possible (so a trailing ".git" and
// "/" stay out of it), "/" allowed, line feeds not.
const std::regex kGithubRemote(R"(^(?:https://github\.com/|git@github\.com:)([^/]+)/([^\n]+?)(\.git)?/?$)");

struct GithubRepo {
  std::string owner;
  std::string repo;
};

std::optional<GithubRepo> parseGithubRemote(std::string_view url) {
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(url.begin(), url.end(), match, kGithubRemote)) return std::nullopt;
  return GithubRepo{match[1].str(), match[2].str()};
}

}  // namespace

bool isGithubRemote(std::string_view url) { return parseGithubRemote(url).has_value(); }

std::string githubHTTPSToSSH(std::string_view url) {
  const auto github = parseGithubRemote(url);
  if (!github) return std::string(url);
  return fmt::format("git@{}:{}/{}.git", settings::kDeployKeyHostAlias, github->owner,
                     github->repo);
}

std::optional<std::string> githubDeployKeyURL(std::string_view url) {
  const auto github = parseGithubRemote(url);
  if (!github) return std::nullopt;
  return fmt::format("https://github.com/{}/{}/settings/keys/new", github->owner, github->repo);
}

}  // namespace brenvik::cmd
