#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Who holds a deploy lock, as written into it by the run that took it.
struct LockOwner {
  std::string User;
  std::string Host;
  std::int64_t PID = 0;
  std::string Since;  // when the run took the lock, as a person reads it

  bool operator==(const LockOwner&) const = default;
};

// One deploy at a time per target: the server's atomic `mkdir` of the lock directory, the
// target's path with ".bv-deploy-lock" appended, which holds its owner. Released by Release or,
// failing that, when destroyed; a run that dies without either leaves it for the next run of the
// same host to take over.
class DeployLock {
 public:
  // Whether a process of this host with this id is running.
  using RunsHere = std::function<bool(std::int64_t pid)>;

  // Takes the lock of `target` for `owner`, creating the target's parent directory if missing.
  // Held by a process of `owner.Host` that no longer runs, it is taken over, and Warning() says
  // whose it was; held by anyone else, nothing changes and the refusal names `domain`, the
  // holder, since when, and how to remove a lock whose run is gone ("... déjà en cours ...").
  static core::Result<DeployLock> Acquire(OutputCapturer& ssh, std::string_view target,
                                          std::string_view domain, const LockOwner& owner,
                                          const RunsHere& runsHere);

  DeployLock(DeployLock&& other) noexcept;
  DeployLock& operator=(DeployLock&&) = delete;
  DeployLock(const DeployLock&) = delete;
  ~DeployLock();

  // Removes the lock if it is still this run's. The error says how to remove it by hand.
  core::Status Release();

  // The warning of a lock taken over, empty when it was free.
  const std::string& Warning() const { return warning_; }

 private:
  DeployLock(OutputCapturer& ssh, std::string path, LockOwner owner, std::string warning)
      : ssh_(&ssh),
        path_(std::move(path)),
        owner_(std::move(owner)),
        warning_(std::move(warning)) {}

  OutputCapturer* ssh_;  // null once released or moved from
  std::string path_;
  LockOwner owner_;
  std::string warning_;
};

}  // namespace brenvik::deploy
