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
  std::string Since;    // when the run took the lock, as a person reads it
  std::string Machine;  // what tells its machine from every other, empty when unknown
  std::string Started;  // when its process started, on that machine

  bool operator==(const LockOwner&) const = default;
};

// A lock taken this long ago is taken over, whoever holds it: no deploy runs a day, so its run
// died with its machine (a CI runner that was cancelled, a laptop that went dark). Its holder
// does not renew it: the long steps (an upload, Composer) send no command to renew it with, and
// a shorter lease would hand a slow deploy's lock to a second one.
inline constexpr int kLockLeaseHours = 24;

// One deploy at a time per target: the server's atomic `mkdir` of the lock directory, "lock" in
// the target's private directory (private_dir.h), which holds its owner. Released by Release or,
// failing that, when destroyed. A run that dies without either leaves it behind: it is taken over
// when its owner has certainly ended (the same machine says so) or after kLockLeaseHours.
class DeployLock {
 public:
  // Whether the run that holds a lock has certainly ended.
  using HolderEnded = std::function<bool(const LockOwner& holder)>;

  // Takes the lock of `target` for `owner`, creating the private directory if missing. Held by
  // a run that has ended, or for longer than the lease, it is taken over, and Warning() says
  // whose it was; held by anyone else (a run of an earlier version too, which locked
  // `<target>.bv-deploy-lock`), nothing changes and the refusal names `domain`, the holder, since
  // when, and how to remove a lock whose run is gone ("... déjà en cours ...").
  static core::Result<DeployLock> Acquire(OutputCapturer& ssh, std::string_view target,
                                          std::string_view domain, const LockOwner& owner,
                                          const HolderEnded& ended);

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
