#include "deploy/lock.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <utility>

#include "core/text.h"
#include "deploy/private_dir.h"
#include "deploy/quiet_runner.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// The lock commands print the private directory, then one of these; for a lock held by another
// run, its path, whether it outlived the lease, and its owner file.
constexpr std::string_view kPlace = "bv-deploy-place: ";
constexpr std::string_view kTaken = "bv-deploy-lock: taken";
constexpr std::string_view kHeld = "bv-deploy-lock: held ";
constexpr std::string_view kExpired = "bv-deploy-lock: expired";
// Before its lock went into the private directory, a deploy locked `<target>.bv-deploy-lock`: a
// run of that version may still hold it.
constexpr std::string_view kEarlierLock = ".bv-deploy-lock";

// The owner as the arguments of printf '%s\n', one "key=value" line each.
std::string ownerLines(const LockOwner& owner) {
  return fmt::format("{} {} {} {} {} {}", ShellQuote("user=" + owner.User),
                     ShellQuote("host=" + owner.Host), ShellQuote(fmt::format("pid={}", owner.PID)),
                     ShellQuote("since=" + owner.Since), ShellQuote("machine=" + owner.Machine),
                     ShellQuote("started=" + owner.Started));
}

// The shell test that the lock directory $L holds `text` as its owner file (trailing line feeds
// aside).
std::string ownerFileIs(std::string_view text) {
  return fmt::format("[ \"$(cat \"$L/owner\" 2>/dev/null)\" = {} ]", ShellQuote(text));
}

std::string ownedBy(const LockOwner& owner) {
  return fmt::format("[ \"$(cat \"$L/owner\" 2>/dev/null)\" = \"$(printf '%s\\n' {})\" ]",
                     ownerLines(owner));
}

std::string reportHolder() {
  return fmt::format(
      "printf '{held}%s\\n' \"$L\"; O=\"$L/owner\"; [ -e \"$O\" ] || O=\"$L\"; "
      "[ -z \"$(find \"$O\" -prune -mmin +{minutes} 2>/dev/null)\" ] || echo '{expired}'; "
      "cat \"$L/owner\" 2>/dev/null; true",
      fmt::arg("held", kHeld), fmt::arg("minutes", kLockLeaseHours * 60),
      fmt::arg("expired", kExpired));
}

// Takes the lock in the target's private directory, unless a run of the earlier version holds
// its own. Whatever stands where the lock directory goes and is not one (a file) is no lock.
std::string acquireCmd(std::string_view target, const LockOwner& owner) {
  return fmt::format(
      "{enter}printf '{place}%s\\n' \"$E\"; L={earlier}; if [ -d \"$L\" ]; then {held}; exit 0; "
      "fi; L=\"$E\"/{lock}; [ -d \"$L\" ] || [ ! -e \"$L\" ] || rm -f \"$L\" || exit 1; "
      "if mkdir \"$L\" 2>/dev/null; then "
      "printf '%s\\n' {owner} > \"$L/owner\" || {{ rm -rf \"$L\"; exit 1; }}; echo '{taken}'; "
      "elif [ -d \"$L\" ]; then {held}; else mkdir \"$L\"; fi",
      fmt::arg("enter", enterPrivateDir(target)), fmt::arg("place", kPlace),
      fmt::arg("earlier", ShellQuote(remoteSibling(target, kEarlierLock))),
      fmt::arg("lock", kLockName), fmt::arg("owner", ownerLines(owner)), fmt::arg("taken", kTaken),
      fmt::arg("held", reportHolder()));
}

// `then`, run on the lock `lock` if its owner file still is `staleOwner`: a sub-lock makes the
// check and the change one step for two runs taking over at once. Otherwise its holder.
std::string ifStillHeldBy(const std::string& lock, std::string_view staleOwner,
                          std::string_view then) {
  return fmt::format(
      "L={0}; mkdir \"$L/takeover\" 2>/dev/null || {{ {1}; exit 0; }}; if {2}; then {3}; else "
      "rmdir \"$L/takeover\"; {1}; fi",
      ShellQuote(lock), reportHolder(), ownerFileIs(staleOwner), then);
}

