#include "deploy/lock.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <utility>

#include "core/text.h"
#include "deploy/quiet_runner.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// The lock commands print one of these, then, for a lock held by another run, its owner file.
constexpr std::string_view kTaken = "bv-deploy-lock: taken";
constexpr std::string_view kHeld = "bv-deploy-lock: held";

// The owner as the arguments of printf '%s\n', one "key=value" line each.
std::string ownerLines(const LockOwner& owner) {
  return fmt::format("{} {} {} {}", ShellQuote("user=" + owner.User),
                     ShellQuote("host=" + owner.Host), ShellQuote(fmt::format("pid={}", owner.PID)),
                     ShellQuote("since=" + owner.Since));
}

// The shell test that the lock directory $L holds `owner` as its owner file.
std::string ownedBy(const LockOwner& owner) {
  return fmt::format("[ \"$(cat \"$L/owner\" 2>/dev/null)\" = \"$(printf '%s\\n' {})\" ]",
                     ownerLines(owner));
}

std::string reportHolder() {
  return fmt::format("echo '{}'; cat \"$L/owner\" 2>/dev/null; true", kHeld);
}

std::string acquireCmd(const std::string& lock, const std::string& parent, const LockOwner& owner) {
  return fmt::format(
      "L={0}; mkdir -p {1} || exit 1; if mkdir \"$L\" 2>/dev/null; then "
      "printf '%s\\n' {2} > \"$L/owner\" || {{ rm -rf \"$L\"; exit 1; }}; echo '{3}'; "
      "elif [ -d \"$L\" ]; then {4}; else mkdir \"$L\"; fi",
      ShellQuote(lock), ShellQuote(parent), ownerLines(owner), kTaken, reportHolder());
}

// Rewrites the owner of a lock whose run is gone, if it still is `stale`: a sub-lock makes the
// check and the rewrite one step for two runs taking over at once.
std::string takeOverCmd(const std::string& lock, const LockOwner& stale, const LockOwner& owner) {
  return fmt::format(
      "L={0}; mkdir \"$L/takeover\" 2>/dev/null || {{ {1}; exit 0; }}; if {2}; then "
      "printf '%s\\n' {3} > \"$L/owner\"; rmdir \"$L/takeover\"; echo '{4}'; else "
      "rmdir \"$L/takeover\"; {1}; fi",
      ShellQuote(lock), reportHolder(), ownedBy(stale), ownerLines(owner), kTaken);
}

// What a lock command found: taken, or held by the owner read back (empty when unreadable).
struct lockState {
  bool taken = false;
  LockOwner holder;
};

std::optional<lockState> parseState(const std::string& output) {
  std::istringstream lines(output);
  std::optional<lockState> state;
  for (std::string line; std::getline(lines, line);) {
    if (line == kTaken) return lockState{.taken = true, .holder = {}};
    if (line == kHeld) {
      state = lockState{};
      continue;
    }
    if (!state) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "user") state->holder.User = value;
    if (key == "host") state->holder.Host = value;
    if (key == "since") state->holder.Since = value;
    if (key == "pid") std::from_chars(value.data(), value.data() + value.size(), state->holder.PID);
  }
  return state;
}

core::Result<lockState> runLockCmd(OutputCapturer& ssh, const std::string& command) {
  CommandOutput result = ssh.RunOutput(command);
  if (!result.Status) {
    return core::Fail(core::Wrap(
        withOutputTail(std::move(result.Status.error()), result.Output, kDefaultErrorLines),
        "verrou de déploiement : {}"));
  }
  auto state = parseState(result.Output);
  if (!state) {
    return core::Fail(core::Errorf("verrou de déploiement : réponse inattendue du serveur\n{}",
                                   lastLines(result.Output, kDefaultErrorLines)));
  }
  return *state;
}

std::string holderText(const LockOwner& holder) {
  if (holder.Host.empty()) return "par un processus inconnu";
  return fmt::format("par {}@{} (processus {}) depuis {}", holder.User, holder.Host, holder.PID,
                     holder.Since);
}

core::Error refusal(std::string_view domain, const LockOwner& holder, const std::string& lock) {
  return core::Errorf(
      "déploiement de {} déjà en cours, lancé {} — s'il ne tourne plus, supprimez son verrou "
      "sur le serveur : rm -rf {}",
      domain, holderText(holder), ShellQuote(lock));
}

}  // namespace

core::Result<DeployLock> DeployLock::Acquire(OutputCapturer& ssh, std::string_view target,
                                             std::string_view domain, const LockOwner& owner,
                                             const RunsHere& runsHere) {
  const std::string lock = remoteSibling(target, ".bv-deploy-lock");
  auto state =
      runLockCmd(ssh, acquireCmd(lock, core::CleanPath(std::string(target) + "/.."), owner));
  if (!state) return core::Fail(state.error());
  if (state->taken) return DeployLock(ssh, lock, owner, "");

  const LockOwner stale = state->holder;
  // The same process id on this host is a process that died and whose id came back to us.
  const bool gone = !stale.Host.empty() && stale.Host == owner.Host &&
                    (stale.PID == owner.PID || !runsHere(stale.PID));
  if (!gone) return core::Fail(refusal(domain, stale, lock));
  state = runLockCmd(ssh, takeOverCmd(lock, stale, owner));
  if (!state) return core::Fail(state.error());
  if (!state->taken) return core::Fail(refusal(domain, state->holder, lock));
  return DeployLock(ssh, lock, owner,
                    fmt::format("Verrou de déploiement de {} repris : il était tenu {}, qui ne "
                                "tourne plus",
                                domain, holderText(stale)));
}

DeployLock::DeployLock(DeployLock&& other) noexcept
    : ssh_(std::exchange(other.ssh_, nullptr)),
      path_(std::move(other.path_)),
      owner_(std::move(other.owner_)),
      warning_(std::move(other.warning_)) {}

DeployLock::~DeployLock() {
  if (ssh_ != nullptr) (void)Release();
}

core::Status DeployLock::Release() {
  if (ssh_ == nullptr) return {};
  OutputCapturer& ssh = *std::exchange(ssh_, nullptr);
  CommandOutput result = ssh.RunOutput(
      fmt::format("L={}; if {}; then rm -rf \"$L\"; fi", ShellQuote(path_), ownedBy(owner_)));
  if (result.Status) return {};
  return core::Fail(core::Wrap(
      withOutputTail(std::move(result.Status.error()), result.Output, kDefaultErrorLines),
      "verrou de déploiement non libéré — le prochain déploiement depuis cette machine le "
      "reprendra, ou supprimez-le sur le serveur (rm -rf {}) : {}",
      ShellQuote(path_)));
}

}  // namespace brenvik::deploy
