#pragma once

#include <optional>
#include <string>
#include <string_view>

// GitHub remotes: recognised, rewritten for the server's clone through the service's deploy key,
// and pointed at GitHub's page for adding that key.
namespace brenvik::cmd {

// True for "https://github.com/<owner>/<repo>" and "git@github.com:<owner>/<repo>", with or
// without ".git" and a final "/".
bool isGithubRemote(std::string_view url);

// "git@<deploy-key host alias>:<owner>/<repo>.git" for a GitHub remote; any other URL unchanged.
std::string githubHTTPSToSSH(std::string_view url);

// "https://github.com/<owner>/<repo>/settings/keys/new" for a GitHub remote, else nothing.
std::optional<std::string> githubDeployKeyURL(std::string_view url);

}  // namespace brenvik::cmd
