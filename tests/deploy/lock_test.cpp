// The deploy lock's decisions, against the recording fake: what is asked of the server, and what
// the answers lead to. The commands themselves run on a real shell in lock_server_test.cpp.
#include "deploy/lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;

const LockOwner kUs{
    .User = "zoe", .Host = "laptop", .PID = 100, .Since = "2025-03-01 10:00:00 +0100"};
const std::string kTaken = "bv-deploy-lock: taken\n";

std::string held(const LockOwner& owner) {
  return "bv-deploy-lock: held\nuser=" + owner.User + "\nhost=" + owner.Host +
         "\npid=" + std::to_string(owner.PID) + "\nsince=" + owner.Since + "\n";
}

bool alive(std::int64_t) { return true; }
bool dead(std::int64_t) { return false; }

core::Result<DeployLock> acquire(Recorder& rec, const DeployLock::RunsHere& runsHere = alive) {
  return DeployLock::Acquire(rec, "/home/u/apps/shop", "boutique-zoe.fr", kUs, runsHere);
}

TEST(DeployLock, FreeLockIsTakenThenReleasedOnce) {
  Recorder rec;
  rec.ReplyWhenContains("mkdir -p", kTaken);
  {
    auto lock = acquire(rec);
    ASSERT_TRUE(lock) << lock.error().Message();
    EXPECT_EQ(lock->Warning(), "");
    ASSERT_EQ(rec.Commands().size(), 1u);
    EXPECT_TRUE(rec.Commands()[0].starts_with(
        "L='/home/u/apps/shop.bv-deploy-lock'; mkdir -p '/home/u/apps' || exit 1; "))
        << rec.Commands()[0];
    EXPECT_TRUE(lock->Release());
    EXPECT_TRUE(lock->Release());
  }
  const auto commands = rec.Commands();
  ASSERT_EQ(commands.size(), 2u);  // the destructor has nothing left to release
  EXPECT_TRUE(commands[1].starts_with("L='/home/u/apps/shop.bv-deploy-lock'; if [ "));
  EXPECT_TRUE(commands[1].ends_with(" ]; then rm -rf \"$L\"; fi")) << commands[1];
}

TEST(DeployLock, ForgottenLockIsReleasedWhenDestroyed) {
  Recorder rec;
  rec.ReplyWhenContains("mkdir -p", kTaken);
  { ASSERT_TRUE(acquire(rec)); }
  ASSERT_EQ(rec.Commands().size(), 2u);
  EXPECT_TRUE(rec.Commands()[1].ends_with("then rm -rf \"$L\"; fi"));
}

// A holder that may still be running is never disturbed: only this host can tell that one of its
// processes is gone.
TEST(DeployLock, LockThatMayStillBeInUseIsRefused) {
  const LockOwner elsewhere{
      .User = "max", .Host = "desktop", .PID = 4242, .Since = "2025-03-01 09:58:12 +0100"};
  const LockOwner here{
      .User = "zoe", .Host = "laptop", .PID = 4242, .Since = "2025-03-01 09:58:12 +0100"};
  const struct {
    std::string reply;
    bool holderRuns;
    std::string holder;
  } cases[] = {
      {held(elsewhere), false, "par max@desktop (processus 4242) depuis 2025-03-01 09:58:12 +0100"},
      {held(here), true, "par zoe@laptop (processus 4242) depuis 2025-03-01 09:58:12 +0100"},
      {"bv-deploy-lock: held\n", false, "par un processus inconnu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    Recorder rec;
    rec.ReplyWhenContains("mkdir -p", c.reply);
    auto lock = acquire(rec, c.holderRuns ? alive : dead);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().Message(),
              "déploiement de boutique-zoe.fr déjà en cours, lancé " + c.holder +
                  " — s'il ne tourne plus, supprimez son verrou sur le serveur : rm -rf "
                  "'/home/u/apps/shop.bv-deploy-lock'");
    EXPECT_EQ(rec.Commands().size(), 1u);  // and nothing to release
  }
}

TEST(DeployLock, LockOfAProcessOfThisHostThatIsGoneIsTakenOver) {
  const LockOwner stale{
      .User = "zoe", .Host = "laptop", .PID = 4242, .Since = "2025-03-01 09:58:12 +0100"};
  Recorder rec;
  rec.ReplyWhenContains("mkdir -p", held(stale));
  rec.ReplyWhenContains("/takeover", kTaken);
  std::vector<std::int64_t> asked;
  auto lock = acquire(rec, [&](std::int64_t pid) {
    asked.push_back(pid);
    return false;
  });
  ASSERT_TRUE(lock) << lock.error().Message();
  EXPECT_EQ(asked, std::vector<std::int64_t>{4242});
  EXPECT_EQ(lock->Warning(),
            "Verrou de déploiement de boutique-zoe.fr repris : il était tenu par zoe@laptop "
            "(processus 4242) depuis 2025-03-01 09:58:12 +0100, qui ne tourne plus");
  const auto commands = rec.Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The owner is rewritten only if it still is the one found gone.
  EXPECT_NE(commands[1].find("'pid=4242'"), std::string::npos);
  EXPECT_NE(commands[1].find("'pid=100'"), std::string::npos);
}

TEST(DeployLock, TakeoverLostToAnotherRunIsARefusal) {
  const LockOwner stale{.User = "zoe", .Host = "laptop", .PID = 4242, .Since = "earlier"};
  const LockOwner winner{.User = "zoe", .Host = "laptop", .PID = 4343, .Since = "now"};
  Recorder rec;
  rec.ReplyWhenContains("mkdir -p", held(stale));
  rec.ReplyWhenContains("/takeover", held(winner));
  auto lock = acquire(rec, dead);
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().Message().find("déjà en cours, lancé par zoe@laptop (processus 4343)"),
            std::string::npos);
}

TEST(DeployLock, ServerFailuresSayWhatTheyConcern) {
  Recorder rec;
  rec.FailWhenContains("mkdir -p", "Process exited with status 1");
  rec.ReplyWhenContains("mkdir -p",
                        "mkdir: cannot create directory '/home/u/apps': Permission denied\n");
  auto lock = acquire(rec);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Message(),
            "verrou de déploiement : Process exited with status 1\nmkdir: cannot create "
            "directory '/home/u/apps': Permission denied");

  Recorder garbled;
  garbled.ReplyWhenContains("mkdir -p", "Welcome!\n");
  auto unexpected = acquire(garbled);
  ASSERT_FALSE(unexpected);
  EXPECT_EQ(unexpected.error().Message(),
            "verrou de déploiement : réponse inattendue du serveur\nWelcome!");

  Recorder stuck;
  stuck.ReplyWhenContains("mkdir -p", kTaken);
  stuck.FailWhenContains("then rm -rf", "connexion SSH fermée");
  auto kept = acquire(stuck);
  ASSERT_TRUE(kept);
  const core::Status released = kept->Release();
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().Message(),
            "verrou de déploiement non libéré — le prochain déploiement depuis cette machine le "
            "reprendra, ou supprimez-le sur le serveur (rm -rf '/home/u/apps/shop.bv-deploy-lock') "
            ": connexion SSH fermée");
}

}  // namespace
}  // namespace brenvik::deploy