// What a lock command found: the private directory; taken, or held (at `path`, by the owner read
// back, empty when unreadable).
struct lockState {
  std::string place;
  bool taken = false;
  std::string path;
  bool expired = false;
  LockOwner holder;
  std::string ownerText;
};

void readOwnerLine(const std::string& line, LockOwner& holder) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
  if (key == "user") holder.User = value;
  if (key == "host") holder.Host = value;
  if (key == "since") holder.Since = value;
  if (key == "machine") holder.Machine = value;
  if (key == "started") holder.Started = value;
  if (key == "pid") std::from_chars(value.data(), value.data() + value.size(), holder.PID);
}

std::optional<lockState> parseState(const std::string& output) {
  std::istringstream lines(output);
  std::string place;
  std::optional<lockState> state;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kPlace)) {
      place = line.substr(kPlace.size());
    } else if (line == kTaken) {
      lockState taken;
      taken.place = place;
      taken.taken = true;
      return taken;
    } else if (line.starts_with(kHeld)) {
      state = lockState();
      state->place = place;
      state->path = line.substr(kHeld.size());
    } else if (state && line == kExpired) {
      state->expired = true;
    } else if (state) {
      readOwnerLine(line, state->holder);
      state->ownerText += (state->ownerText.empty() ? "" : "\n") + line;
    }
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

core::Error refusal(std::string_view domain, const lockState& held) {
  return core::Errorf(
      "déploiement de {} déjà en cours, lancé {} — s'il ne tourne plus, supprimez son verrou "
      "sur le serveur : rm -rf {} (passé {} h, il est repris de lui-même)",
      domain, holderText(held.holder), ShellQuote(held.path), kLockLeaseHours);
}

std::string takenOver(std::string_view domain, const lockState& held) {
  return fmt::format(
      "Verrou de déploiement de {} repris : il était tenu {}, {}", domain, holderText(held.holder),
      held.expired ? fmt::format("sans nouvelles depuis plus de {} h", kLockLeaseHours)
                   : "qui ne tourne plus");
}

}  // namespace

core::Result<DeployLock> DeployLock::Acquire(OutputCapturer& ssh, std::string_view target,
                                             std::string_view domain, const LockOwner& owner,
                                             const HolderEnded& ended) {
  auto state = runLockCmd(ssh, acquireCmd(target, owner));
  if (!state) return core::Fail(state.error());
  const std::string ours = state->place + "/" + std::string(kLockName);
  std::string warning;
  // The earlier version's lock tells no machine: only its age frees it. It goes, and the lock is
  // taken anew.
  if (!state->taken && state->path != ours && state->expired) {
    warning = takenOver(domain, *state);
    state = runLockCmd(ssh, ifStillHeldBy(state->path, state->ownerText, "rm -rf \"$L\"") + "; " +
                                acquireCmd(target, owner));
    if (!state) return core::Fail(state.error());
  }
  if (state->taken) return DeployLock(ssh, ours, owner, warning);

  if (state->path != ours || !(state->expired || ended(state->holder))) {
    return core::Fail(refusal(domain, *state));
  }
  warning = takenOver(domain, *state);
  auto retaken = runLockCmd(
      ssh, ifStillHeldBy(ours, state->ownerText,
                         fmt::format("printf '%s\\n' {} > \"$L/owner\"; rmdir \"$L/takeover\"; "
                                     "echo '{}'",
                                     ownerLines(owner), kTaken)));
  if (!retaken) return core::Fail(retaken.error());
  if (!retaken->taken) return core::Fail(refusal(domain, *retaken));
  return DeployLock(ssh, ours, owner, warning);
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
