// The deploy lock's commands on a real shell, against a local directory playing the server:
// taken once however many runs try at the same instant, refused while held, taken over once when
// its holder is gone, removed only by its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "deploy/lock.h"
#include "deploy/shell_server.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;

class LockOnServer : public ::testing::Test {
 protected:
  LockOnServer() : server_(tmp_ / "server"), target_(tmp_ / "server/home/u/it's public") {}

  static LockOwner run(std::int64_t pid, const std::string& host = "laptop") {
    return {.User = "zoe", .Host = host, .PID = pid, .Since = "2025-03-01 10:00:00 +0100"};
  }
  // Every process of this host runs but `gone`.
  core::Result<DeployLock> acquire(const LockOwner& owner, std::int64_t gone = 0) {
    return DeployLock::Acquire(server_, target_.string(), "boutique-zoe.fr", owner,
                               [gone](std::int64_t pid) { return pid != gone; });
  }
  fs::path lockDir() const { return target_.string() + ".bv-deploy-lock"; }

  // `runs` runs of this host acquire at the same instant; the locks they got.
  std::vector<DeployLock> race(int runs, std::int64_t gone = 0) {
    std::vector<std::future<core::Result<DeployLock>>> attempts;
    for (int i = 0; i < runs; ++i) {
      attempts.push_back(
          std::async(std::launch::async, [this, i, gone] { return acquire(run(10 + i), gone); }));
    }
    std::vector<DeployLock> taken;
    for (auto& attempt : attempts) {
      if (auto lock = attempt.get()) taken.push_back(*std::move(lock));
    }
    return taken;
  }

  brenvik::testing::TempDir tmp_;
  fakes::ShellServer server_;
  fs::path target_;
};

TEST_F(LockOnServer, HeldLockIsRefusedUntilReleased) {
  auto first = acquire(run(1));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(brenvik::testing::ReadFile(lockDir() / "owner"),
            "user=zoe\nhost=laptop\npid=1\nsince=2025-03-01 10:00:00 +0100\n");

  auto second = acquire(run(2, "desktop"));
  ASSERT_FALSE(second);
  EXPECT_NE(
      second.error().Message().find("déjà en cours, lancé par zoe@laptop (processus 1) depuis "
                                    "2025-03-01 10:00:00 +0100"),
      std::string::npos);

  ASSERT_TRUE(first->Release());
  EXPECT_FALSE(fs::exists(lockDir()));
  EXPECT_TRUE(acquire(run(2, "desktop")));
}

TEST_F(LockOnServer, TheTargetsParentIsCreatedWhenMissing) {
  ASSERT_FALSE(fs::exists(target_.parent_path()));
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_TRUE(fs::is_directory(lockDir()));
}

TEST_F(LockOnServer, ManyRunsAtOnceTakeItOnce) {
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock);
  EXPECT_TRUE(race(6).empty());
  ASSERT_TRUE(lock->Release());
  EXPECT_EQ(race(6).size(), 1u);
}

TEST_F(LockOnServer, LockOfARunThatIsGoneIsTakenOverOnce) {
  // What a run killed while holding the lock leaves.
  brenvik::testing::WriteFile(lockDir() / "owner",
                              "user=zoe\nhost=laptop\npid=1\nsince=2025-03-01 09:00:00 +0100\n");
  std::vector<DeployLock> taken = race(6, 1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par zoe@laptop "
            "(processus 1) depuis 2025-03-01 09:00:00 +0100, qui ne tourne plus");
  EXPECT_FALSE(fs::exists(lockDir() / "takeover"));
  ASSERT_TRUE(taken[0].Release());
  EXPECT_FALSE(fs::exists(lockDir()));
}

// A lock that is no longer ours (removed by hand and taken by another run) is left alone.
TEST_F(LockOnServer, ReleaseRemovesOnlyItsOwnLock) {
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock);
  brenvik::testing::WriteFile(lockDir() / "owner", "user=max\nhost=desktop\npid=2\nsince=now\n");
  EXPECT_TRUE(lock->Release());
  EXPECT_TRUE(fs::exists(lockDir() / "owner"));
}

}  // namespace
}  // namespace brenvik::deploy
