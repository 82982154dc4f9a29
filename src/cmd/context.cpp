/*
 * Shared helpers for the commands: the login and project checks build an AuthContext from the
 * global settings and the project file, and confirmDestructive decides between --yes, a prompt and
 * an error. runLocal and runHooks run shell command lines, and the git helpers run Git with fixed
 * arguments and capture its output. errorSummary shortens an error for the deploy history, and
 * printLine writes a flushed line of printable text.
 */
#include "cmd/context.h"

#include <cstdio>
#include <ranges>

#include "core/text.h"
#include "os/platform.h"
#include "os/process.h"
#include "tui/interactive.h"
#include "ui/confirm.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// A byte limit, not a character count; errorSummary may append a three-byte ellipsis after it.
constexpr std::size_t kSummaryLimit = 500;

// The trimmed standard output of git with `args`, or empty when it fails.
std::string gitOutput(std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  auto captured = os::RunCaptured(args);
  // A failed run and an empty output look the same to callers, so hasUncommitted reports false
  // when Git fails.
  if (!captured) return "";
  return std::string(core::TrimSpace(captured->out));
}

}  // namespace

core::Result<config::GlobalConfig> loggedInSettings() {
  auto global = config::LoadGlobal();
  // A file that loads but holds an empty token counts as logged out.
  if (!global || global->Token.empty()) {
    return core::Fail(core::Error("non connecté — lancez : brenvik login"));
  }
  return global;
}

core::Result<AuthContext> requireAuth(std::string_view envName) {
  // Login is checked before the project file, so someone logged out gets the login error even in a
  // directory without .brenvik.yml.
  auto global = loggedInSettings();
  if (!global) return core::Fail(global.error());
  auto project = config::LoadProject();
  if (!project) {
    return core::Fail(core::Error(".brenvik.yml introuvable — lancez : brenvik init"));
  }
  const auto env = project->Environments.find(std::string(envName));
  // Example: envName "staging" with only "production" configured gives the 'non configuré' error.
  if (env == project->Environments.end()) {
    return core::Fail(core::Errorf("environnement '{}' non configuré dans .brenvik.yml", envName));
  }
  api::Client client = api::New(global->APIURL, global->Token);
  return AuthContext{*std::move(global), std::move(client), env->second};
}

core::Result<bool> confirmDestructive(cli::Command& cmd, bool yes, std::string_view question) {
  // Checked before interactivity, so --yes is what lets a non-interactive run go ahead.
  if (yes) return true;
  const bool plain = cmd.Flags().GetBool("plain").value_or(false);
  if (tui::Interactive(plain)) return ui::Confirm(question);
  return core::Fail(core::Error(
      "confirmation requise pour cette action en environnement non interactif — relancez avec "
      "--yes"));
}

core::Status runLocal(std::string_view commandLine) {
  return os::RunInherited(os::ShellCommand(commandLine));
}

core::Status runHooks(const std::vector<std::string>& commands, std::string_view label) {
  // An empty list succeeds at once; after a failure the remaining hooks do not run.
  for (const std::string& command : commands) {
    ui::Step(fmt::format("[{}] {}", label, command));
    if (auto run = runLocal(command); !run) {
      return core::Fail(core::Wrap(run.error(), "hook '{}' échoué : {}", command));
    }
  }
  return {};
}

std::string gitBranch() { return gitOutput({"rev-parse", "--abbrev-ref", "HEAD"}); }
std::string gitCommitSHA() { return gitOutput({"rev-parse", "HEAD"}); }
std::string gitRemoteURL() { return gitOutput({"remote", "get-url", "origin"}); }
bool hasUncommitted() { return !gitOutput({"status", "--porcelain"}).empty(); }

std::vector<std::string> gitIgnoredPaths() {
  // -z: names as they are, unquoted, whatever characters they hold.
  auto captured = os::RunCaptured(
      {"git", "ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"});
  std::vector<std::string> paths;
  if (!captured) return paths;
  // -z ends every name with a NUL, so the last piece is empty and skipped: "a\0dir/\0" gives "a"
  // and "dir/".
  for (const auto piece : std::views::split(captured->out, '\0')) {
    if (!piece.empty()) paths.emplace_back(piece.begin(), piece.end());
  }
  return paths;
}

// The history keeps the summary as text: a cut inside a character would leave invalid UTF-8,
// so the cut moves back to the start of that character.
std::string errorSummary(const core::Status& outcome) {
  if (outcome) return "";
  const std::string& message = outcome.error().Message();
  if (message.size() <= kSummaryLimit) return message;
  std::size_t cut = 0;
  // Moves by whole UTF-8 characters: with a two-byte character starting at byte 499, cut reaches
  // 499, 499 + 2 = 501 exceeds 500, and the text is cut at 499.
  while (cut < kSummaryLimit) {
    const core::Rune rune = core::DecodeRune(message, cut);
    if (cut + rune.size > kSummaryLimit) break;
    cut += rune.size;
  }
  return message.substr(0, cut) + "…";
}

void printLine(std::string_view text) {
  const std::string line = core::Printable(text);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace brenvik::cmd
