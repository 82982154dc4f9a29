#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "cli/command.h"
#include "config/global.h"
#include "config/project.h"
#include "core/error.h"

// What the commands that change something share: the login and project gate, the confirmation
// step, local commands and hooks, read-only Git queries on the working copy, and the short form
// of an error for the deploy history.
namespace brenvik::cmd {

// A logged-in user's settings, an API client built from them, and one environment of the
// project file.
struct AuthContext {
  config::GlobalConfig Global;
  api::Client API;
  config::EnvConfig Env;
};

// The settings of someone logged in: "non connecté — lancez : brenvik login" when they cannot be
// loaded (a corrupted file included) or hold no token.
core::Result<config::GlobalConfig> loggedInSettings();

// Checks that someone is logged in (loggedInSettings), that the working directory has a
// readable project file (".brenvik.yml introuvable — lancez : brenvik init") and that it
// configures `envName` ("environnement '<name>' non configuré dans .brenvik.yml"). The token is
// not checked with the API here.
core::Result<AuthContext> requireAuth(std::string_view envName);

// Whether to go ahead with a destructive action: true at once when `yes`; otherwise the
// answer to `question` when a person is there (no --plain on `cmd`, no CI, standard input and
// output terminals), with the prompt's error ("user aborted") unchanged; otherwise the error
// "confirmation requise pour cette action en environnement non interactif — relancez avec
// --yes". Callers look at the error first.
core::Result<bool> confirmDestructive(cli::Command& cmd, bool yes, std::string_view question);

// Runs `commandLine` through the system's command interpreter in the working directory, its
// output straight to ours and its input empty; "exit status N" when it fails.
core::Status runLocal(std::string_view commandLine);

// Runs each command in order, announced by a step line "[<label>] <command>", and stops at
// the first failure: "hook '<command>' échoué : <cause>".
core::Status runHooks(const std::vector<std::string>& commands, std::string_view label);

// Git facts about the working copy; empty (or false) when Git fails or is missing.
std::string gitBranch();     // "HEAD" when detached
std::string gitCommitSHA();  // of HEAD
std::string gitRemoteURL();  // of the remote "origin"
bool hasUncommitted();       // modified, staged or untracked files
// What Git ignores in the working directory, untracked: paths relative to it with "/"
// separators, an ignored directory as one path ending with "/".
std::vector<std::string> gitIgnoredPaths();

// The error's message for the deploy history: empty on success, at most 500 bytes, else cut
// to 500 bytes or less (never inside a UTF-8 character) and followed by "…".
std::string errorSummary(const core::Status& outcome);

// A plain line on standard output, flushed so that what a prompt or a child process writes
// next comes after it. The values it shows (a name, a domain) stay on the line and cannot drive
// the terminal (core::Printable).
void printLine(std::string_view text = "");

}  // namespace brenvik::cmd
