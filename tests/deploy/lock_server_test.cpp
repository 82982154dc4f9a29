// The deploy lock's commands on a real shell, against a local directory playing the server (its
// HOME holds the private directory): taken once however many runs try at the same instant,
// refused while held, taken over once when its holder has ended or the lease ran out, removed
// only by its owner; a lock of the earlier version, beside the target, is heard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/text.h"
#include "deploy/lock.h"
#include "deploy/private_dir.h"
#include "deploy/shell_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::deploy {
namespace {

namespace fs = std::filesystem;

class LockOnServer : public ::testing::Test {
 protected:
  LockOnServer() : server_(tmp_ / "server"), target_(tmp_ / "server/home/u/it's public") {}

  static LockOwner run(std::int64_t pid, const std::string& host = "laptop") {
    return {.User = "zoe",
            .Host = host,
            .PID = pid,
            .Since = "2025-03-01 10:00:00 +0100",
            .Machine = "boot machine pid:[1]",
            .Started = std::to_string(pid * 10)};
  }
  // Every run has ended but `running`... or none, by default.
  core::Result<DeployLock> acquire(const LockOwner& owner, std::int64_t ended = 0) {
    return DeployLock::Acquire(server_, target_.string(), "boutique-zoe.fr", owner,
                               [ended](const LockOwner& holder) { return holder.PID == ended; });
  }
  fs::path privateDir() const {
    return server_.root / "home/.brenvik/deploy" / PrivateDirName(target_.string());
  }
  fs::path lockDir() const { return privateDir() / "lock"; }
  fs::path earlierLock() const { return target_.string() + ".bv-deploy-lock"; }
  void age(const fs::path& path) const {
    ASSERT_EQ(testing::RunProgram("/usr/bin/touch", {"-d", "25 hours ago", path.string()}).status,
              0);
  }

  // `runs` runs acquire at the same instant; the locks they got.
  std::vector<DeployLock> race(int runs, std::int64_t ended = 0) {
    std::vector<std::future<core::Result<DeployLock>>> attempts;
    for (int i = 0; i < runs; ++i) {
      attempts.push_back(
          std::async(std::launch::async, [this, i, ended] { return acquire(run(10 + i), ended); }));
    }
    std::vector<DeployLock> taken;
    for (auto& attempt : attempts) {
      if (auto lock = attempt.get()) taken.push_back(*std::move(lock));
    }
    return taken;
  }

  testing::TempDir tmp_;
  fakes::ShellServer server_;
  fs::path target_;
};

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(LockOnServer, HeldLockIsRefusedUntilReleased) {
  auto first = acquire(run(1));
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(testing::ReadFile(lockDir() / "owner"),
            "user=zoe\nhost=laptop\npid=1\nsince=2025-03-01 10:00:00 +0100\n"
            "machine=boot machine pid:[1]\nstarted=10\n");
  EXPECT_EQ(testing::ReadFile(privateDir() / "target"), target_.string() + "\n");
  for (const fs::path& dir :
       {server_.root / "home/.brenvik", server_.root / "home/.brenvik/deploy", privateDir()}) {
    EXPECT_EQ(modeOf(dir), 0700u) << dir;
  }
  EXPECT_FALSE(fs::exists(target_.parent_path()));  // nothing of ours beside the target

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

TEST_F(LockOnServer, ManyRunsAtOnceTakeItOnce) {
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock);
  EXPECT_TRUE(race(6).empty());
  ASSERT_TRUE(lock->Release());
  EXPECT_EQ(race(6).size(), 1u);
}

TEST_F(LockOnServer, LockOfARunThatEndedIsTakenOverOnce) {
  // What a run killed while holding the lock leaves.
  auto killed = acquire(run(1));
  ASSERT_TRUE(killed);
  testing::WriteFile(tmp_ / "owner", testing::ReadFile(lockDir() / "owner"));
  ASSERT_TRUE(killed->Release());
  fs::create_directories(lockDir());
  fs::copy_file(tmp_ / "owner", lockDir() / "owner");

  std::vector<DeployLock> taken = race(6, 1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par zoe@laptop "
            "(processus 1) depuis 2025-03-01 10:00:00 +0100, qui ne tourne plus");
  EXPECT_FALSE(fs::exists(lockDir() / "takeover"));
  ASSERT_TRUE(taken[0].Release());
  EXPECT_FALSE(fs::exists(lockDir()));
}

TEST_F(LockOnServer, LockOlderThanTheLeaseIsTakenOver) {
  auto stale = acquire(run(1, "crashed-runner"));
  ASSERT_TRUE(stale);
  age(lockDir() / "owner");
  auto lock = acquire(run(2));
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(lock->Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par "
            "zoe@crashed-runner (processus 1) depuis 2025-03-01 10:00:00 +0100, sans nouvelles "
            "depuis plus de 24 h");
  EXPECT_NE(testing::ReadFile(lockDir() / "owner").find("pid=2\n"), std::string::npos);
  // The run that lost it leaves it alone.
  EXPECT_TRUE(stale->Release());
  EXPECT_TRUE(fs::exists(lockDir()));
  EXPECT_TRUE(lock->Release());
}

// A run of the earlier version holds `<target>.bv-deploy-lock`: refused while it is recent,
// removed past the lease.
TEST_F(LockOnServer, LockOfTheEarlierVersionIsHeard) {
  testing::WriteFile(earlierLock() / "owner",
                     "user=zoe\nhost=laptop\npid=7\nsince=2025-02-01 08:00:00 +0100\n");
  auto refused = acquire(run(1));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("lancé par zoe@laptop (processus 7) depuis "
                                           "2025-02-01 08:00:00 +0100 — s'il ne tourne plus, "
                                           "supprimez son verrou sur le serveur : rm -rf " +
                                           core::ShellQuote(earlierLock().string())),
            std::string::npos)
      << refused.error().Message();
  EXPECT_FALSE(fs::exists(lockDir()));

  age(earlierLock() / "owner");
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_NE(lock->Warning().find("(processus 7)"), std::string::npos);
  EXPECT_FALSE(fs::exists(earlierLock()));
  EXPECT_TRUE(fs::exists(lockDir() / "owner"));
}

// Whatever stands where the lock goes and is no lock does not block it.
TEST_F(LockOnServer, AFileWhereTheLockGoesIsNoLock) {
  fs::create_directories(privateDir());
  testing::WriteFile(lockDir(), "left by hand");
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_TRUE(fs::is_directory(lockDir()));
}

// A lock that is no longer ours (removed by hand and taken by another run) is left alone.
TEST_F(LockOnServer, ReleaseRemovesOnlyItsOwnLock) {
  auto lock = acquire(run(1));
  ASSERT_TRUE(lock);
  testing::WriteFile(lockDir() / "owner", "user=max\nhost=desktop\npid=2\nsince=now\n");
  EXPECT_TRUE(lock->Release());
  EXPECT_TRUE(fs::exists(lockDir() / "owner"));
}

}  // namespace
}  // namespace brenvik::deploy
